// Ratchet synchronisation between two members' pipelines over the real cipher chain, ratchet
// and stores: sync requests and responses under the counter-0 key, their handling by kind at
// the receiver, and the automatic resync after a failed decryption.
#include <gtest/gtest.h>

#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/ccc/ratchet_engine.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_resync_service.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_test_support.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_xtra.h"
#include "tessamir_core/utilz/json_text.h"

namespace tzm::pipeline_test {
namespace {

// The message as the receiver reads it.
MsgData openMsgAt(Member& receiver, const RelayMsgData& m) {
  return MsgData::fromMap(openAt(receiver, m));
}

// Steps the member's own sending ratchet without sending anything.
void stepOwnRatchet(Member& member, int steps) {
  run([](Member* m, int n) -> QCoro::Task<> {
    for (int i = 0; i < n; ++i) {
      const CryptoContextResult step =
          co_await m->pipe->_buildCryptoContext(m->channel->dbid, true);
      co_await m->store->ratchetStateManager->save(step.ratchetState);
    }
  }(&member, steps));
}

MsgXtraProcessResult handle(Member& member, const InMsgData& job, const MsgData& msg) {
  return run(member.pipe->_procBgMsgXtra->processExtraMessageTypes(job, msg));
}

QString b64(const QByteArray& bytes) {
  return CccKeySchedule::_toBase64UrlNoPad(bytes);
}

class RatchetSyncTest : public PipelineTest {};

TEST_F(RatchetSyncTest, NothingIsSentWhereThereIsNothingToShare) {
  Member plain(cccOfCombo(0));
  ASSERT_NO_FATAL_FAILURE(plain.start());
  EXPECT_FALSE(run(plain.pipe->sendRatchetSync(plain.channel->dbid)));
  EXPECT_FALSE(run(plain.pipe->sendRatchetSyncRequest(plain.channel->dbid, 4)));
  EXPECT_TRUE(plain.net.sent.empty());
  EXPECT_TRUE(logText().contains("[PMSG] sendRatchetSync: skipped — plaintext channel"));

  Member alice;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  EXPECT_FALSE(run(alice.pipe->sendRatchetSync(alice.channel->dbid)));
  EXPECT_TRUE(logText().contains("[PMSG] sendRatchetSync: skipped — no ratchet state for channel=" +
                                 Zlog::fingerprint(kChannelUuid)));
  // Three messages, no ratchet boundary yet: no asymmetric key to share.
  for (int i = 0; i < 3; ++i) alice.send(QStringLiteral("m%1").arg(i));
  const std::size_t sent = alice.net.sent.size();
  EXPECT_FALSE(run(alice.pipe->sendRatchetSync(alice.channel->dbid)));
  EXPECT_EQ(alice.net.sent.size(), sent);
  EXPECT_TRUE(logText().contains(
      "[PMSG] sendRatchetSync: skipped — no asymmetric keys to share (lastSent=3)"));
  // An unknown channel is a logged failure, not a crash.
  EXPECT_FALSE(run(alice.pipe->sendRatchetSyncRequest(999, 4)));
  EXPECT_TRUE(logText().contains(
      "[PMSG] sendRatchetSyncRequest: error: Channel UUID not found for channelDbid=999"));
}

TEST_F(RatchetSyncTest, AResponseCarriesEveryBoundaryKeyAndLetsAReceiverFarBehindCatchUp) {
  Member alice;
  Member bob;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  ASSERT_EQ(bob.receive(alice.send(QStringLiteral("first"))), true);
  const auto bobsAlice = bob.stateOf(alice.uuid());
  ASSERT_EQ(bobsAlice->lastReceivedCounter, 1);

  // Alice passes the boundaries at 50, 100 and 150; Bob sees none of those messages.
  stepOwnRatchet(alice, 151);
  const auto own = alice.stateOf(alice.uuid());
  ASSERT_EQ(own->lastSentCounter, 152);
  ASSERT_EQ(own->asymmetricRatchetPublicKeys.size(), 3);

  ASSERT_TRUE(run(alice.pipe->sendRatchetSync(alice.channel->dbid)));
  const RelayMsgData sync = alice.net.sent.back();
  EXPECT_EQ(sync.senderCounter, 0);
  EXPECT_EQ(sync.msgOptions, 1);
  EXPECT_EQ(sync.toRelayUserId, -1);
  EXPECT_EQ(sync.senderUuid, alice.uuid());
  EXPECT_TRUE(logText().contains("[PMSG] sendRatchetSync: sent=true channel=" +
                                 Zlog::fingerprint(kChannelUuid) + " to=-1 keys=3 lastSent=152"));

  // Bob reads it although his state for Alice is 151 counters behind, and it stays there.
  const MsgData response = openMsgAt(bob, sync);
  EXPECT_EQ(response.type, MsgType::ratchet_sync_response);
  EXPECT_EQ(response.userUuid, alice.uuid());
  const auto keyAt = [&](qint64 c) { return b64(*own->asymmetricRatchetPublicKeys.find(c)); };
  EXPECT_EQ(response.content, QStringLiteral(R"({"50":"%1","100":"%2","150":"%3"})")
                                  .arg(keyAt(50), keyAt(100), keyAt(150)));
  EXPECT_EQ(response.content2, QStringLiteral("152"));
  EXPECT_EQ(bobsAlice->lastReceivedCounter, 1);

  // Handled by kind: merged into Bob's state for Alice, the message itself not kept.
  EXPECT_EQ(handle(bob, bob.incoming(sync), response), MsgXtraProcessResult::remove_message);
  EXPECT_EQ(bobsAlice->asymmetricRatchetPublicKeys.size(), 3);
  EXPECT_EQ(bobsAlice->lastReceivedCounter, 1);
  EXPECT_TRUE(logText().contains(
      "[PMSGXTRA] _processRatchetSyncMessage: merged 3 asymmetric keys from " + alice.uuid() +
      " for channel=" + Zlog::fingerprint(kChannelUuid) + " (total=3, senderLastSent=152)"));
  // With the keys Bob's walk to Alice's next message mixes them in at their counters.
  ASSERT_EQ(bob.receive(alice.send(QStringLiteral("after the gap"))), true);
  EXPECT_EQ(bobsAlice->lastReceivedCounter, 153);
  EXPECT_EQ(bob.history().size(), 2);
  EXPECT_EQ(bobsAlice->lastAsymmetricRatchetCounter, 150);
}

TEST_F(RatchetSyncTest, AResponseInABacklogOpensTheMessagesAfterItInTheSameWrite) {
  Member alice;
  Member bob;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  // Handed on together: the message at 1, the response sharing the keys of the boundaries at
  // 50, 100 and 150 that Bob never saw, and a message past them.
  const RelayMsgData first = alice.send(QStringLiteral("first"));
  stepOwnRatchet(alice, 151);
  ASSERT_TRUE(run(alice.pipe->sendRatchetSync(alice.channel->dbid)));
  const RelayMsgData sync = alice.net.sent.back();
  const RelayMsgData after = alice.send(QStringLiteral("after the gap"));
  std::vector<OneShot<bool>> done;
  for (const RelayMsgData* m : {&first, &sync, &after}) {
    done.push_back(bob.pipe->procMsgIn(bob.incoming(*m)));
  }
  for (const OneShot<bool>& d : done) EXPECT_EQ(valueOf(d), true);

  const auto bobsAlice = bob.stateOf(alice.uuid());
  ASSERT_TRUE(bobsAlice);
  EXPECT_EQ(bobsAlice->lastReceivedCounter, 153);
  EXPECT_EQ(bobsAlice->lastAsymmetricRatchetCounter, 150);
  ASSERT_EQ(bob.history().size(), 2);
  ASSERT_EQ(bob.ui.pushed.size(), 2u);
  EXPECT_EQ(bob.ui.pushed[1].msgData.content, QStringLiteral("after the gap"));
  // Stored as it would be after a restart.
  ASSERT_NO_FATAL_FAILURE(bob.restart());
  EXPECT_EQ(bob.stateOf(alice.uuid())->asymmetricRatchetPublicKeys.size(), 3);
  EXPECT_EQ(bob.stateOf(alice.uuid())->lastReceivedCounter, 153);
}

TEST_F(RatchetSyncTest, ARequestGoesToTheSenderAndIsAnsweredToTheRequesterAlone) {
  CCCData ccc = cccOfCombo(5);
  ccc.ratchetFrequency = 2;
  Member alice(ccc);
  Member bob(ccc);
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  stepOwnRatchet(alice, 4);  // keys at 2 and 4

  ASSERT_TRUE(run(bob.pipe->sendRatchetSyncRequest(bob.channel->dbid, 4)));
  const RelayMsgData request = bob.net.sent.back();
  EXPECT_EQ(request.senderCounter, 0);
  EXPECT_EQ(request.msgOptions, 1);
  EXPECT_EQ(request.toRelayUserId, 4);
  EXPECT_EQ(request.senderUuid, bob.uuid());
  EXPECT_TRUE(logText().contains("[PMSG] sendRatchetSyncRequest: sent=true channel=" +
                                 Zlog::fingerprint(kChannelUuid) + " to=4"));
  EXPECT_FALSE(bob.stateOf(bob.uuid())) << "a request takes no ratchet step";

  const MsgData asked = openMsgAt(alice, request);
  EXPECT_EQ(asked.type, MsgType::ratchet_sync_request);
  EXPECT_EQ(asked.content, QString());
  EXPECT_FALSE(asked.content2);
  InMsgData job = alice.incoming(request);
  job.fromRelayUserId = 11;
  EXPECT_EQ(handle(alice, job, asked), MsgXtraProcessResult::remove_message);
  const RelayMsgData answer = alice.net.sent.back();
  EXPECT_EQ(answer.toRelayUserId, 11);
  EXPECT_EQ(answer.senderCounter, 0);
  const MsgData response = openMsgAt(bob, answer);
  EXPECT_EQ(response.type, MsgType::ratchet_sync_response);
  EXPECT_EQ(jsontext::decodeObject(response.content.toUtf8()).keys(), (QStringList{"2", "4"}));
  EXPECT_EQ(response.content2, QStringLiteral("4"));
  EXPECT_TRUE(logText().contains("[PMSGXTRA] _processRatchetSyncRequestMessage: from=" +
                                 bob.uuid() + " channel=" + Zlog::fingerprint(kChannelUuid)));

  // Kinds without a handler yet are kept and shown.
  for (const MsgType kind : {MsgType::text, MsgType::alias, MsgType::decrypt_error}) {
    EXPECT_EQ(handle(alice, job, MsgData(QStringLiteral("x"), kind, bob.uuid())),
              MsgXtraProcessResult::send_ui);
  }
}

TEST_F(RatchetSyncTest, ResponseEntriesThatAreSkippedAndResponsesThatChangeNothing) {
  Member alice;
  Member bob;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  const RelayMsgData first = alice.send(QStringLiteral("first"));
  ASSERT_EQ(bob.receive(first), true);
  const auto state = bob.stateOf(alice.uuid());
  const QByteArray known(32, '\x05');
  state->asymmetricRatchetPublicKeys.insert(50, ByteValues(known));
  const InMsgData job = bob.incoming(first);
  const auto response = [&](const QString& content, const QString& sender) {
    MsgData m(content, MsgType::ratchet_sync_response, sender);
    m.content2 = QStringLiteral("60");
    return m;
  };

  const QString key = b64(QByteArray(32, '\x07'));
  const QString content =
      QStringLiteral(R"({"0":"%1","-3":"%1","abc":"%1","7":"%2","50":"%3","9":"%1"})")
          .arg(key, b64(QByteArray(31, '\x01')), b64(QByteArray(32, '\x06')));
  EXPECT_EQ(handle(bob, job, response(content, alice.uuid())),
            MsgXtraProcessResult::remove_message);
  EXPECT_EQ(state->asymmetricRatchetPublicKeys.size(), 2);
  EXPECT_EQ(QByteArray(*state->asymmetricRatchetPublicKeys.find(50)), known) << "never replaced";
  EXPECT_EQ(QByteArray(*state->asymmetricRatchetPublicKeys.find(9)), QByteArray(32, '\x07'));
  for (const char* skipped :
       {"invalid counter key: 0", "invalid counter key: -3", "invalid counter key: abc",
        "invalid key length 31 at counter=7", "merged 1 asymmetric keys from"}) {
    EXPECT_TRUE(logText().contains(skipped)) << skipped;
  }
  // The standard alphabet and "=" padding are accepted as well.
  const QByteArray plus(32, '\xfb');
  EXPECT_EQ(
      handle(bob, job,
             response(QStringLiteral(R"({"12":"%1"})").arg(QString::fromLatin1(plus.toBase64())),
                      alice.uuid())),
      MsgXtraProcessResult::remove_message);
  EXPECT_EQ(QByteArray(*state->asymmetricRatchetPublicKeys.find(12)), plus);

  // Every key known already: nothing merged.
  EXPECT_EQ(handle(bob, job, response(content, alice.uuid())),
            MsgXtraProcessResult::remove_message);
  EXPECT_TRUE(logText().contains("no new keys to merge from " + alice.uuid() +
                                 " (already had all 6 keys)"));
  // A sender without a state gets none; bad and empty contents change nothing.
  EXPECT_EQ(handle(bob, job, response(content, QStringLiteral("nobody"))),
            MsgXtraProcessResult::remove_message);
  EXPECT_FALSE(bob.stateOf(QStringLiteral("nobody")));
  EXPECT_TRUE(logText().contains("no ratchet state for sender=nobody, skipping"));
  EXPECT_EQ(handle(bob, job, response(QStringLiteral("not json"), alice.uuid())),
            MsgXtraProcessResult::remove_message);
  EXPECT_TRUE(
      logText().contains("[PMSGXTRA] _processRatchetSyncMessage: invalid JSON in content: "));
  EXPECT_EQ(handle(bob, job, response(QStringLiteral("{}"), alice.uuid())),
            MsgXtraProcessResult::remove_message);
  EXPECT_TRUE(logText().contains("empty keys map from " + alice.uuid()));
  // Keys naming the own uuid would land in the own sending state, which shares them on.
  run(bob.pipe->initializeChannelRatchet(*bob.channel->ccc, kChannelUuid));
  EXPECT_EQ(handle(bob, job, response(content, bob.uuid())), MsgXtraProcessResult::remove_message);
  EXPECT_TRUE(bob.stateOf(bob.uuid())->asymmetricRatchetPublicKeys.isEmpty());
  EXPECT_EQ(state->asymmetricRatchetPublicKeys.size(), 3);
}

// A failed decryption of `m` at `receiver` as the incoming step meets it: the step taken, the
// decryption failed, the step rolled back. The step, for its snapshot.
CryptoContextResult failAndRollBack(Member& receiver, const InMsgData& job) {
  return run([](Member* r, InMsgData j) -> QCoro::Task<CryptoContextResult> {
    const CryptoContextResult step = co_await r->pipe->buildCryptoContext(
        r->channel->dbid, *r->channel->ccc, j.senderCounter, j.senderUuid);
    bool failed = false;
    try {
      co_await r->pipe->crypto()->decrypt(j.encData, step.context);
    } catch (const std::exception&) {
      failed = true;
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(co_await r->pipe->_rollbackRatchetState(step));
    co_return step;
  }(&receiver, job));
}

TEST_F(RatchetSyncTest, AResyncRebuildsTheStateFromTheRootAndShowsTheMessage) {
  Member alice;
  Member bob;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  ASSERT_EQ(bob.receive(alice.send(QStringLiteral("one"))), true);
  const RelayMsgData second = alice.send(QStringLiteral("two"));
  const auto live = bob.stateOf(alice.uuid());
  // Bob's chain for Alice went astray; a key learnt by a sync must survive the rebuild.
  live->chainKey = ByteValues(QByteArray(32, '\x11'));
  live->asymmetricRatchetPublicKeys.insert(500, ByteValues(QByteArray(32, '\x22')));

  const InMsgData job = bob.incoming(second);
  const CryptoContextResult step = failAndRollBack(bob, job);
  ASSERT_TRUE(step.preStepSnapshot);
  const qsizetype stored = bob.history().size();
  EXPECT_TRUE(run(bob.pipe->_tryResyncAfterDecryptFailure(job, step.preStepSnapshot)));

  EXPECT_EQ(bob.stateOf(alice.uuid()), live) << "the one live state object is kept";
  EXPECT_EQ(live->lastReceivedCounter, 2);
  EXPECT_TRUE(live->asymmetricRatchetPublicKeys.contains(500));
  EXPECT_EQ(bob.history().size(), stored + 1);
  ASSERT_GE(bob.ui.pushed.size(), 2u);
  const MsgDataUI& shown = bob.ui.pushed[bob.ui.pushed.size() - 2];
  EXPECT_EQ(shown.msgData.content, QStringLiteral("two"));
  const MsgDataUI& notice = bob.ui.pushed.back();
  EXPECT_EQ(notice.msgData.type, MsgType::decrypt_error);
  EXPECT_EQ(notice.msgData.content, QStringLiteral("Encryption ratchet resynced"));
  EXPECT_FALSE(notice.msgData.content2);
  EXPECT_FALSE(notice.me);
  const QString channel = Zlog::fingerprint(kChannelUuid);
  EXPECT_TRUE(logText().contains("[PMSG][RESYNC] Attempting ratchet resync  channel=" + channel +
                                 " sender=" + alice.uuid() + "  senderCounter=2  lastRecv=1"));
  EXPECT_TRUE(logText().contains("[PMSG][RESYNC] Restored 1 asymmetric keys after resync"));
  EXPECT_TRUE(logText().contains("[PMSG][RESYNC] Ratchet resync succeeded  channel=" + channel));
}

TEST_F(RatchetSyncTest, AResyncWhoseSecondDecryptFailsRestoresTheSnapshot) {
  Member alice;
  Member bob;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  ASSERT_EQ(bob.receive(alice.send(QStringLiteral("one"))), true);
  RelayMsgData broken = alice.send(QStringLiteral("two"));
  broken.encData[broken.encData.size() - 1] = static_cast<char>(broken.encData.back() ^ 0x01);
  const auto live = bob.stateOf(alice.uuid());
  const auto before = live->snapshot();

  const InMsgData job = bob.incoming(broken);
  const CryptoContextResult step = failAndRollBack(bob, job);
  const std::size_t pushed = bob.ui.pushed.size();
  EXPECT_FALSE(run(bob.pipe->_tryResyncAfterDecryptFailure(job, step.preStepSnapshot)));
  EXPECT_EQ(bob.stateOf(alice.uuid()), live);
  EXPECT_TRUE(live->equals(*before));
  EXPECT_EQ(bob.ui.pushed.size(), pushed);
  EXPECT_EQ(bob.history().size(), 1);
  EXPECT_TRUE(
      logText().contains("[PMSG][RESYNC] Resync attempt failed: CryptoCcc decrypt failed: "));
  EXPECT_TRUE(
      logText().contains("  channel=" + Zlog::fingerprint(kChannelUuid) + " - restoring snapshot"));
  // The genuine message still opens from the restored state.
  ASSERT_EQ(bob.receive(alice.net.sent.back()), true);
  EXPECT_EQ(live->lastReceivedCounter, 2);
}

TEST_F(RatchetSyncTest, AFailedMessageAsksItsSenderForASyncUnlessItIsASyncMessageItself) {
  Member alice;
  Member bob;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  ASSERT_EQ(bob.receive(alice.send(QStringLiteral("one"))), true);
  const auto corrupt = [](RelayMsgData m) {
    m.encData[m.encData.size() - 1] = static_cast<char>(m.encData.back() ^ 0x01);
    return m;
  };

  // An ordinary message that does not open: its sender is asked for a sync.
  std::size_t sent = bob.net.sent.size();
  ASSERT_EQ(bob.receive(corrupt(alice.send(QStringLiteral("two")))), true);
  ASSERT_EQ(bob.net.sent.size(), sent + 1);
  EXPECT_EQ(openMsgAt(alice, bob.net.sent.back()).type, MsgType::ratchet_sync_request);

  // A sync message (counter 0) that does not open is not answered with a request: two members
  // whose counter-0 keys disagree would ask each other for ever.
  ASSERT_TRUE(run(alice.pipe->sendRatchetSyncRequest(alice.channel->dbid, 4)));
  sent = bob.net.sent.size();
  ASSERT_EQ(bob.receive(corrupt(alice.net.sent.back())), true);
  EXPECT_EQ(bob.net.sent.size(), sent);
}

TEST_F(RatchetSyncTest, ResyncWalksCountAgainstTheChannelsWalkBudget) {
  Member alice;
  Member bob;
  ASSERT_NO_FATAL_FAILURE(alice.start());
  ASSERT_NO_FATAL_FAILURE(bob.start());
  const RelayMsgData first = alice.send(QStringLiteral("one"));
  ASSERT_EQ(bob.receive(first), true);
  const auto live = bob.stateOf(alice.uuid());
  const auto before = live->snapshot();

  // A message far ahead whose resync walks from the root: each walk is a long one.
  InMsgData far = bob.incoming(first);
  far.senderCounter = RatchetWalkBudget::longWalkSteps + 10;
  for (int i = 0; i <= RatchetWalkBudget::longWalksPerWindow; ++i) {
    EXPECT_FALSE(run(bob.pipe->_tryResyncAfterDecryptFailure(far, before->snapshot())));
    EXPECT_TRUE(live->equals(*before));
  }
  EXPECT_EQ(logText().count("steps refused: the channel's long walks of this minute are spent"), 1);

  // Which failures the incoming step may try a resync on.
  const auto tries = [](auto e) {
    return ProcBgMsgResyncService::resyncMayHelp(std::make_exception_ptr(e));
  };
  EXPECT_FALSE(tries(RatchetTransitionException(RatchetTransitionErrorCode::missingRk, kChannelUuid,
                                                50, std::nullopt, QStringLiteral("x"))));
  EXPECT_FALSE(tries(RatchetWalkLimitError(5'000'000, 1, RatchetEngine::maxWalkSteps)));
  EXPECT_FALSE(tries(RatchetWalkBudgetError(20'000)));
  EXPECT_TRUE(tries(std::runtime_error("CryptoCcc decrypt failed: tag")));
}

}  // namespace
}  // namespace tzm::pipeline_test
