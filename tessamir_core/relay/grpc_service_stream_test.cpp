// Two relay clients exchanging messages through the loopback relay: sending to a channel and to
// one member, the replay of stored messages with its headers and acknowledgement, the stream's
// faults, and every failure text of a send.
#include <QTimer>
#include <algorithm>

#include "testing/relay_client/grpc_service_test_support.h"

namespace tzm::relaytest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testrelay::StreamHeaders;

// Fixture for tests that let two clients talk through one loopback relay. The clients sit behind
// pointers because several tests drop them and connect a new pair to the same relay, whose call
// counts then run on; such tests compare against a count taken earlier.
class GrpcServiceStream : public ::testing::Test {
 protected:
  // A result of 0 means the relay did not start. The fatal assertion here makes googletest skip
  // the test body, so no test runs against a dead relay.
  void SetUp() override { ASSERT_NE(relay.start(), 0); }

  // Two members of one channel, both connected.
  void connectPair(const QString& tag = QString()) {
    // Both clients get the same channel uuid, which is what makes them members of one channel. The
    // tag goes into the uuid and both client names, so a test can build several separate pairs on
    // one relay: "-9" gives "shared-uuid-9", "a-9" and "b-9".
    const QList<ChannelData> channels{makeChannel(QStringLiteral("shared-uuid") + tag)};
    a = std::make_unique<TestClient>(relay, QStringLiteral("a") + tag, channels);
    b = std::make_unique<TestClient>(relay, QStringLiteral("b") + tag, channels);
    ASSERT_TRUE(a->connect());
    ASSERT_TRUE(b->connect());
    // Each new stream reports one count to its owner, here 0 because nothing is stored. Later
    // checks list the counts from this entry on, such as {0, 3, 0}, so it must have arrived on
    // both sides before a test goes on.
    ASSERT_TRUE(
        waitUntil([&] { return b->owner.counts.size() == 1 && a->owner.counts.size() == 1; }));
  }

  // b goes away, a sends `n` messages that the relay stores for b; gives their sequences.
  std::vector<std::uint64_t> storeForB(int n) {
    QCoro::waitFor(b->rpc->close());
    // Until the relay has seen the stream go, it would still hand messages to it.
    EXPECT_TRUE(waitUntil([&] { return !relay.core().hasStream(b->id()); }));
    // Sending succeeds although b is away: the relay accepts the message and queues it. The
    // numbered payloads let a test check the order in which they are replayed.
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(a->send(QByteArray("stored-") + QByteArray::number(i)), std::nullopt);
    }
    // The loop above has only non-fatal checks, so the result can be shorter than n. Callers that
    // index into it assert its size first.
    return relay.core().queuedSeqs(b->id());
  }

  // Members are destroyed in reverse order, so both clients are gone before the log and the relay
  // they were built on.
  testrelay::TestRelay relay;
  CapturedLog log;
  std::unique_ptr<TestClient> a;
  std::unique_ptr<TestClient> b;
};

TEST_F(GrpcServiceStream, MessagesGoBothWaysAndToOneMember) {
  // A fatal assertion inside a helper returns from the helper alone. Without this wrapper the test
  // would carry on with clients that never connected.
  ASSERT_NO_FATAL_FAILURE(connectPair());
  EXPECT_THAT(a->owner.counts, ElementsAre(0));
  EXPECT_THAT(b->owner.counts, ElementsAre(0));

  EXPECT_EQ(a->send("from a"), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return b->owner.messages.size() == 1; }));
  // This reference points into the owner's list, so it is used up before the next message to b can
  // make that list grow.
  const messaging::Message& got = b->owner.messages[0];
  EXPECT_EQ(got.data(), "from a");
  EXPECT_EQ(got.fromrlyuserid(), a->id());
  EXPECT_EQ(got.torlychanid(), b->channelIds[0]);
  EXPECT_EQ(got.senderuuid(), "member-a");
  EXPECT_EQ(got.sendercounter(), 7u);
  EXPECT_GT(got.serverseq(), 0u);

  EXPECT_EQ(b->send("from b"), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return a->owner.messages.size() == 1; }));
  EXPECT_EQ(a->owner.messages[0].data(), "from b");

  // The second argument turns this into a SendMessageOne call. That is why the SendMessage count
  // below is 2, for "from a" and "from b", although three messages were sent.
  EXPECT_EQ(a->send("just for b", b->id()), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return b->owner.messages.size() == 2; }));
  EXPECT_EQ(b->owner.messages[1].data(), "just for b");
  auto one = relay.core().lastRequest<messaging::MessageOne>(RelayMethod::SendMessageOne);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->torlyuserid(), b->id());
  EXPECT_EQ(one->fromrlyuserid(), a->id());
  EXPECT_EQ(relay.core().callCount(RelayMethod::SendMessage), 2);

  EXPECT_EQ(a->owner.messages.size(), 1u) << "a sender never gets its own message";
  EXPECT_EQ(relay.core().callCount(RelayMethod::AckMessages), 0) << "live messages are not acked";
  EXPECT_EQ(relay.core().refusedCount(), 0);
}

TEST_F(GrpcServiceStream, MessageLargerThanGrpcsDefaultLimitPasses) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  // gRPC refuses received messages above 4 MiB unless told otherwise, so 6 MiB gets through only
  // if the limit was raised on the way. The single 'y' makes the content depend on position, so
  // shifted or reordered data would not compare equal.
  QByteArray big(6 * 1024 * 1024, 'x');
  big[12345] = 'y';
  EXPECT_EQ(a->send(big), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return b->owner.messages.size() == 1; }));
  EXPECT_EQ(b->owner.messages[0].data(), big.toStdString());
}

TEST_F(GrpcServiceStream, ReplayAfterReconnectIsCountedHandedOnThenAcknowledged) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  const std::vector<std::uint64_t> seqs = storeForB(3);
  // The sequences are indexed and their last one is read below, which is valid only with all three
  // present.
  ASSERT_EQ(seqs.size(), 3u);
  ASSERT_TRUE(b->connect());
  ASSERT_TRUE(waitUntil([&] { return b->owner.counts.size() == 3; }));
  // The first 0 is from connectPair, 3 is the backlog announced when the new stream opens, and the
  // last 0 ends the sync. acksAtCount runs parallel to it: no acknowledgement had gone out when
  // the 3 came, one had when the final 0 came.
  EXPECT_THAT(b->owner.counts, ElementsAre(0, 3, 0));
  EXPECT_THAT(b->owner.acksAtCount, ElementsAre(0, 0, 1)) << "the sync ends after the ack";
  ASSERT_EQ(b->owner.messages.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b->owner.messages[i].data(), "stored-" + std::to_string(i));
    EXPECT_EQ(b->owner.messages[i].serverseq(), seqs[i]);
  }
  auto ack = relay.core().lastAck();
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->rlyUserId, b->id());
  // One acknowledgement carrying the highest sequence covers all three messages, which is why the
  // relay's queue is empty afterwards.
  EXPECT_EQ(ack->lastSeq, seqs.back());
  EXPECT_THAT(relay.core().queuedSeqs(b->id()), IsEmpty());
  // With the sync over, the remembered last sequence is back at -1, so nothing of the finished
  // replay is left to affect live messages.
  EXPECT_EQ(b->rpc->cacheMsgData().lastSeq, -1);

  // Live messages after the replay are neither counted nor acknowledged.
  EXPECT_EQ(a->send("live"), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return b->owner.messages.size() == 4; }));
  EXPECT_EQ(relay.core().callCount(RelayMethod::AckMessages), 1);
  EXPECT_EQ(b->owner.counts.size(), 3u);
}

TEST_F(GrpcServiceStream, TheBacklogIsAcknowledgedOnlyOnceTheOwnerStoredEachOfIt) {
  // One acknowledgement releases every stored message up to "last-seq": an earlier one that was
  // not stored would be lost with it.
  for (const int failing : {-1, 1, 0}) {
    SCOPED_TRACE(failing < 0    ? "all stored"
                 : failing == 1 ? "last not stored"
                                : "first not stored");
    const bool stored = failing < 0;
    // The three rounds share one relay, so each needs its own names: failing + 3 gives the tags
    // "2", "4" and "3" for -1, 1 and 0.
    ASSERT_NO_FATAL_FAILURE(connectPair(QString::number(failing + 3)));
    const std::vector<std::uint64_t> seqs = storeForB(2);
    b->owner.holdCompletions = true;
    // The relay counts calls over the whole test, so each round looks at the difference from this
    // value.
    const int acksBefore = relay.core().callCount(RelayMethod::AckMessages);
    ASSERT_TRUE(b->connect());
    ASSERT_TRUE(waitUntil([&] { return b->owner.pending.size() == 2; }));
    // Message 0 is reported as not stored only when failing is 0, and message 1 further down only
    // when failing is 1. With -1 both are reported as stored.
    b->owner.pending[0].set(failing != 0);
    // Give an early acknowledgement every chance to go out.
    EXPECT_EQ(QCoro::waitFor(b->rpc->knockKnock()), KnockKnockStatus::success);
    EXPECT_EQ(relay.core().callCount(RelayMethod::AckMessages), acksBefore);
    // One message is still unsettled, so the sync has to stay open: the closing 0 must not have
    // come, whether the first message was stored or not.
    EXPECT_THAT(b->owner.counts, ElementsAre(0, 2));

    b->owner.pending[1].set(failing != 1);
    ASSERT_TRUE(waitUntil([&] { return b->owner.counts.size() == 3; }));
    EXPECT_EQ(b->owner.counts.back(), 0) << "the sync ends either way";
    EXPECT_EQ(relay.core().callCount(RelayMethod::AckMessages), acksBefore + (stored ? 1 : 0));
    // A single failure keeps both messages at the relay, including the one that was stored. Its
    // acknowledgement is given up rather than sent for a part of the backlog, so a later replay
    // brings both again.
    EXPECT_EQ(relay.core().queuedSeqs(b->id()).size(), stored ? 0u : 2u);
    // Assigning a new client to the pointer would build it before the old one is destroyed.
    // Dropping both here keeps the pairs of two rounds from overlapping on the relay.
    a.reset();
    b.reset();
  }

  // Settled out of order: the acknowledgement waits for the earlier message too.
  ASSERT_NO_FATAL_FAILURE(connectPair("-9"));
  storeForB(2);
  b->owner.holdCompletions = true;
  const int acksBefore = relay.core().callCount(RelayMethod::AckMessages);
  ASSERT_TRUE(b->connect());
  ASSERT_TRUE(waitUntil([&] { return b->owner.pending.size() == 2; }));
  // The message with the highest sequence settles first. Acknowledging it now would release
  // message 0 as well, which the owner has not reported as stored yet.
  b->owner.pending[1].set(true);
  EXPECT_EQ(QCoro::waitFor(b->rpc->knockKnock()), KnockKnockStatus::success);
  EXPECT_EQ(relay.core().callCount(RelayMethod::AckMessages), acksBefore);
  b->owner.pending[0].set(true);
  ASSERT_TRUE(waitUntil([&] { return b->owner.counts.size() == 3; }));
  EXPECT_EQ(relay.core().callCount(RelayMethod::AckMessages), acksBefore + 1);
  EXPECT_TRUE(relay.core().queuedSeqs(b->id()).empty());
}

TEST_F(GrpcServiceStream, NoAcknowledgementOnClose) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  storeForB(2);
  b->owner.holdCompletions = true;
  ASSERT_TRUE(b->connect());
  ASSERT_TRUE(waitUntil([&] { return b->owner.pending.size() == 2; }));
  // The stream closes while both messages are handed over but unsettled. The completions below
  // therefore reach a client whose stream is gone, and they must neither send an acknowledgement
  // nor report a count.
  QCoro::waitFor(b->rpc->close());
  for (auto& completion : b->owner.pending) completion.set(true);
  // The checks below are about things that must not happen, so they wait until the client has no
  // work left that could still cause them.
  ASSERT_TRUE(waitUntil([&] { return b->rpc->idle(); }));
  EXPECT_EQ(relay.core().callCount(RelayMethod::AckMessages), 0);
  EXPECT_THAT(b->owner.counts, ElementsAre(0, 2)) << "no sync end from a closed stream";
  EXPECT_EQ(relay.core().queuedSeqs(b->id()).size(), 2u) << "they come again next time";
}

TEST_F(GrpcServiceStream, HeaderFaultsNeverLeaveASyncThatDoesNotEnd) {
  // One set of stream headers and what has to follow from it: the counts the owner sees, whether
  // an acknowledgement goes out and under which user id, and whether the relay still holds the two
  // messages afterwards.
  struct Case {
    const char* name;
    // Built from b's id and the two stored sequences.
    std::function<StreamHeaders(std::uint32_t, const std::vector<std::uint64_t>&)> headers;
    std::vector<qint64> counts;  // after the first stream's 0
    enum { noAck, ackAsB, ackAs12 } ack;
    bool relayKeepsThem;
  };
  const auto seq = [](std::uint64_t s) { return std::to_string(s); };
  const std::vector<Case> cases = {
      {"all three",
       [&](std::uint32_t id, const auto& s) {
         return StreamHeaders{{"total-count", "2"}, {"last-seq", seq(s[1])}, {"relay-id", seq(id)}};
       },
       {2, 0},
       Case::ackAsB,
       false},
      {"no relay-id",
       [&](std::uint32_t, const auto& s) {
         return StreamHeaders{{"total-count", "2"}, {"last-seq", seq(s[1])}};
       },
       {2, 0},
       Case::noAck,
       true},
      {"relay-id beyond 32 bits",
       [&](std::uint32_t, const auto& s) {
         // This value does not fit 32 bits. It has to count as no id at all, because cutting it
         // down to 32 bits would acknowledge under some other user's id.
         return StreamHeaders{
             {"total-count", "2"}, {"last-seq", seq(s[1])}, {"relay-id", "4294967295000"}};
       },
       {2, 0},
       Case::noAck,
       true},
      {"no last-seq",
       [&](std::uint32_t, const auto&) {
         // Without a last sequence there is nothing to acknowledge up to, so the relay keeps both
         // messages. The announced count of 2 must still be followed by the 0 that ends the sync.
         return StreamHeaders{{"total-count", "2"}};
       },
       {2, 0},
       Case::noAck,
       true},
      {"unparsable",
       [&](std::uint32_t, const auto&) {
         // With no readable total, no sync is announced: the owner sees a single 0 after the first
         // stream's. Both messages are still handed on, as the wait in the loop requires two of
         // them for every case.
         return StreamHeaders{{"total-count", "abc"}, {"last-seq", "x"}, {"relay-id", "y"}};
       },
       {0},
       Case::noAck,
       true},
      {"none of them",
       [&](std::uint32_t, const auto&) { return StreamHeaders{}; },
       {0},
       Case::noAck,
       true},
      // The relay refuses an acknowledgement for someone else: the sync still ends and the
      // client stays connected.
      {"wrong relay-id",
       [&](std::uint32_t, const auto& s) {
         return StreamHeaders{{"total-count", "2"}, {"last-seq", seq(s[1])}, {"relay-id", "12"}};
       },
       {2, 0},
       Case::ackAs12,
       true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(connectPair(QStringLiteral("-h%1").arg(++n)));
    const std::vector<std::uint64_t> seqs = storeForB(2);
    ASSERT_EQ(seqs.size(), 2u);
    // The headers need the stored sequences, so they are set after storeForB, and before connect
    // because they are sent when the stream opens.
    relay.faults().setStreamHeaders(c.headers(b->id(), seqs));
    const int acksBefore = relay.core().callCount(RelayMethod::AckMessages);
    ASSERT_TRUE(b->connect());
    // Being idle is part of the condition so that an acknowledgement call under way has finished
    // before its count and the relay's queue are looked at.
    ASSERT_TRUE(waitUntil([&] {
      return b->owner.messages.size() == 2 && b->owner.counts.size() == 1 + c.counts.size() &&
             b->rpc->idle();
    }));
    // The relay goes back to its own headers here. Left in place, these would also reach the
    // streams that the next round opens in connectPair.
    relay.faults().setStreamHeaders(std::nullopt);
    EXPECT_EQ(std::vector<qint64>(b->owner.counts.begin() + 1, b->owner.counts.end()), c.counts);
    EXPECT_EQ(relay.core().callCount(RelayMethod::AckMessages),
              acksBefore + (c.ack == Case::noAck ? 0 : 1));
    if (c.ack != Case::noAck) {
      // This reads the request as the relay received it, so the acknowledgement sent under id 12,
      // which the relay refuses, can be checked in the same way as an accepted one.
      auto ack = relay.core().lastRequest<messaging::AckRequest>(RelayMethod::AckMessages);
      ASSERT_TRUE(ack.has_value());
      EXPECT_EQ(ack->rlyuserid(), c.ack == Case::ackAsB ? b->id() : 12u);
      EXPECT_EQ(ack->lastseq(), seqs[1]);
    }
    EXPECT_EQ(relay.core().queuedSeqs(b->id()).empty(), !c.relayKeepsThem);
    EXPECT_EQ(b->rpc->grpcState(), GrpcState::registered);
    a.reset();
    b.reset();
  }
}

TEST_F(GrpcServiceStream, LiveMessageBeforeTheLastStoredOneDoesNotEndTheSync) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  storeForB(2);  // sequences far below 57
  // The headers promise three messages ending at 57 while only two lower ones are stored. After
  // those two the sync is still open, which leaves room to inject a live message in the middle of
  // it.
  relay.faults().setStreamHeaders(StreamHeaders{
      {"total-count", "3"}, {"last-seq", "57"}, {"relay-id", std::to_string(b->id())}});
  ASSERT_TRUE(b->connect());
  ASSERT_TRUE(waitUntil([&] { return b->owner.messages.size() == 2; }));
  relay.faults().setStreamHeaders(std::nullopt);

  messaging::Message live;
  live.set_fromrlyuserid(a->id());
  live.set_torlychanid(b->channelIds[0]);
  live.set_serverseq(60);
  live.set_data("live");
  ASSERT_TRUE(relay.core().injectMessage(b->id(), live));
  ASSERT_TRUE(waitUntil([&] { return b->owner.messages.size() == 3; }));
  EXPECT_EQ(log.count(LogLevel::debug,
                      "[GRPC] _procMessage() new live msg received while processing cached msgs: "
                      "60 > 57"),
            1);
  // Three messages have now arrived, as many as were announced, and 60 is already past 57. Neither
  // ends the sync, because the message with sequence 57 itself is still to come.
  EXPECT_THAT(b->owner.counts, ElementsAre(0, 3));

  messaging::Message last = live;
  last.set_serverseq(57);
  last.set_data("last stored");
  ASSERT_TRUE(relay.core().injectMessage(b->id(), last));
  ASSERT_TRUE(waitUntil([&] { return b->owner.counts.size() == 3; }));
  EXPECT_THAT(b->owner.counts, ElementsAre(0, 3, 0));
  EXPECT_EQ(b->owner.messages.back().data(), "last stored");
  auto ack = relay.core().lastAck();
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->rlyUserId, b->id());
  // The acknowledgement names the announced last sequence, not the live message's 60.
  EXPECT_EQ(ack->lastSeq, 57u);
}

TEST_F(GrpcServiceStream, OwnMessageEchoedByTheRelayIsDroppedAndStillEndsTheReplay) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  relay.faults().setStreamHeaders(StreamHeaders{
      {"total-count", "1"}, {"last-seq", "77"}, {"relay-id", std::to_string(a->id())}});
  QCoro::waitFor(a->rpc->close());
  ASSERT_TRUE(a->connect());
  ASSERT_TRUE(waitUntil([&] { return a->owner.counts.size() == 2; }));
  relay.faults().setStreamHeaders(std::nullopt);

  messaging::Message echo;
  echo.set_fromrlyuserid(a->id());
  echo.set_torlychanid(a->channelIds[0]);
  // The echo carries exactly the announced last sequence. It is dropped instead of being handed to
  // the owner, yet it has to count as the end of the replay, or the counts would stay at {0, 1}.
  echo.set_serverseq(77);
  echo.set_data("my own words");
  ASSERT_TRUE(relay.core().injectMessage(a->id(), echo));
  ASSERT_TRUE(waitUntil([&] { return a->owner.counts.size() == 3; }));
  EXPECT_THAT(a->owner.counts, ElementsAre(0, 1, 0));
  EXPECT_THAT(a->owner.messages, IsEmpty());
  EXPECT_EQ(log.count(LogLevel::warning, "[GRPC] _procMessage() dropped own message"), 1);
  EXPECT_EQ(relay.core().lastAck()->lastSeq, 77u);

  // The same message with b as its sender is handed on, which shows that the sender's id is what
  // caused the drop.
  messaging::Message fromB = echo;
  fromB.set_fromrlyuserid(b->id());
  fromB.set_serverseq(78);
  ASSERT_TRUE(relay.core().injectMessage(a->id(), fromB));
  ASSERT_TRUE(waitUntil([&] { return a->owner.messages.size() == 1; }));
}

TEST_F(GrpcServiceStream, StreamThatEndsBeforeItsHeadersIsAProtocolViolation) {
  struct Case {
    const char* name;
    grpc::Status end;
    QString violation;
    GrpcState state;
  };
  const std::vector<Case> cases = {
      {"ends", grpc::Status::OK, "Stream closed before initial metadata", GrpcState::reconnect},
      {"fails", grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "not you"),
       "Stream error before initial metadata: PERMISSION_DENIED - not you", GrpcState::reconnect},
      // UNAVAILABLE also starts a close, which finds the client already not connected.
      {"unavailable", grpc::Status(grpc::StatusCode::UNAVAILABLE, "restarting"),
       "Stream error before initial metadata: UNAVAILABLE - restarting", GrpcState::reconnect},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    TestClient x(relay, QStringLiteral("x%1").arg(++n), {makeChannel("solo")});
    // Set before connect because connect covers the registration and still succeeds. It is the
    // stream opened after it that ends without headers.
    relay.faults().endStreamsBeforeHeaders(c.end);
    ASSERT_TRUE(x.connect());
    ASSERT_TRUE(waitUntil([&] { return x.owner.closes > 0 && x.rpc->idle(); }));
    relay.faults().endStreamsBeforeHeaders(std::nullopt);
    // The shorter text counts every protocol violation and the longer one just the expected
    // wording. Both being 1 means that there was exactly one violation and that it was the right
    // one.
    EXPECT_EQ(log.count(LogLevel::error, "[GRPC] Protocol violation in getMessages(): "), 1);
    EXPECT_EQ(
        log.count(LogLevel::error,
                  QStringLiteral("[GRPC] Protocol violation in getMessages(): ") + c.violation),
        1);
    EXPECT_EQ(x.rpc->grpcState(), c.state);
    EXPECT_FALSE(x.rpc->connectedFlag());
    EXPECT_THAT(x.owner.counts, IsEmpty());

    // The stream ended: the next registration reuses the channel.
    const int channelsMade = log.count("[GRPC] New obj created with addr: ");
    ASSERT_TRUE(x.connect());
    ASSERT_TRUE(waitUntil([&] { return x.owner.counts.size() == 1; }));
    EXPECT_EQ(log.count("[GRPC] New obj created with addr: "), channelsMade);
  }
}

TEST_F(GrpcServiceStream, StreamEndedByTheRelayGoesToReconnectOrClosesOnUnavailable) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  relay.core().closeAllStreams(grpc::Status::OK);
  ASSERT_TRUE(waitUntil([&] { return a->owner.closes == 1 && b->owner.closes == 1; }));
  EXPECT_EQ(a->rpc->grpcState(), GrpcState::reconnect);
  EXPECT_FALSE(a->rpc->connectedFlag());
  EXPECT_EQ(log.count(LogLevel::error, "[GRPC] Protocol violation"), 0);

  ASSERT_TRUE(a->connect());
  ASSERT_TRUE(b->connect());
  // Closing all streams can only reach those the relay already has, so both must be in place there
  // before the second round.
  ASSERT_TRUE(waitUntil(
      [&] { return relay.core().hasStream(a->id()) && relay.core().hasStream(b->id()); }));
  // The log is emptied so that the counts of 2 below stand for one line from each client in this
  // round. The owners' closes are not reset and go from 1 to 2.
  log.clear();
  relay.core().closeAllStreams(grpc::Status(grpc::StatusCode::UNAVAILABLE, "going down"));
  ASSERT_TRUE(waitUntil([&] {
    return a->owner.closes == 2 && b->owner.closes == 2 && a->rpc->idle() && b->rpc->idle();
  }));
  EXPECT_EQ(a->rpc->grpcState(), GrpcState::disconnected);
  EXPECT_EQ(log.count(LogLevel::error, "[GRPC] messageStream() error: UNAVAILABLE - going down"),
            2);
  EXPECT_EQ(log.count(LogLevel::info, "[GRPC] closed connection to relay: "), 2);
  ASSERT_TRUE(a->connect());
  // Closing on UNAVAILABLE gave up the old channel, so connecting again makes a new one. Only a
  // reconnects after the log was cleared, hence one line.
  EXPECT_EQ(log.count("[GRPC] New obj created with addr: "), 1);
}

TEST_F(GrpcServiceStream, AFloodingRelayIsHeldBackUntilTheOwnerTakesWhatWasRead) {
  // 32 MiB in messages of 32 KiB: far more than the read-ahead limit (4 MiB) and than HTTP/2's
  // flow-control windows can hold between the relay and the client.
  constexpr int kCount = 1000;
  constexpr int kPayload = 32 * 1024;
  const MessageStreamReadAhead limit;
  // The number of payloads that fill the byte limit: 4 MiB / 32 KiB = 128. Half of it, 64, serves
  // below as the sign that the flood is under way.
  const auto most = static_cast<std::size_t>(limit.bytes / kPayload);
  TestClient c(relay, QStringLiteral("c"), {makeChannel(QStringLiteral("flooded"))});
  c.owner.holdCompletions = true;
  relay.faults().flood(
      {.fromUserId = 999, .toChanId = 1, .count = kCount, .payloadBytes = kPayload});
  ASSERT_TRUE(c.connect());

  ASSERT_TRUE(waitUntil([&] { return c.owner.messages.size() >= most / 2; }));
  // Nothing is taken: a while later no more has been read than the limit lets through, and the
  // relay is stuck far from the end of its flood.
  waitUntil([] { return false; }, 500ms);
  EXPECT_LE(c.owner.messages.size(), most);
  EXPECT_LT(relay.faults().floodWritten(), kCount / 2);

  // Taken as they come: the whole flood arrives, in order.
  c.owner.holdCompletions = false;
  // Holding was switched off first, so messages that are read because these settle do not end up
  // held as well.
  for (auto& stored : c.owner.pending) stored.set(true);
  ASSERT_TRUE(waitUntil([&] { return c.owner.messages.size() == kCount; }));
  // The flood numbers its messages from 1, so the last of 1000 has to carry sequence 1000.
  EXPECT_EQ(c.owner.messages.back().serverseq(), static_cast<std::uint64_t>(kCount));
  EXPECT_EQ(c.owner.closes, 0);
}

// The stream reads on while its owner's thread is busy with a message: what came meanwhile is
// handed on together once the owner is back, not one message per hop to the owner and back.
TEST_F(GrpcServiceStream, MessagesAreReadWhileTheOwnerIsBusyAndHandedOnTogether) {
  constexpr int kCount = 64;
  TestClient c(relay, QStringLiteral("busy"), {makeChannel(QStringLiteral("busy-chan"))});
  std::size_t beforeMarker = 0;
  bool markerRan = false;
  // The first message blocks the owner's thread for 400 ms and then queues a marker behind
  // whatever was posted to that thread meanwhile. Messages handed on together are all in the list
  // when the marker runs; with one message per hop there would be hardly more than the first.
  c.owner.onArrival = [&](std::size_t index) {
    if (index != 0) return;
    QThread::msleep(400);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
          beforeMarker = c.owner.messages.size();
          markerRan = true;
        },
        Qt::QueuedConnection);
  };
  relay.faults().flood({.fromUserId = 999, .toChanId = 1, .count = kCount, .payloadBytes = 64});
  ASSERT_TRUE(c.connect());
  ASSERT_TRUE(waitUntil([&] { return markerRan && c.owner.messages.size() == kCount; }));
  // The bound is far below the 64 messages sent, so a slow machine that reads only part of them
  // during the pause still passes.
  EXPECT_GT(beforeMarker, 8u);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(c.owner.messages[i].serverseq(), static_cast<std::uint64_t>(i + 1));
  }
}

// An owner that stores nothing until the stream stops at its bound, then one message per
// millisecond, settles while later messages are on their way to it: what it holds unsettled
// reaches the bound and never passes it.
TEST_F(GrpcServiceStream, AnOwnerSettlingWhileMessagesArriveHoldsNoMoreThanTheReadAhead) {
  const MessageStreamReadAhead limit;
  struct Case {
    const char* name;
    int count;
    int payload;
  };
  // The first case totals 600 KiB, far below the 4 MiB byte limit, so only the message count can
  // stop it. The second totals 12.5 MiB in few messages, so the bytes stop it first.
  const Case cases[] = {
      {"small messages stop at the count", 600, 1024},
      {"64 KiB messages stop at the bytes", 200, 64 * 1024},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    TestClient client(relay, QStringLiteral("settling%1").arg(n),
                      {makeChannel(QStringLiteral("flooded%1").arg(n))});
    client.owner.holdCompletions = true;
    std::size_t settled = 0;
    std::size_t mostMessages = 0;
    std::int64_t mostBytes = 0;
    std::int64_t oneMessage = 0;
    // Messages settle in the order they arrived, so `settled` is both their number and the index
    // of the first one still held. The peaks are kept because the amount held can fall again
    // between two looks.
    const auto note = [&] {
      const std::size_t held = client.owner.messages.size() - settled;
      std::int64_t bytes = 0;
      for (std::size_t i = settled; i < client.owner.messages.size(); ++i) {
        bytes += static_cast<std::int64_t>(client.owner.messages[i].ByteSizeLong());
      }
      mostMessages = std::max(mostMessages, held);
      mostBytes = std::max(mostBytes, bytes);
      if (!client.owner.messages.empty()) {
        oneMessage = static_cast<std::int64_t>(client.owner.messages.back().ByteSizeLong());
      }
    };
    QTimer settler;
    settler.setTimerType(Qt::PreciseTimer);
    // The amount held is noted before one message is settled, so a peak is not missed. A tick that
    // finds nothing pending settles nothing.
    QObject::connect(&settler, &QTimer::timeout, [&] {
      note();
      if (settled < client.owner.pending.size()) client.owner.pending[settled++].set(true);
    });
    relay.faults().flood(
        {.fromUserId = 999, .toChanId = 1, .count = c.count, .payloadBytes = c.payload});
    ASSERT_TRUE(client.connect());
    // Blocked by the bound: the owner holds everything the stream read, so the stream stops
    // reading exactly when what the owner holds reaches a limit. A pause of the relay before
    // that (a loaded machine) is no stop; a stream that never gets there fails here.
    const bool atTheBound = waitUntil([&] {
      note();
      return mostMessages >= static_cast<std::size_t>(limit.messages) || mostBytes >= limit.bytes;
    });
    ASSERT_TRUE(atTheBound) << "stopped at " << mostMessages << " messages, " << mostBytes
                            << " bytes";
    settler.start(1);
    ASSERT_TRUE(waitUntil([&] {
      note();
      return settled == static_cast<std::size_t>(c.count);
    }));
    settler.stop();
    // Reading stops once the bytes held reach the limit, so the division rounds up. With messages
    // of 65,556 bytes, 63 stay below 4,194,304 and the 64th passes it, which gives 64. The message
    // limit applies if it is lower.
    const auto messagesBound = static_cast<std::size_t>(
        std::min<std::int64_t>(limit.messages, (limit.bytes + oneMessage - 1) / oneMessage));
    EXPECT_EQ(mostMessages, messagesBound);
    // The message that reaches the limit is still held in full, so the total may exceed the limit
    // by less than one message.
    EXPECT_LE(mostBytes, limit.bytes + oneMessage);
  }
}

TEST_F(GrpcServiceStream, EverySendFailureGivesItsText) {
  struct Case {
    const char* name;
    std::function<void(testrelay::TestRelay&)> fault;
    qint64 toOne;  // -1: the channel
    grpc::StatusCode code;  // what the person reads is this failure in words
    bool closes;
  };
  // The method and the code are captured by value because the returned function runs later, once
  // the case's client is connected.
  const auto failWith = [](RelayMethod m, grpc::StatusCode code) {
    return [m, code](testrelay::TestRelay& r) { r.faults().fail(m, grpc::Status(code, "x")); };
  };
  const std::vector<Case> cases = {
      {"deadline", [](auto& r) { r.faults().stall(RelayMethod::SendMessage); }, -1,
       grpc::StatusCode::DEADLINE_EXCEEDED, false},
      {"unavailable", failWith(RelayMethod::SendMessage, grpc::StatusCode::UNAVAILABLE), -1,
       grpc::StatusCode::UNAVAILABLE, true},
      {"cancelled", failWith(RelayMethod::SendMessage, grpc::StatusCode::CANCELLED), -1,
       grpc::StatusCode::CANCELLED, true},
      {"other", failWith(RelayMethod::SendMessage, grpc::StatusCode::PERMISSION_DENIED), -1,
       grpc::StatusCode::PERMISSION_DENIED, false},
      {"one member", failWith(RelayMethod::SendMessageOne, grpc::StatusCode::INTERNAL), 1,
       grpc::StatusCode::INTERNAL, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // The short call deadline lets the stalled call run out quickly. Each case has a fresh client,
    // since some of the failures close theirs.
    TestClient x(relay, QStringLiteral("s%1").arg(++n), {makeChannel("send-uuid")},
                 GrpcServiceTimings{.callDeadline = kStallDeadline});
    ASSERT_TRUE(x.connect());
    c.fault(relay);
    EXPECT_EQ(x.send("payload", c.toOne), x.rpc->failureText(c.code));
    // A failure that closes the client can do so after send has returned its text, so the flag and
    // the number of closes are read only once the client is idle.
    ASSERT_TRUE(waitUntil([&] { return x.rpc->idle(); }));
    EXPECT_EQ(x.rpc->connectedFlag(), !c.closes);
    EXPECT_EQ(x.owner.closes, c.closes ? 1 : 0);
    const QString head = c.toOne < 0 ? QStringLiteral("[GRPC] ERR: sendMessage() GrpcError: ")
                                     : QStringLiteral("[GRPC] ERR: sendMessageOne() GrpcError: ");
    EXPECT_EQ(log.count(LogLevel::error, head), 1);
    // All of this is undone after every case, whichever fault it set, so that the next one starts
    // with a relay that answers. The release lets go of the call held by the stall.
    relay.faults().clearFailure(RelayMethod::SendMessage);
    relay.faults().clearFailure(RelayMethod::SendMessageOne);
    relay.faults().release(RelayMethod::SendMessage);
  }
}

TEST_F(GrpcServiceStream, SendsThatMakeNoCall) {
  ASSERT_NO_FATAL_FAILURE(connectPair());
  // A relay's refusal comes back as it is.
  RelayMsgData unknownChannel = a->message("to nowhere");
  unknownChannel.setRelayChanId(999);
  EXPECT_EQ(QCoro::waitFor(a->rpc->sendMessage(unknownChannel)), "unknown channel");
  // Taken after the refused message, which did reach the relay. The two sends below must leave
  // this number unchanged.
  const int calls = relay.core().callCount(RelayMethod::SendMessage);

  RelayMsgData unmapped(1, "payload", 0, -1, 7, "member-a");
  // The user id is filled in so that the missing channel id is what the send complains about.
  unmapped.setRelayUserId(a->owner.userId);
  EXPECT_EQ(QCoro::waitFor(a->rpc->sendMessage(unmapped)),
            "Failed to send message: RelayMsgData: relayChanId is not set");
  EXPECT_EQ(
      log.count(LogLevel::error, "[GRPC] ERR: sendMessage()  RelayMsgData: relayChanId is not set"),
      1);

  TestClient fresh(relay, "fresh", {makeChannel("shared-uuid")});
  // The same message without a channel id gives a different text here: a client that is not
  // connected says so before it looks at the message.
  EXPECT_EQ(QCoro::waitFor(fresh.rpc->sendMessage(unmapped)), "Not connected");
  EXPECT_EQ(relay.core().callCount(RelayMethod::SendMessage), calls);
  EXPECT_TRUE(a->rpc->connectedFlag());
}

}  // namespace
}  // namespace tzm::relaytest
