// Registration, channel messages, replay with headers, acknowledgement, membership and the
// relay token, through the generated stubs.
#include <gmock/gmock.h>

#include <functional>

#include "testing/relay/relay_test_support.h"

namespace tzm::testrelay {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks the relay's normal behaviour over gRPC: who receives a message, what is stored and
// replayed, and which calls are refused. Registration yields the user id, channel ids and token
// that send(), openStream(), ack() and the direct stub calls then use, and relay.core() shows the
// resulting members, queues and counters. Refusals take two forms: a bad relay token gives status
// UNAUTHENTICATED, while a request with wrong content gets status OK with an error text or success
// false. userCalls() is a table of calls that two tests run with good, bad and empty tokens.
class RelayMessaging : public RelayFixture {};

TEST_F(RelayMessaging, UsersGetStableIdsAndShareOneChannelIdPerIdentifier) {
  RelayUser a = registerUser("user-a", {"chan-x", "chan-y"});
  RelayUser b = registerUser("user-b", {"chan-x"});

  EXPECT_GE(a.id, 1u);
  EXPECT_GE(b.id, 1u);
  EXPECT_NE(a.id, b.id);
  ASSERT_EQ(a.channels.size(), 2u);
  ASSERT_EQ(b.channels.size(), 1u);
  // The channel id belongs to the identifier, not to the subscription, which is what lets two
  // separately registered users meet on chan-x.
  EXPECT_EQ(a.channels[0], b.channels[0]);
  EXPECT_NE(a.channels[0], a.channels[1]);
  EXPECT_EQ(a.token.size(), 64u);
  EXPECT_NE(a.token, b.token);
  EXPECT_THAT(relay.core().members(a.channels[0]), ElementsAre(a.id, b.id));

  // Registering again keeps the user id and issues a new token; the old one stops working.
  RelayUser again = registerUser("user-a", {"chan-y", "chan-x"});
  EXPECT_EQ(again.id, a.id);
  // The ids come back in the order of the request, not of the first registration: chan-y was asked
  // for first, so its id is first.
  EXPECT_THAT(again.channels, ElementsAre(a.channels[1], a.channels[0]));
  EXPECT_NE(again.token, a.token);
  messaging::KnockKnockRequest knock;
  knock.set_useruuid("user-a");
  messaging::KnockKnockResponse resp;
  // Carries the token from the first registration, which the second one replaced.
  auto oldCtx = context(&a);
  EXPECT_EQ(stub->KnockKnock(oldCtx.get(), knock, &resp).error_code(),
            grpc::StatusCode::UNAUTHENTICATED);
  // A gRPC client context serves a single call, so the second knock gets its own.
  auto newCtx = context(&again);
  ASSERT_TRUE(stub->KnockKnock(newCtx.get(), knock, &resp).ok());
  EXPECT_TRUE(resp.success());
}

TEST_F(RelayMessaging, RegistrationStatesTheWholeMembershipAndRefusesEmptyIdentifiers) {
  RelayUser a = registerUser("user-a", {"chan-x", "chan-y"});
  // The new list replaces the old one and is not merged with it; leaving out chan-x ends the
  // membership there.
  registerUser("user-a", {"chan-y"});
  EXPECT_THAT(relay.core().members(a.channels[0]), IsEmpty());
  EXPECT_THAT(relay.core().members(a.channels[1]), ElementsAre(a.id));

  // Each pair leaves exactly one identifier empty: first the user, then the channel.
  for (const auto& [user, chan] : {std::pair<std::string, std::string>{"", "chan-x"},
                                   std::pair<std::string, std::string>{"user-c", ""}}) {
    messaging::RegisterRequest req;
    req.set_useruuid(user);
    req.add_channelsubscriptions()->set_uuid(chan);
    messaging::RegisterResponse resp;
    auto ctx = context();
    // The call itself succeeds; the refusal is in the response, which then carries no token.
    ASSERT_TRUE(stub->RegisterClient(ctx.get(), req, &resp).ok());
    EXPECT_FALSE(resp.success());
    EXPECT_TRUE(resp.token().empty());
  }
  // The user's own identifier was valid in the second case, so this shows that a refused
  // registration leaves no half-made user behind.
  EXPECT_FALSE(relay.core().userId("user-c"));
}

TEST_F(RelayMessaging, MessageReachesOtherMembersWithItsSequenceButNotItsSender) {
  RelayUser a = registerUser("user-a", {"chan-x"});
  RelayUser b = registerUser("user-b", {"chan-x"});
  const std::uint32_t chan = a.channels[0];
  MessageStreamClient sa = openStream(a);
  MessageStreamClient sb = openStream(b);

  // The length is given because the data starts with a zero byte, where a plain C string would
  // end. Two escaped bytes and the seven letters of payload make 9.
  ASSERT_EQ(send(a, chan, std::string("\x00\x01payload", 9), 1), "");
  messaging::Message got = sb.next();
  EXPECT_EQ(got.serverseq(), 1u);
  EXPECT_EQ(got.fromrlyuserid(), a.id);
  EXPECT_EQ(got.torlychanid(), chan);
  EXPECT_EQ(got.options(), 1u);
  EXPECT_EQ(got.data(), std::string("\x00\x01payload", 9));
  EXPECT_EQ(got.senderuuid(), "user-a-member");
  EXPECT_EQ(got.sendercounter(), 7u);

  // A's first message is B's reply: its own message never came back to it.
  ASSERT_EQ(send(b, chan, "reply"), "");
  got = sa.next();
  // Both senders draw on one sequence: the message from a took 1, so the reply is 2 although it is
  // the first message a receives.
  EXPECT_EQ(got.serverseq(), 2u);
  EXPECT_EQ(got.data(), "reply");
}

TEST_F(RelayMessaging, MessageForOneMemberReachesOnlyThatMember) {
  RelayUser a = registerUser("user-a", {"chan-x"});
  RelayUser b = registerUser("user-b", {"chan-x"});
  RelayUser c = registerUser("user-c", {"chan-x"});
  const std::uint32_t chan = a.channels[0];
  MessageStreamClient sb = openStream(b);
  MessageStreamClient sc = openStream(c);

  messaging::MessageOne one;
  one.set_fromrlyuserid(a.id);
  // b is named by its user id, and the channel must still be given, since sender and recipient
  // both have to be members of it.
  one.set_torlyuserid(b.id);
  one.set_torlychanid(chan);
  one.set_data("for b");
  one.set_senderuuid("member-a");
  one.set_sendercounter(0);
  messaging::SendResponse resp;
  auto ctx = context(&a);
  ASSERT_TRUE(stub->SendMessageOne(ctx.get(), one, &resp).ok());
  EXPECT_EQ(resp.error(), "");

  messaging::Message got = sb.next();
  EXPECT_EQ(got.data(), "for b");
  EXPECT_EQ(got.fromrlyuserid(), a.id);
  EXPECT_EQ(got.torlychanid(), chan);
  EXPECT_EQ(got.serverseq(), 1u);
  // The request set no options, so the default of 0 arrives.
  EXPECT_EQ(got.options(), 0u);

  // Sent so that c has something to read: a wrongly delivered private message would come before
  // it, and the check needs no timeout to prove an absence.
  ASSERT_EQ(send(a, chan, "for all"), "");
  EXPECT_EQ(sc.next().data(), "for all");  // C's first message: the one for B passed it by
}

TEST_F(RelayMessaging, RequestsOutsideTheSendersChannelsAreRefusedWithAText) {
  RelayUser a = registerUser("user-a", {"chan-x"});
  RelayUser b = registerUser("user-b", {"chan-y"});
  // send() gives back the error text of the response, where an empty string means that the message
  // was accepted.
  EXPECT_EQ(send(a, b.channels[0], "x"), "not a member of this channel");
  // An id that belongs to no channel gets a different text from a channel the sender has not
  // joined.
  EXPECT_EQ(send(a, 999, "x"), "unknown channel");

  messaging::MessageOne one;
  one.set_fromrlyuserid(a.id);
  one.set_torlyuserid(b.id);
  // Here the sender is a member and the recipient is not, so the third check is reached and not
  // one of the two above.
  one.set_torlychanid(a.channels[0]);
  messaging::SendResponse resp;
  auto ctx = context(&a);
  ASSERT_TRUE(stub->SendMessageOne(ctx.get(), one, &resp).ok());
  EXPECT_EQ(resp.error(), "recipient is not a member of this channel");
  // The refused message must not wait in the queue of b, or it would be replayed on the next
  // stream.
  EXPECT_THAT(relay.core().queuedSeqs(b.id), IsEmpty());
}

TEST_F(RelayMessaging, ReplayAfterReconnectSendsHeadersThenStoredThenLiveMessages) {
  RelayUser a = registerUser("user-a", {"chan-x"});
  RelayUser b = registerUser("user-b", {"chan-x"});
  const std::uint32_t chan = a.channels[0];

  // Headers come even when nothing is stored.
  MessageStreamClient empty = openStream(b);
  EXPECT_EQ(empty.headers["total-count"], "0");
  EXPECT_EQ(empty.headers["last-seq"], "0");
  // Despite its name, this header holds the id of the user whose stream it is.
  EXPECT_EQ(empty.headers["relay-id"], std::to_string(b.id));
  empty.ctx->TryCancel();
  EXPECT_EQ(empty.finish().error_code(), grpc::StatusCode::CANCELLED);
  // The relay learns of the cancellation a little later than the client. A message sent before
  // that could be written to the dying stream and not stay queued, and the count of 3 below would
  // be wrong.
  ASSERT_TRUE(waitFor([&] { return !relay.core().hasStream(b.id); }));

  for (const char* text : {"one", "two", "three"}) ASSERT_EQ(send(a, chan, text), "");
  MessageStreamClient sb = openStream(b);
  EXPECT_EQ(sb.headers["total-count"], "3");
  // The last sequence is that of the newest stored message: 1, 2 and 3 are waiting, so it is 3.
  EXPECT_EQ(sb.headers["last-seq"], "3");
  EXPECT_EQ(sb.headers["relay-id"], std::to_string(b.id));
  EXPECT_EQ(sb.next().data(), "one");
  EXPECT_EQ(sb.next().data(), "two");
  messaging::Message third = sb.next();
  EXPECT_EQ(third.data(), "three");
  EXPECT_EQ(third.serverseq(), 3u);

  ASSERT_EQ(send(a, chan, "live"), "");
  messaging::Message live = sb.next();
  EXPECT_EQ(live.data(), "live");
  EXPECT_EQ(live.serverseq(), 4u);
  // A message written live is delivered; the replayed ones wait for their acknowledgement.
  EXPECT_TRUE(waitFor([&] { return relay.core().queuedSeqs(b.id).size() == 3; }));
  // Number 4 is gone without an acknowledgement because it was written live. The wait above is
  // needed since b can read the message before the relay has taken it off the queue.
  EXPECT_THAT(relay.core().queuedSeqs(b.id), ElementsAre(1u, 2u, 3u));
}

TEST_F(RelayMessaging, AcknowledgementReleasesStoredMessagesUpToItsSequence) {
  RelayUser a = registerUser("user-a", {"chan-x"});
  RelayUser b = registerUser("user-b", {"chan-x"});
  for (const char* text : {"one", "two", "three"}) ASSERT_EQ(send(a, a.channels[0], text), "");

  // Unacknowledged, the stored messages come again on the next stream.
  {
    // The block ends this stream before the next one opens. Nothing is sent in between, so there
    // is no need to wait until the relay has noticed.
    MessageStreamClient first = openStream(b);
    EXPECT_EQ(first.headers["total-count"], "3");
    first.ctx->TryCancel();
    first.finish();
  }
  MessageStreamClient second = openStream(b);
  EXPECT_EQ(second.headers["total-count"], "3");
  EXPECT_EQ(second.headers["last-seq"], "3");

  // An acknowledgement covers the given sequence and what comes before it: 2 clears numbers 1 and
  // 2 and leaves 3.
  messaging::AckResponse partial = ack(b, 2);
  EXPECT_TRUE(partial.success());
  EXPECT_EQ(partial.clearedcount(), 2u);
  EXPECT_THAT(relay.core().queuedSeqs(b.id), ElementsAre(3u));
  // Only message 3 was left, so the cleared count is 1 and not 3; it counts what this call
  // removed.
  messaging::AckResponse rest = ack(b, 3);
  EXPECT_TRUE(rest.success());
  EXPECT_EQ(rest.clearedcount(), 1u);
  // lastAck is empty until a first acknowledgement arrives, so it is checked before it is
  // dereferenced.
  ASSERT_TRUE(relay.core().lastAck());
  EXPECT_EQ(relay.core().lastAck()->rlyUserId, b.id);
  EXPECT_EQ(relay.core().lastAck()->lastSeq, 3u);

  MessageStreamClient third = openStream(b);  // ends `second`: one stream per user
  EXPECT_EQ(third.headers["total-count"], "0");
  // The replaced stream ends with OK and not with an error, so its client sees an orderly end.
  EXPECT_TRUE(second.finish().ok());
  EXPECT_EQ(relay.core().callCount(RelayMethod::AckMessages), 2);
}

TEST_F(RelayMessaging, MembershipCallsChangeWhatTheRelayDelivers) {
  RelayUser a = registerUser("user-a", {"chan-x", "chan-y"});
  RelayUser b = registerUser("user-b", {"chan-x"});
  MessageStreamClient sb = openStream(b);

  messaging::RegisterMoreChannelsRequest more;
  more.set_relayclientid(b.id);
  auto* sub = more.add_channelsubscriptions();
  sub->set_uuid("chan-y");
  // User metadata is given for chan-y only; chan-z is joined without any, which the last metadata
  // check relies on.
  sub->mutable_usermetadata()->set_notificationenabled(true);
  sub->mutable_usermetadata()->set_alias("Bee");
  more.add_channelsubscriptions()->set_uuid("chan-z");
  messaging::RegisterMoreChannelsResponse moreResp;
  auto ctx = context(&b);
  ASSERT_TRUE(stub->RegisterMoreChannels(ctx.get(), more, &moreResp).ok());
  EXPECT_TRUE(moreResp.success());
  ASSERT_EQ(moreResp.channelids_size(), 2);
  // The answer follows the order of the request. chan-y already exists through a and keeps its id,
  // while chan-z is created here.
  EXPECT_EQ(moreResp.channelids(0), a.channels[1]);
  const std::uint32_t chanZ = moreResp.channelids(1);
  // Metadata is kept per channel and member, and the result is empty when there is none for that
  // pair.
  auto meta = relay.core().memberMetadata(a.channels[1], b.id);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->user.alias(), "Bee");

  messaging::RemoveChannelRequest remove;
  remove.set_rlyuserid(b.id);
  remove.set_channeluuid("chan-x");
  messaging::RemoveChannelResponse removeResp;
  // Replacing the pointer gives the next call a new context; the old one may go because its call
  // has finished.
  ctx = context(&b);
  ASSERT_TRUE(stub->RemoveChannel(ctx.get(), remove, &removeResp).ok());
  EXPECT_TRUE(removeResp.success());
  ctx = context(&b);
  // The same request again: leaving a channel twice is refused with a text, not silently accepted.
  ASSERT_TRUE(stub->RemoveChannel(ctx.get(), remove, &removeResp).ok());
  EXPECT_FALSE(removeResp.success());
  EXPECT_EQ(removeResp.error(), "not a member of this channel");

  ASSERT_EQ(send(a, a.channels[0], "on x"), "");  // B left chan-x
  ASSERT_EQ(send(a, a.channels[1], "on y"), "");
  // Were b still a member of chan-x, the message on x would be read first and this check would
  // fail.
  EXPECT_EQ(sb.next().data(), "on y");

  messaging::UpdateChannelRequest update;
  update.set_relayclientid(b.id);
  // An update names its channel by the relay's id, whereas the removal above used the identifier.
  update.set_channelid(chanZ);
  update.mutable_adminmetadata()->set_notificationallowed(true);
  update.mutable_adminmetadata()->set_alias("Zed");
  messaging::UpdateChannelResponse updateResp;
  ctx = context(&b);
  ASSERT_TRUE(stub->UpdateChannel(ctx.get(), update, &updateResp).ok());
  EXPECT_TRUE(updateResp.success());
  meta = relay.core().memberMetadata(chanZ, b.id);
  ASSERT_TRUE(meta);
  EXPECT_TRUE(meta->admin.notificationallowed());
  EXPECT_EQ(meta->admin.alias(), "Zed");
  // The update changed the admin part only; the user part keeps its default from the subscription.
  EXPECT_FALSE(meta->user.notificationenabled());

  // The request is reused with another channel id, so the membership is the only reason left for
  // the refusal.
  update.set_channelid(a.channels[0]);  // no longer a member
  ctx = context(&b);
  ASSERT_TRUE(stub->UpdateChannel(ctx.get(), update, &updateResp).ok());
  EXPECT_FALSE(updateResp.success());
  EXPECT_EQ(updateResp.error(), "not a member of this channel");
}

// Every call of a registered user, made with the given context; gives the call's status.
using UserCall = std::function<grpc::Status(messaging::MessagingService::Stub&,
                                            grpc::ClientContext*, const RelayUser&)>;

// Pairs a method name, used to label failures, with a call that builds a small request for the
// given user. The entries return only the gRPC status, because the tests ask just whether it is
// UNAUTHENTICATED; other errors are acceptable. KnockKnock must keep its exact name, since one
// test compares it. Adding or removing an entry changes the refusal count that test expects.
std::vector<std::pair<const char*, UserCall>> userCalls() {
  using Stub = messaging::MessagingService::Stub;
  return {
      {"KnockKnock",
       [](Stub& s, grpc::ClientContext* c, const RelayUser& u) {
         messaging::KnockKnockRequest r;
         // The knock identifies its user by uuid, unlike the other entries, which send the numeric
         // id.
         r.set_useruuid(u.uuid);
         messaging::KnockKnockResponse out;
         return s.KnockKnock(c, r, &out);
       }},
      {"SendMessage",
       [](Stub& s, grpc::ClientContext* c, const RelayUser& u) {
         messaging::Message r;
         r.set_fromrlyuserid(u.id);
         r.set_torlychanid(u.channels[0]);
         messaging::SendResponse out;
         return s.SendMessage(c, r, &out);
       }},
      {"SendMessageOne",
       [](Stub& s, grpc::ClientContext* c, const RelayUser& u) {
         messaging::MessageOne r;
         r.set_fromrlyuserid(u.id);
         // The user is also the recipient, so the entry needs no second user and the recipient is
         // a member of the channel.
         r.set_torlyuserid(u.id);
         r.set_torlychanid(u.channels[0]);
         messaging::SendResponse out;
         return s.SendMessageOne(c, r, &out);
       }},
      {"GetMessages",
       [](Stub& s, grpc::ClientContext* c, const RelayUser& u) {
         messaging::GetMessagesRequest r;
         r.set_rlyuserid(u.id);
         auto reader = s.GetMessages(c, r);
         // The headers may be read only after they have arrived or the call has ended, so this
         // must come before GetServerInitialMetadata.
         reader->WaitForInitialMetadata();
         // A stream that opened sent its headers and stays open: end it here.
         const bool opened = c->GetServerInitialMetadata().count("relay-id") > 0;
         // Without the cancellation the read loop below would wait on an open stream for messages
         // that do not come.
         if (opened) c->TryCancel();
         messaging::Message m;
         while (reader->Read(&m)) {
         }
         grpc::Status st = reader->Finish();
         // After the cancellation Finish reports CANCELLED, which is this entry's own doing, so an
         // opened stream is reported as OK. A stream that did not open passes on the relay's
         // status.
         return opened ? grpc::Status::OK : st;
       }},
      {"AckMessages",
       [](Stub& s, grpc::ClientContext* c, const RelayUser& u) {
         messaging::AckRequest r;
         r.set_rlyuserid(u.id);
         messaging::AckResponse out;
         return s.AckMessages(c, r, &out);
       }},
      {"SendAttachment",
       [](Stub& s, grpc::ClientContext* c, const RelayUser& u) {
         messaging::SendResponse out;
         auto writer = s.SendAttachment(c, &out);
         messaging::AttachmentChunk chunk;
         chunk.set_transferid("t_1");
         // A transfer of a single chunk, so one Write is the whole upload; the later entries use
         // the same transfer id.
         chunk.set_totalchunks(1);
         chunk.set_fromrlyuserid(u.id);
         chunk.set_torlychanid(u.channels[0]);
         // The result is not checked: the write can fail when the relay has already refused the
         // call, and Finish gives the reason.
         writer->Write(chunk);
         // Tells the relay that no more chunks follow, so that it can answer before Finish waits
         // for the status.
         writer->WritesDone();
         return writer->Finish();
       }},
      {"GetAttachment",
       [](Stub& s, grpc::ClientContext* c, const RelayUser& u) {
         messaging::GetAttachmentRequest r;
         r.set_transferid("t_1");
         r.set_rlyuserid(u.id);
         auto reader = s.GetAttachment(c, r);
         messaging::AttachmentChunk m;
         // The stream is read to its end before Finish; the chunks themselves do not matter here.
         while (reader->Read(&m)) {
         }
         return reader->Finish();
       }},
      {"CancelAttachment",
       [](Stub& s, grpc::ClientContext* c, const RelayUser& u) {
         messaging::CancelAttachmentRequest r;
         r.set_transferid("t_1");
         r.set_rlyuserid(u.id);
         messaging::SendResponse out;
         return s.CancelAttachment(c, r, &out);
       }},
      {"RegisterMoreChannels",
       [](Stub& s, grpc::ClientContext* c, const RelayUser& u) {
         messaging::RegisterMoreChannelsRequest r;
         r.set_relayclientid(u.id);
         r.add_channelsubscriptions()->set_uuid("chan-more");
         messaging::RegisterMoreChannelsResponse out;
         return s.RegisterMoreChannels(c, r, &out);
       }},
      {"RemoveChannel",
       [](Stub& s, grpc::ClientContext* c, const RelayUser& u) {
         messaging::RemoveChannelRequest r;
         r.set_rlyuserid(u.id);
         // The channel that the entry before this one joins, so in table order there is a
         // membership to remove.
         r.set_channeluuid("chan-more");
         messaging::RemoveChannelResponse out;
         return s.RemoveChannel(c, r, &out);
       }},
      {"UpdateChannel",
       [](Stub& s, grpc::ClientContext* c, const RelayUser& u) {
         messaging::UpdateChannelRequest r;
         r.set_relayclientid(u.id);
         r.set_channelid(u.channels[0]);
         messaging::UpdateChannelResponse out;
         return s.UpdateChannel(c, r, &out);
       }},
  };
}

TEST_F(RelayMessaging, EveryCallOfARegisteredUserNeedsItsRelayToken) {
  RelayUser a = registerUser("user-a", {"chan-x"});
  RelayUser b = registerUser("user-b", {"chan-x"});
  // Copies keep the right id, uuid and channels of a, so the token is the only thing wrong with
  // them.
  RelayUser noToken = a;
  noToken.token.clear();
  RelayUser othersToken = a;
  // A token the relay did issue, but to b: it has to be bound to the user and not merely known.
  othersToken.token = b.token;
  RelayUser unknown = a;
  // Here the token is real and the id is not one the relay gave out.
  unknown.id = 4242;

  for (const auto& [name, call] : userCalls()) {
    SCOPED_TRACE(name);
    for (const RelayUser* wrong : {&noToken, &othersToken}) {
      auto ctx = context(wrong);
      EXPECT_EQ(call(*stub, ctx.get(), *wrong).error_code(), grpc::StatusCode::UNAUTHENTICATED);
    }
    if (std::string(name) != "KnockKnock") {  // the knock names its user by uuid
      auto ctx = context(&unknown);
      EXPECT_EQ(call(*stub, ctx.get(), unknown).error_code(), grpc::StatusCode::UNAUTHENTICATED);
    }
    auto ctx = context(&a);
    // Only UNAUTHENTICATED is ruled out; a call may still fail for another reason, for example
    // over its small request.
    EXPECT_NE(call(*stub, ctx.get(), a).error_code(), grpc::StatusCode::UNAUTHENTICATED);
  }
  // Eleven calls were refused for each of two wrong tokens, and ten for the unknown id because the
  // knock is skipped there: 22 + 10 = 32. The calls with the right token add nothing.
  EXPECT_EQ(relay.core().refusedCount(), 2 * 11 + 10);
}

TEST_F(RelayMessaging, KnockFromAnUnknownUserIsAnsweredNotSuccessful) {
  messaging::KnockKnockRequest knock;
  knock.set_useruuid("nobody");
  messaging::KnockKnockResponse resp;
  // No user is given, so the knock carries no relay token, yet the status stays OK because there
  // is no registration to check one against.
  auto ctx = context();
  ASSERT_TRUE(stub->KnockKnock(ctx.get(), knock, &resp).ok());
  EXPECT_FALSE(resp.success());
}

// Starts the relay with token issuing switched off and the other options at their defaults.
class RelayWithoutTokens : public RelayFixture {
 protected:
  RelayWithoutTokens() : RelayFixture(TestRelayOptions{.issueTokens = false}) {}
};

TEST_F(RelayWithoutTokens, IssuesAnEmptyTokenAndExpectsNone) {
  RelayUser a = registerUser("user-a", {"chan-x"});
  EXPECT_TRUE(a.token.empty());
  // The same table as in the token test, now with a user whose token is empty, which there led to
  // UNAUTHENTICATED.
  for (const auto& [name, call] : userCalls()) {
    SCOPED_TRACE(name);
    auto ctx = context(&a);
    EXPECT_NE(call(*stub, ctx.get(), a).error_code(), grpc::StatusCode::UNAUTHENTICATED);
  }
  // The counter confirms the loop from the relay's side: it did not count a single refusal.
  EXPECT_EQ(relay.core().refusedCount(), 0);
}

}  // namespace
}  // namespace tzm::testrelay
