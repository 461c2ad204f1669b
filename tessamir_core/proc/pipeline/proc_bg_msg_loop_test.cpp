// The pipeline's queues and its one runner over a real store and cipher chain: the order of a
// pass, parking while a channel's relays deliver their backlog and the release after it, the
// out-queue callback, the drain at suspend within its deadline, parked incoming messages taken
// up at the next start ahead of new ones, and each incoming job's completion on every path.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>

#include "tessamir_core/data/record_adapters.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_test_support.h"

namespace tzm::pipeline_test {
namespace {

// The real cipher provider, holding its next encryption until the gate is set.
class GatedCrypto final : public CryptoAbstract {
 public:
  explicit GatedCrypto(std::shared_ptr<CryptoAbstract> inner) : inner_(std::move(inner)) {}
  QCoro::Task<QByteArray> encrypt(OrderedVariantMap payload, CryptoContext context) override {
    if (gate) {
      const OneShot<bool> wait = *std::exchange(gate, std::nullopt);
      co_await wait;
    }
    co_return co_await inner_->encrypt(std::move(payload), std::move(context));
  }
  QCoro::Task<QVariantMap> decrypt(QByteArray bytes, CryptoContext context) override {
    co_return co_await inner_->decrypt(std::move(bytes), std::move(context));
  }
  QString providerName() const override { return inner_->providerName(); }

  std::optional<OneShot<bool>> gate;

 private:
  std::shared_ptr<CryptoAbstract> inner_;
};

class PipelineLoopTest : public PipelineTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(alice.start());
    ASSERT_NO_FATAL_FAILURE(bob.start());
  }

  QStringList eventsOf(Member& m) const { return *m.events; }
  // Bob's messages, sent and captured before the test feeds them to Alice.
  std::vector<RelayMsgData> fromBob(int count) {
    std::vector<RelayMsgData> out;
    for (int i = 0; i < count; ++i) out.push_back(bob.send(QStringLiteral("b%1").arg(i)));
    return out;
  }

  Member alice;
  Member bob;
};

TEST_F(PipelineLoopTest, APassTakesItsOutgoingJobsThenItsIncomingJobs) {
  const auto msgs = fromBob(1);
  alice.net.gate = OneShot<bool>();
  const OneShot<bool> gate = *alice.net.gate;
  alice.pipe->procMsgOut(alice.textJob(QStringLiteral("o1")));
  const QString sendEvent = QStringLiteral("send %1").arg(alice.channel->dbid);
  ASSERT_TRUE(waitUntil([&] { return eventsOf(alice).contains(sendEvent); }));
  // Both arrive while o1 is being sent: they wait for the next pass, outgoing first.
  const OneShot<bool> in = alice.pipe->procMsgIn(alice.incoming(msgs[0]));
  in.then([events = alice.events](bool) { events->append(QStringLiteral("in")); });
  alice.pipe->procMsgOut(alice.textJob(QStringLiteral("o2")));
  gate.set(true);
  ASSERT_EQ(valueOf(in), true);
  ASSERT_TRUE(waitUntil([&] { return !alice.pipe->isRunning; }));
  const QStringList order = eventsOf(alice).filter(QRegularExpression("^(send|in)"));
  EXPECT_EQ(order, (QStringList{sendEvent, sendEvent, "in"}));
  EXPECT_EQ(alice.net.sent.size(), 2u);
  EXPECT_EQ(alice.stateOf(alice.uuid())->lastSentCounter, 2);
}

TEST_F(PipelineLoopTest, WhichChannelsAreOnSyncingRelays) {
  struct Case {
    const char* name;
    QSet<qint64> route;
    QSet<qint64> syncing;
    bool parked;
  };
  const Case cases[] = {
      {"nothing syncing", {kRelay1}, {}, false},
      {"its only relay syncing", {kRelay1}, {kRelay1}, true},
      {"every relay of its route syncing", {kRelay1, kRelay2}, {kRelay1, kRelay2}, true},
      {"one of two relays syncing", {kRelay1, kRelay2}, {kRelay1}, false},
      {"pool not connected (no route)", {}, {kRelay1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alice.net.routes[alice.channel->dbid] = c.route;
    alice.pipe->syncingRelays = c.syncing;
    EXPECT_EQ(alice.pipe->_isChannelOnSyncingRelay(alice.channel->dbid), c.parked);
  }
}

TEST_F(PipelineLoopTest, ParkedWhileItsRelaySyncsAndSentWhenTheBacklogIsIn) {
  alice.net.routes[alice.channel->dbid] = {kRelay1};
  alice.pipe->preActivateSyncGuard(kRelay1);
  OutMsgData job = alice.textJob(QStringLiteral("parked"), true);
  const qint64 ts = job.msgData.timestampMs;
  const OneShot<OutMsgProcessResult> reply = *job.completer;
  alice.pipe->procMsgOut(job);
  EXPECT_EQ(valueOf(reply), OutMsgProcessResult::parked());
  // The step is taken now; nothing is sent yet.
  EXPECT_EQ(alice.stateOf(alice.uuid())->lastSentCounter, 1);
  EXPECT_TRUE(alice.net.sent.empty());
  ASSERT_EQ(alice.pipe->draftQueue.size(), 1);
  EXPECT_FALSE(alice.pipe->draftQueue.begin()->second.front().completer);

  alice.pipe->procMsgOutTotalCount(kRelay1, 12);
  alice.pipe->procMsgOutTotalCount(kRelay1, 0);
  ASSERT_TRUE(waitUntil([&] { return !alice.net.sent.empty() && !alice.pipe->isRunning; }));
  EXPECT_EQ(alice.net.sent[0].senderCounter, 1);
  EXPECT_TRUE(alice.pipe->draftQueue.isEmpty());
  const QStringList pushes = eventsOf(alice).filter(QRegularExpression("^(sync|total|sent)"));
  EXPECT_EQ(pushes.mid(0, 3),
            (QStringList{"syncStart 1 12", "totalCount 1 12", "totalCount -1 0"}));
  // The draft's send may finish before the sync-done push or after it.
  EXPECT_EQ(
      QSet<QString>(pushes.begin() + 3, pushes.end()),
      (QSet<QString>{"syncDone 1",
                     QStringLiteral("sentStatus %1 %2 true").arg(alice.channel->dbid).arg(ts)}));
  // The draft went out as it was encrypted: Bob reads it.
  EXPECT_EQ(bob.receive(alice.net.sent[0]), true);

  // A count of 0 from a relay that is not syncing moves nothing.
  alice.events->clear();
  alice.pipe->procMsgOutTotalCount(kRelay2, 0);
  EXPECT_EQ(eventsOf(alice), QStringList{"totalCount -1 0"});
}

// The sync ends (and its drain passes) while the job to park is being encrypted: the job is
// not parked behind a sync that is over, it goes out.
TEST_F(PipelineLoopTest, AJobWhoseSyncEndsWhileItIsEncryptedForParkingGoesOut) {
  alice.net.routes[alice.channel->dbid] = {kRelay1};
  alice.pipe->preActivateSyncGuard(kRelay1);
  auto gated = std::make_shared<GatedCrypto>(alice.pipe->crypto());
  gated->gate = OneShot<bool>();
  const OneShot<bool> gate = *gated->gate;
  alice.pipe->_crypto = gated;
  OutMsgData job = alice.textJob(QStringLiteral("late park"), true);
  const OneShot<OutMsgProcessResult> reply = *job.completer;
  alice.pipe->procMsgOut(job);
  ASSERT_TRUE(waitUntil([&] { return !gated->gate.has_value(); })) << "encryption under way";

  alice.pipe->procMsgOutTotalCount(kRelay1, 0);
  gate.set(true);
  ASSERT_TRUE(waitUntil([&] { return !alice.net.sent.empty() && !alice.pipe->isRunning; }));
  const std::optional<OutMsgProcessResult> answered = valueOf(reply);
  ASSERT_TRUE(answered);
  EXPECT_TRUE(answered->success);
  EXPECT_FALSE(answered->queued);
  EXPECT_TRUE(alice.pipe->draftQueue.isEmpty());
  EXPECT_EQ(bob.receive(alice.net.sent[0]), true);
}

TEST_F(PipelineLoopTest, DraftsOfTwoChannelsGoOutLaterChannelFirstInTheirOwnOrder) {
  const auto second = alice.ensureChannel(kChannel2Uuid, QStringLiteral("second"));
  alice.pool->channelDbIdList = {alice.channel->dbid, second->dbid};
  alice.net.routes[alice.channel->dbid] = {kRelay1};
  alice.net.routes[second->dbid] = {kRelay1};
  alice.pipe->preActivateSyncGuard(kRelay1);
  alice.pipe->procMsgOut(alice.textJob(QStringLiteral("a1")));
  alice.pipe->procMsgOut(alice.textJob(QStringLiteral("b1"), false, second));
  alice.pipe->procMsgOut(alice.textJob(QStringLiteral("a2")));
  ASSERT_TRUE(waitUntil([&] { return !alice.pipe->isRunning; }));
  ASSERT_EQ(alice.pipe->draftQueue.size(), 2);

  // A relay outside the channels' pool ends its sync: nothing of theirs moves.
  alice.pipe->preActivateSyncGuard(99);
  alice.pipe->procMsgOutTotalCount(99, 0);
  EXPECT_EQ(alice.pipe->draftQueue.size(), 2);

  alice.pipe->procMsgOutTotalCount(kRelay1, 0);
  ASSERT_TRUE(waitUntil([&] { return alice.net.sent.size() == 3 && !alice.pipe->isRunning; }));
  std::vector<std::pair<qint64, qint64>> sent;
  for (const auto& m : alice.net.sent) sent.emplace_back(m.channelDbid, m.senderCounter);
  // Each channel's own sending ratchet: a1 = 1, a2 = 2 on the first, b1 = 1 on the second.
  EXPECT_EQ(sent, (std::vector<std::pair<qint64, qint64>>{
                      {second->dbid, 1}, {alice.channel->dbid, 1}, {alice.channel->dbid, 2}}));
}

TEST_F(PipelineLoopTest, TheOutQueueCallbackIsSetOnceAndRunAfterAPassThatEmptiesTheQueue) {
  int first = 0;
  int second = 0;
  alice.pipe->setOutMsgQueCallback([&] { ++first; });
  alice.pipe->setOutMsgQueCallback([&] { ++second; });
  EXPECT_TRUE(logText().contains("[PMSG] outMsgQueCallback is being overwritten"));
  alice.send(QStringLiteral("x"));
  ASSERT_TRUE(waitUntil([&] { return !alice.pipe->isRunning; }));
  EXPECT_GE(first, 1);
  EXPECT_EQ(second, 0);
  alice.pipe->setOutMsgQueCallback(nullptr);
  EXPECT_FALSE(alice.pipe->hasOutMsgQueCallback());
}

TEST_F(PipelineLoopTest, AFailedParkRollsTheStepBackAndRepliesFailure) {
  alice.net.routes[alice.channel->dbid] = {kRelay1};
  alice.pipe->preActivateSyncGuard(kRelay1);
  OutMsgData job = alice.textJob(QStringLiteral("x"), true);
  alice.pipe->_crypto = std::make_shared<FailingCrypto>();
  const OneShot<OutMsgProcessResult> reply = *job.completer;
  alice.pipe->procMsgOut(job);
  EXPECT_EQ(valueOf(reply), OutMsgProcessResult::failure());
  EXPECT_TRUE(alice.pipe->draftQueue.isEmpty());
  EXPECT_EQ(alice.stateOf(alice.uuid())->lastSentCounter, 0);
  EXPECT_TRUE(logText().contains("[PMSG] _procLoop draft encrypt: ratchet rolled back"));
  EXPECT_TRUE(logText().contains("[PMSG] _procLoop draft encrypt failed: refused"));
}

TEST_F(PipelineLoopTest, SuspendDrainParksEverythingWithinItsDeadline) {
  // Bob's messages reach Alice while her loop is held by a send; one relay is syncing.
  const auto msgs = fromBob(3);
  alice.net.routes[alice.channel->dbid] = {kRelay2};
  alice.pipe->preActivateSyncGuard(kRelay2);
  OutMsgData draft = alice.textJob(QStringLiteral("parked"));
  alice.pipe->procMsgOut(draft);
  ASSERT_TRUE(waitUntil([&] { return alice.pipe->draftQueue.size() == 1; }));
  alice.net.routes[alice.channel->dbid] = {kRelay1};
  alice.net.gate = OneShot<bool>();
  const OneShot<bool> gate = *alice.net.gate;
  alice.pipe->procMsgOut(alice.textJob(QStringLiteral("held")));
  ASSERT_TRUE(waitUntil([&] { return !alice.net.gate; }));

  const OneShot<bool> live1 = alice.pipe->procMsgIn(alice.incoming(msgs[0], kRelay1, 101));
  const OneShot<bool> live2 = alice.pipe->procMsgIn(alice.incoming(msgs[1], kRelay1, 102));
  // Relay 2 is still delivering its backlog: that message comes again.
  const OneShot<bool> backlog = alice.pipe->procMsgIn(alice.incoming(msgs[2], kRelay2, 7));
  alice.pipe->procMsgOut(alice.textJob(QStringLiteral("not yet encrypted")));

  QElapsedTimer clock;
  clock.start();
  run(alice.pipe->drainMessageQueuesToStowbin(std::chrono::milliseconds(400)));
  const qint64 took = clock.elapsed();
  EXPECT_GE(took, 400);
  EXPECT_LT(took, 5000);
  EXPECT_TRUE(
      logText().contains("[PMSG] drainMessageQueuesToStowbin() timeout: 2 messages "
                         "queued for reprocess"));
  EXPECT_TRUE(alice.pipe->syncingRelays.isEmpty());
  EXPECT_EQ(live1.value(), true);
  EXPECT_EQ(live2.value(), true);
  EXPECT_EQ(backlog.value(), false);
  // Incoming: parked with what decrypting them needs.
  const auto parked = run(alice.store->getAllPendingMsgs());
  ASSERT_EQ(parked.size(), 2);
  EXPECT_EQ(parked[0]->relaySequence, 101);
  EXPECT_EQ(parked[0]->relayDbid, kRelay1);
  EXPECT_EQ(parked[0]->senderUuid, bob.uuid());
  EXPECT_EQ(parked[0]->senderCounter, 1);
  EXPECT_EQ(parked[1]->senderCounter, 2);
  // The draft: in the outgoing cache with its counter and in Alice's own history.
  const auto cached = alice.store->msgOutDataMap->value(alice.channel->dbid);
  ASSERT_EQ(cached.size(), 1);
  EXPECT_EQ(cached[0]->senderCounter, 1);
  EXPECT_EQ(cached[0]->msgOptions, 0);
  // The held job was stored before its send began (counter 2).
  ASSERT_EQ(alice.history().size(), 2);
  EXPECT_EQ(alice.history()[0]->senderCounter, 1);
  EXPECT_EQ(alice.history()[1]->senderCounter, 2);
  // The job not yet encrypted stays with the loop, which is still held.
  ASSERT_EQ(alice.pipe->outMsgQue.size(), 1u);
  EXPECT_FALSE(alice.pipe->outMsgQue.front().encData);

  gate.set(true);
  ASSERT_TRUE(waitUntil([&] { return !alice.pipe->isRunning; }));
  EXPECT_EQ(alice.net.sent.back().senderCounter, 3);  // parked 1, held 2, then this one
  run(alice.pipe->drainMessageQueuesToStowbin(std::chrono::milliseconds(400)));
  EXPECT_TRUE(
      logText().contains("[PMSG] drainMessageQueuesToStowbin() complete: 2 messages "
                         "across 1 channels pending reprocess"));
}

TEST_F(PipelineLoopTest, ParkedIncomingMessagesComeFirstAtTheNextStart) {
  const auto msgs = fromBob(3);
  alice.net.gate = OneShot<bool>();
  const OneShot<bool> gate = *alice.net.gate;
  alice.pipe->procMsgOut(alice.textJob(QStringLiteral("held")));
  ASSERT_TRUE(waitUntil([&] { return !alice.net.gate; }));
  alice.pipe->procMsgIn(alice.incoming(msgs[0], kRelay1, 11));
  alice.pipe->procMsgIn(alice.incoming(msgs[1], kRelay1, 12));
  run(alice.pipe->drainMessageQueuesToStowbin(std::chrono::milliseconds(100)));
  ASSERT_EQ(run(alice.store->getAllPendingMsgs()).size(), 2);
  gate.set(true);

  ASSERT_NO_FATAL_FAILURE(alice.restart());
  // The relay's next message arrives as soon as the pipeline exists.
  const OneShot<bool> fresh = alice.pipe->procMsgIn(alice.incoming(msgs[2], kRelay1, 13));
  EXPECT_EQ(valueOf(fresh), true);
  ASSERT_TRUE(waitUntil([&] { return !alice.pipe->isRunning; }));
  QList<qint64> order;
  const auto history = alice.history();
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if ((*it)->senderUuid == bob.uuid()) order << (*it)->relaySequence.value_or(-1);
  }
  EXPECT_EQ(order, (QList<qint64>{11, 12, 13}));
  EXPECT_EQ(alice.stateOf(bob.uuid())->lastReceivedCounter, 3);
  EXPECT_TRUE(run(alice.store->getAllPendingMsgs()).isEmpty());
  EXPECT_TRUE(logText().contains("[PMSG] Requeued 2 pending messages parked at the last suspend"));
}

TEST_F(PipelineLoopTest, EachIncomingJobIsCompletedOnceOnEveryPath) {
  const auto msgs = fromBob(3);
  // Stored.
  EXPECT_EQ(alice.receive(msgs[0]), true);
  // Dropped on purpose: it does not authenticate.
  RelayMsgData broken = msgs[1];
  broken.encData[5] = static_cast<char>(broken.encData[5] ^ 0x20);
  EXPECT_EQ(alice.receive(broken), true);
  // Not stored: the message box cannot be opened (another process holds its file).
  const auto catalogue = run(alice.store->getOrCreateMsgBoxManagerData(alice.channel->dbid));
  run(alice.store->msgBoxManager->closeAllBoxes());
  stowbin::StowbinImpl other;
  registerRecordAdapters(other, alice.store->sealing());
  other.init((alice.dir.path() + "/data").toStdString());
  auto held = other.openLazyBox<MsgDataEnc>(catalogue->active.toStdString());
  EXPECT_EQ(alice.receive(msgs[1]), false);
  // The stored message and the broken one's decrypt-error item; the unstored one shows nothing.
  ASSERT_EQ(alice.ui.pushed.size(), 2u);
  EXPECT_EQ(alice.ui.pushed[1].msgData.type, MsgType::decrypt_error);
  held->close();
  other.close();
  EXPECT_EQ(alice.stateOf(bob.uuid())->lastReceivedCounter, 2);  // the step stays
  // Shut down: covered by the suspend drain (stored in the pending box: true; a relay's
  // backlog: false).
  EXPECT_EQ(alice.receive(msgs[2]), true);
  EXPECT_EQ(alice.history().size(), 2);
}

// A clear Alice sent and Bob applied while Bob had a message parked: the parked message, encrypted
// before the clear, and Bob's messages after it all reach Alice; none meets a counter she holds.
TEST_F(PipelineLoopTest, AMessageParkedAcrossAClearAndThoseAfterItAreRead) {
  for (const auto& m : fromBob(3)) ASSERT_EQ(alice.receive(m), true);
  bob.net.routes[bob.channel->dbid] = {kRelay1};
  bob.pipe->preActivateSyncGuard(kRelay1);
  bob.pipe->procMsgOut(bob.textJob(QStringLiteral("parked")));
  ASSERT_TRUE(waitUntil([&] { return !bob.pipe->isRunning && bob.pipe->draftQueue.size() == 1; }));
  for (Member* m : {&alice, &bob}) {
    run(m->store->msgBoxManager->deleteOneChannelData(m->channel->dbid));
    run(m->pipe->clearChannelRatchet(kChannelUuid));
  }

  const std::size_t sentBefore = bob.net.sent.size();
  bob.pipe->procMsgOutTotalCount(kRelay1, 0);
  ASSERT_TRUE(waitUntil([&] { return bob.net.sent.size() > sentBefore && !bob.pipe->isRunning; }));
  std::vector<RelayMsgData> out{bob.net.sent[sentBefore]};
  for (const char* text : {"after 1", "after 2", "after 3", "after 4"}) {
    out.push_back(bob.send(QString::fromLatin1(text)));
  }
  const std::size_t shownBefore = alice.ui.pushed.size();
  for (const auto& m : out) EXPECT_EQ(alice.receive(m), true);
  QStringList shown;
  for (std::size_t i = shownBefore; i < alice.ui.pushed.size(); ++i) {
    shown.append(alice.ui.pushed[i].msgData.content);
  }
  EXPECT_EQ(shown, (QStringList{"parked", "after 1", "after 2", "after 3", "after 4"}));
  EXPECT_EQ(alice.history().size(), 5);
}

}  // namespace
}  // namespace tzm::pipeline_test
