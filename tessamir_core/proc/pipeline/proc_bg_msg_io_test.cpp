// One outgoing and one incoming message through two members' pipelines over the real store,
// cipher chain and ratchet: what each kind leaves in the history, the outgoing cache and the
// UI, the resend of a cached message, the Lamport clock, the attachment's storage form, the
// special-kind handler's verdicts, and the messages an incoming step refuses (a payload naming
// another sender, an own message handed back, counter walks refused, ordering fields set by the
// sender, a message a relay hands on again).
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "tessamir_core/ccc/ratchet_engine.h"
#include "tessamir_core/data/record_adapters.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_test_support.h"

namespace tzm::pipeline_test {
namespace {

// The payload names its sender as author, and the tests about refused senders overwrite exactly
// that field. It carries no "lc", so a test that needs a clock inserts one itself.
OrderedVariantMap payloadOf(const Member& sender, MsgType type, const QString& content = "x") {
  MsgData m(content, type, sender.store->appSettings->myself->user->uuid);
  m.content2 = QStringLiteral("1700000000000");
  return m.toMap();
}

// The special-kind handler as the test sets it: a verdict per kind, every call recorded.
class FakeXtra final : public ProcBgMsgXtraAbstract {
 public:
  // Each call pushes to both vectors, so the same index in calls and storedAtCall belongs to the
  // same message. A kind without a verdict gets send_ui, which keeps the record and shows the
  // message.
  QCoro::Task<MsgXtraProcessResult> processExtraMessageTypes(InMsgData, MsgData msg) override {
    calls.push_back(msg);
    // -1 means that no historySize was set, which stays distinct from 0, a history that is still
    // empty when the handler runs.
    storedAtCall.push_back(historySize ? historySize() : -1);
    co_return verdicts.value(msg.type, MsgXtraProcessResult::send_ui);
  }
  QMap<MsgType, MsgXtraProcessResult> verdicts;
  std::vector<MsgData> calls;
  std::vector<qsizetype> storedAtCall;
  // Asked during the call, not afterwards: the difference between "handled before the write" and
  // "handled after it" is gone once the job has settled.
  std::function<qsizetype()> historySize;
};

// Nothing connects the two members by itself. A test takes what one of them sent, or crafts a
// message in its name, and hands it to the other, so it can repeat, reorder or alter messages on
// the way.
class PipelineIoTest : public PipelineTest {
 protected:
  // A fatal assertion inside a helper returns from that helper alone. The ASSERT_NO_FATAL_FAILURE
  // wrapper stops the caller as well, so no test runs on a member that did not start.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(alice.start());
    ASSERT_NO_FATAL_FAILURE(bob.start());
  }
  // Waits for the pipeline's loop to stop. A job without a reply has nothing else to wait on, so
  // history, cache and events are read after this.
  void idle(Member& m) {
    ASSERT_TRUE(waitUntil([&] { return !m.pipe->isRunning; }));
  }
  // The pipe owns the fake from here on, and the returned reference is good for as long as the
  // pipe keeps it. Take a new one if the pipe is replaced.
  FakeXtra& fakeXtraAt(Member& m) {
    auto fake = std::make_unique<FakeXtra>();
    FakeXtra& ref = *fake;
    ref.historySize = [&m] { return m.history().size(); };
    // Moving the unique_ptr leaves the object at its address, so the reference taken above still
    // points at it.
    m.pipe->_procBgMsgXtra = std::move(fake);
    return ref;
  }
  // A channel without an entry yields an empty list. The list is returned by value but its records
  // are shared pointers, so they are the same objects the pipeline works on.
  QList<std::shared_ptr<MsgDataOutCache>> cached(Member& m) {
    return m.store->msgOutDataMap->value(m.channel->dbid);
  }
  // The relay side's hand-over when a relay of the pool comes online.
  void relayComesOnline(Member& m) {
    // The records are taken out before the list is emptied. Whatever the list holds after the
    // retry was therefore put back by the retry itself, which is what the resend test counts.
    const auto records = cached(m);
    (*m.store->msgOutDataMap)[m.channel->dbid] = {};
    m.pipe->procMsgOutRetry(records);
    ASSERT_NO_FATAL_FAILURE(idle(m));
  }
  QStringList sentStatuses(Member& m) { return m.events->filter(QStringLiteral("sentStatus")); }

  Member alice;
  Member bob;
};

// The rows run on one member whose history and cache keep growing, so the expectations are
// differences against the size before the row, not totals.
TEST_F(PipelineIoTest, WhatEachOutgoingKindLeavesBehind) {
  struct Case {
    const char* name;
    MsgType type;
    bool taken;
    bool waits;
    bool stored;
    const char* status;  // the sent status pushed, none when the reply tells
  };
  // The first two rows differ just in whether a caller waits: a taken message is reported either
  // by the reply or by a pushed status. A message that was not taken pushes "false" even when the
  // caller also gets a reply.
  const Case cases[] = {
      {"text taken, the caller waits", MsgType::text, true, true, true, nullptr},
      {"text taken, nobody waits", MsgType::text, true, false, true, "true"},
      {"text not taken", MsgType::text, false, true, true, "false"},
      {"reaction not taken", MsgType::reaction, false, true, true, "false"},
      {"typing not taken", MsgType::typing, false, true, false, "false"},
      {"alias_response taken", MsgType::alias_response, true, false, false, "true"},
  };
  const qint64 dbid = alice.channel->dbid;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alice.net.takes = c.taken;
    alice.events->clear();
    const qsizetype historyBefore = alice.history().size();
    const qsizetype cachedBefore = cached(alice).size();
    // Copies of a OneShot share one result: the job carries a copy, and the value set there is
    // read through this one.
    OneShot<OutMsgProcessResult> reply;
    OutMsgData job(dbid, MsgData(QStringLiteral("x"), c.type, alice.uuid()), -1, MsgOptions::none,
                   c.waits ? std::optional(reply) : std::nullopt);
    // Read before the job is handed over, because the pushed status and the cache record both
    // identify the message by this timestamp.
    const qint64 ts = job.msgData.timestampMs;
    alice.pipe->procMsgOut(job);
    ASSERT_NO_FATAL_FAILURE(idle(alice));
    if (c.waits) {
      const auto result = valueOf(reply);
      ASSERT_TRUE(result);
      // Success does not mean that a relay took the message: the rows "text not taken" and "typing
      // not taken" expect it too. The pushed status tells the difference.
      EXPECT_TRUE(result->success);
      EXPECT_FALSE(result->queued);
      // The serial is the message's place in the history, so typing, which leaves no record there,
      // succeeds without one.
      EXPECT_EQ(result->localSerial.has_value(), c.stored);
    }
    EXPECT_EQ(alice.history().size() - historyBefore, c.stored ? 1 : 0);
    // Only a stored kind that no relay took waits in the cache; a control kind is lost.
    const bool cachedNow = c.stored && !c.taken;
    // For "text not taken" stored is true and taken false, so the cache grows by one. For "typing
    // not taken" stored is false, so it stays as it was although no relay took the message.
    ASSERT_EQ(cached(alice).size() - cachedBefore, cachedNow ? 1 : 0);
    if (cachedNow) {
      const auto record = cached(alice).back();
      // The cache keeps the finished ciphertext and its counter rather than the plain message, so
      // a later resend needs no further ratchet step.
      EXPECT_EQ(record->data, alice.net.sent.back().encData);
      EXPECT_EQ(record->senderCounter, alice.net.sent.back().senderCounter);
      EXPECT_EQ(record->msgOptions, 0);
      EXPECT_EQ(record->timestamp, ts);
    }
    const QStringList expected =
        c.status
            ? QStringList{QStringLiteral("sentStatus %1 %2 %3").arg(dbid).arg(ts).arg(c.status)}
            : QStringList{};
    EXPECT_EQ(sentStatuses(alice), expected);
  }
}

// One cached message goes through three retries. The rows build on each other: the first leaves
// the record for the second, and the restart after the second brings it back for the third.
// Reordering them breaks the test.
TEST_F(PipelineIoTest, ACachedMessageIsResentWhenARelayComesOnline) {
  alice.net.takes = false;
  alice.pipe->procMsgOut(alice.textJob(QStringLiteral("later"), true));
  ASSERT_NO_FATAL_FAILURE(idle(alice));
  ASSERT_EQ(cached(alice).size(), 1);
  const QByteArray sentBytes = alice.net.sent.back().encData;
  const qint64 ts = cached(alice).front()->timestamp;
  const qint64 dbid = alice.channel->dbid;

  struct Case {
    const char* name;
    bool takes;
    bool throws;
    // What the list in memory holds right after the retry, as opposed to the next field, which is
    // what a restart loads from the store.
    bool backInList;
    bool inBoxAfterRestart;
    QString logged;
  };
  // In the second row the two differ: a throwing send leaves the list empty, yet the stored record
  // survives and the restart loads one message again. When a relay takes the message, both the
  // list and the store are empty.
  const Case cases[] = {
      {"no relay takes it", false, false, true, true, QString()},
      {"the send fails", false, true, false, true,
       "[PMSG] _procMsgOutRetry Exception incrementing retryCount: network refused"},
      {"a relay takes it", true, false, false, false,
       QStringLiteral("[PMSG] _procMsgOutRetry: cached message sent successfully, notified UI: "
                      "channelDbid=%1, timestamp=%2")
           .arg(dbid)
           .arg(ts)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alice.net.takes = c.takes;
    alice.net.throws = c.throws;
    alice.events->clear();
    const std::size_t sendsBefore = alice.net.sent.size();
    relayComesOnline(alice);
    EXPECT_EQ(cached(alice).size(), c.backInList ? 1 : 0);
    if (!c.logged.isEmpty()) EXPECT_TRUE(logText().contains(c.logged));
    EXPECT_EQ(sentStatuses(alice),
              c.takes ? QStringList{QStringLiteral("sentStatus %1 %2 true").arg(dbid).arg(ts)}
                      : QStringList{});
    if (!c.throws) {
      ASSERT_EQ(alice.net.sent.size(), sendsBefore + 1);
      EXPECT_EQ(alice.net.sent.back().encData, sentBytes);  // the same ciphertext again
    }
    // Restarting after each row shows the stored state, which the list in memory cannot prove.
    ASSERT_NO_FATAL_FAILURE(alice.restart());
    EXPECT_EQ(cached(alice).size(), c.inBoxAfterRestart ? 1 : 0);
  }
  // Bob reads the resent message.
  EXPECT_EQ(bob.receive(alice.net.sent.back()), true);
  // Three retries and several restarts still give Bob a single message, readable under the counter
  // it was first encrypted with.
  ASSERT_EQ(bob.ui.pushed.size(), 1u);
  EXPECT_EQ(bob.ui.pushed[0].msgData.content, QStringLiteral("later"));
}

TEST_F(PipelineIoTest, TheLamportClockOnBothSides) {
  // Outgoing: highest seen plus one, stored with the channel.
  bob.channel->maxSeenClock = 41;
  // The channel has seen 41, so the message carries 41 + 1 = 42, and the channel's own highest
  // moves to 42 with it.
  EXPECT_EQ(openAt(alice, bob.send(QStringLiteral("a"))).value("lc").toLongLong(), 42);
  EXPECT_EQ(bob.channel->maxSeenClock, 42);

  // Incoming: only a higher clock raises it.
  bob.channel->maxSeenClock = 12;
  struct Case {
    const char* name;
    std::optional<qint64> lc;
    qint64 after;
  };
  // The rows share one clock that starts at 12: 10 leaves it at 12, 15 raises it to 15, and a
  // message without a clock leaves it at 15.
  const Case cases[] = {
      {"lower", 10, 12},
      {"higher", 15, 15},
      {"none", std::nullopt, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrderedVariantMap payload = payloadOf(alice, MsgType::text);
    if (c.lc) payload.insert(QStringLiteral("lc"), *c.lc);
    ASSERT_EQ(bob.receive(craft(alice, payload)), true);
    EXPECT_EQ(bob.channel->maxSeenClock, c.after);
    // A message that came without a clock is shown without one; the receiver does not fill in its
    // own.
    ASSERT_TRUE(bob.ui.pushed.back().msgData.logicalClock.has_value() == c.lc.has_value());
  }
  // A peer's clock at the top of the range counts as the channel's highest: the own clock
  // neither wraps nor leaves the channel record without a stored form.
  OrderedVariantMap top = payloadOf(alice, MsgType::text);
  // Adding one to this value would overflow a qint64, so the clock has to be capped before the
  // next outgoing message is numbered.
  top.insert(QStringLiteral("lc"), std::numeric_limits<qint64>::max());
  ASSERT_EQ(bob.receive(craft(alice, top)), true);
  EXPECT_EQ(bob.channel->maxSeenClock, ProcBgMsg::kMaxLogicalClock);
  EXPECT_EQ(openAt(alice, bob.send(QStringLiteral("b"))).value("lc").toLongLong(),
            ProcBgMsg::kMaxLogicalClock);
  // The restart reads the channel back from the store, which proves that the capped value has a
  // stored form and was written.
  ASSERT_NO_FATAL_FAILURE(bob.restart());
  EXPECT_EQ(bob.channel->maxSeenClock, ProcBgMsg::kMaxLogicalClock);
  EXPECT_FALSE(logText().contains("ERR: storeChannel()"));
}

// With a ratchet frequency of 3 the boundaries are counters 3 and 6. Message 3 is taken and brings
// one sync; message 6 is not taken and must bring none, so the count stays at 1.
TEST_F(PipelineIoTest, ANewAsymmetricKeyIsFollowedByARatchetSyncOnceTaken) {
  CCCData ccc = cccOfCombo(5);
  ccc.ratchetFrequency = 3;
  // Carol is a member of her own because the frequency is part of the configuration she is
  // constructed with.
  Member carol(ccc);
  ASSERT_NO_FATAL_FAILURE(carol.start());
  for (int i = 1; i <= 5; ++i) carol.send(QStringLiteral("m%1").arg(i));
  carol.net.takes = false;
  carol.send(QStringLiteral("m6"));  // the next boundary, not taken
  ASSERT_NO_FATAL_FAILURE(idle(carol));
  const QString line = QStringLiteral("[PMSG] _procMsgOut: ratchet sync after new asymmetric key");
  EXPECT_EQ(logText().count(line), 1);
  EXPECT_TRUE(logText().contains(line + QStringLiteral(" counter=3 ")));
}

TEST_F(PipelineIoTest, AnAttachmentKeepsItsStorageFormInTheHistory) {
  FakeXtra& xtra = fakeXtraAt(bob);
  MsgData notification(QStringLiteral("caption"), MsgType::attachment, alice.uuid());
  notification.attachmentData = QByteArray("the notification envelope");
  notification.content2 = QStringLiteral("transfer-1");
  alice.pipe->procMsgOut(OutMsgData(alice.channel->dbid, notification));
  ASSERT_NO_FATAL_FAILURE(idle(alice));
  const RelayMsgData sent = alice.net.sent.back();

  // The relay gets everything; Alice's history keeps the message without the bytes.
  EXPECT_TRUE(openAt(bob, sent).value("attachmentData").isValid());
  ASSERT_EQ(alice.history().size(), 1);
  const auto own = alice.history()[0];
  EXPECT_NE(own->data, sent.encData);
  // The stored bytes are wrapped in an envelope again so that the helper can open them. They open
  // under the counter of the sent message, so the storage form is a second ciphertext for the same
  // step, not a step of its own.
  const QVariantMap ownStored = openAt(
      bob, RelayMsgData(alice.channel->dbid, own->data, 0, -1, sent.senderCounter, alice.uuid()));
  EXPECT_TRUE(ownStored.value("attachmentData").isNull());
  EXPECT_EQ(ownStored.value("content").toString(), QStringLiteral("caption"));
  EXPECT_EQ(ownStored.value("lc"), openAt(bob, sent).value("lc"));

  // Bob: the handler sees the bytes before anything is stored; the history keeps the form
  // without them.
  ASSERT_EQ(bob.receive(sent), true);
  ASSERT_EQ(xtra.calls.size(), 1u);
  EXPECT_EQ(xtra.calls[0].attachmentData, notification.attachmentData);
  // Zero records at the time of the call: an attachment is handled before its write, unlike the
  // reaction or alias in the verdict test, which are already stored when the handler sees them.
  EXPECT_EQ(xtra.storedAtCall[0], 0);
  ASSERT_EQ(bob.history().size(), 1);
  const auto received = bob.history()[0];
  EXPECT_NE(received->data, sent.encData);
  const QVariantMap receivedStored = openAt(
      bob,
      RelayMsgData(bob.channel->dbid, received->data, 0, -1, sent.senderCounter, alice.uuid()));
  EXPECT_TRUE(receivedStored.value("attachmentData").isNull());
  EXPECT_EQ(receivedStored.value("content2").toString(), QStringLiteral("transfer-1"));
  ASSERT_EQ(bob.ui.pushed.size(), 1u);
}

// A second store on the same directory holds the active box open, so Alice's write fails. The
// message must then neither go out nor wait in the cache, as her own history would not know of it.
TEST_F(PipelineIoTest, AHistoryThatRefusesTheMessageStopsItsSend) {
  // The name of the active box is looked up first, while Alice's store is still open. Her boxes
  // are then closed so that the second store can take that one.
  const auto catalogue = run(alice.store->getOrCreateMsgBoxManagerData(alice.channel->dbid));
  run(alice.store->msgBoxManager->closeAllBoxes());
  stowbin::StowbinImpl other;
  registerRecordAdapters(other, alice.store->sealing());
  other.init((alice.dir.path() + "/data").toStdString());
  auto held = other.openLazyBox<MsgDataEnc>(catalogue->active.toStdString());

  OutMsgData job = alice.textJob(QStringLiteral("x"), true);
  // The handle is copied out of the job before the job is handed over; the copy receives the same
  // result.
  const OneShot<OutMsgProcessResult> reply = *job.completer;
  alice.pipe->procMsgOut(job);
  EXPECT_EQ(valueOf(reply), OutMsgProcessResult::failure());
  EXPECT_TRUE(alice.net.sent.empty());
  EXPECT_TRUE(cached(alice).isEmpty());
  EXPECT_TRUE(logText().contains(
      QStringLiteral("[PMSG] _procMsgOut failed to store outgoing message for channelDbid=%1")
          .arg(alice.channel->dbid)));
  // A control kind is never stored: it still goes out.
  alice.pipe->procMsgOut(
      OutMsgData(alice.channel->dbid, MsgData(QStringLiteral(""), MsgType::typing, alice.uuid())));
  ASSERT_NO_FATAL_FAILURE(idle(alice));
  // The typing message is the one send counted here, so the refused text did not slip out later
  // either.
  EXPECT_EQ(alice.net.sent.size(), 1u);
  held->close();
  other.close();
}

TEST_F(PipelineIoTest, IncomingKindsFollowTheHandlersVerdict) {
  FakeXtra& xtra = fakeXtraAt(bob);
  // Text, emoji_large and leave have no verdict here because they do not reach the handler; the
  // handled column checks that through the number of calls.
  xtra.verdicts = {{MsgType::alias, MsgXtraProcessResult::send_ui},
                   {MsgType::reaction, MsgXtraProcessResult::remove_message_send_ui},
                   {MsgType::ratchet_sync_request, MsgXtraProcessResult::remove_message}};
  struct Case {
    const char* name;
    MsgType type;
    bool handled;
    bool kept;
    bool shown;
  };
  const Case cases[] = {
      {"text", MsgType::text, false, true, true},
      {"emoji_large", MsgType::emoji_large, false, true, true},
      {"leave", MsgType::leave, false, true, true},
      {"alias: send_ui", MsgType::alias, true, true, true},
      {"reaction: remove_message_send_ui", MsgType::reaction, true, false, true},
      {"ratchet_sync_request: remove_message", MsgType::ratchet_sync_request, true, false, false},
  };
  // Raised before each delivery, so the first message carries 101. Distinct values let a record or
  // a shown message be matched to its own row.
  qint64 sequence = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qsizetype stored = bob.history().size();
    const std::size_t shown = bob.ui.pushed.size();
    const std::size_t handled = xtra.calls.size();
    const RelayMsgData m = craft(alice, payloadOf(alice, c.type));
    ++sequence;
    ASSERT_EQ(valueOf(bob.pipe->procMsgIn(bob.incoming(m, kRelay2, sequence))), true);
    EXPECT_EQ(bob.history().size() - stored, c.kept ? 1 : 0);
    EXPECT_EQ(bob.ui.pushed.size() - shown, c.shown ? 1u : 0u);
    ASSERT_EQ(xtra.calls.size() - handled, c.handled ? 1u : 0u);
    // The reaction row starts with four kept records (text, emoji_large, leave, alias). The
    // handler sees five, and the verdict then removes the fifth, which brings the history back to
    // four.
    if (c.handled) {
      // Handled after it was stored, with its place in the channel.
      EXPECT_EQ(xtra.storedAtCall.back(), stored + 1);
      EXPECT_TRUE(xtra.calls.back().ingestOrderLocal.has_value());
      EXPECT_EQ(xtra.calls.back().relaySequence, sequence);
    }
    if (c.shown) {
      const MsgDataUI& ui = bob.ui.pushed.back();
      EXPECT_FALSE(ui.me);
      EXPECT_EQ(ui.msgData.type, c.type);
      EXPECT_EQ(ui.msgData.relaySequence, sequence);
      EXPECT_EQ(ui.msgData.relayDbid, kRelay2);
      EXPECT_TRUE(ui.msgData.ingestOrderLocal.has_value());
    }
    if (c.kept) {
      // The history lists the newest record first, so index 0 is the message just received.
      const auto record = bob.history()[0];
      EXPECT_EQ(record->relaySequence, sequence);
      EXPECT_EQ(record->relayDbid, kRelay2);
      EXPECT_EQ(record->senderUuid, alice.uuid());
      EXPECT_EQ(record->senderCounter, m.senderCounter);
      EXPECT_EQ(bob.ui.pushed.back().msgData.ingestOrderLocal, record->serial);
    }
  }
  EXPECT_TRUE(logText().contains("[PMSG] _processDecryptedInMessage: message deleted from DB"));
}

TEST_F(PipelineIoTest, ASyncResponseAmidABacklogTakesItsPlaceInTheBatchesWrite) {
  FakeXtra& xtra = fakeXtraAt(bob);
  xtra.verdicts = {{MsgType::ratchet_sync_response, MsgXtraProcessResult::remove_message}};
  const qsizetype stored = bob.history().size();
  const std::size_t shown = bob.ui.pushed.size();
  const RelayMsgData backlog[] = {craft(alice, payloadOf(alice, MsgType::text, "a")),
                                  craft(alice, payloadOf(alice, MsgType::ratchet_sync_response)),
                                  craft(alice, payloadOf(alice, MsgType::text, "b"))};
  std::vector<OneShot<bool>> done;
  qint64 sequence = 200;
  // The three jobs are queued without waiting between them, so they share a batch. They carry the
  // sequences 201, 202 and 203.
  for (const RelayMsgData& m : backlog) {
    done.push_back(bob.pipe->procMsgIn(bob.incoming(m, kRelay2, ++sequence)));
  }
  // A job settles after the batch's writes, deletions and display, so once these values are in,
  // the history and the screen can be read.
  for (const OneShot<bool>& d : done) EXPECT_EQ(valueOf(d), true);

  ASSERT_EQ(xtra.calls.size(), 1u);
  // The handler ran while "a" was still staged, so the history had not grown. A handler that
  // forced an early write would show stored + 1 here.
  EXPECT_EQ(xtra.storedAtCall.back(), stored) << "the message before it was written early";
  // Stored in arrival order and deleted again: its serial lies between its neighbours'.
  const auto history = bob.history();
  ASSERT_EQ(history.size() - stored, 2);
  EXPECT_EQ(history[0]->relaySequence, 203);
  EXPECT_EQ(history[1]->relaySequence, 201);
  // The three messages took consecutive serials and the middle one was deleted, which leaves a gap
  // of 2 between its neighbours. A difference of 1 would mean the response had no place in the
  // write.
  EXPECT_EQ(history[0]->serial - history[1]->serial, 2);
  ASSERT_EQ(bob.ui.pushed.size() - shown, 2u);
  EXPECT_EQ(bob.ui.pushed[shown].msgData.content, QStringLiteral("a"));
  EXPECT_EQ(bob.ui.pushed[shown + 1].msgData.content, QStringLiteral("b"));
  EXPECT_TRUE(logText().contains("[PMSG] _processDecryptedInMessage: message deleted from DB"));
}

TEST_F(PipelineIoTest, OrderingFieldsInThePayloadAreTheReceiversOwn) {
  OrderedVariantMap payload = payloadOf(alice, MsgType::text);
  // The planted numbers match nothing the receiver would assign, so any of them showing up later
  // must have come from the payload.
  payload.insert(QStringLiteral("ingestOrderLocal"), 999);
  payload.insert(QStringLiteral("relaySequence"), 5555);
  payload.insert(QStringLiteral("relayDbid"), 77);
  payload.insert(QStringLiteral("sc"), 4242);
  const RelayMsgData m = craft(alice, payload);
  // Delivered without a relay sequence: none is shown, whatever the sender wrote.
  ASSERT_EQ(valueOf(bob.pipe->procMsgIn(bob.incoming(m, kRelay2, std::nullopt))), true);
  ASSERT_EQ(bob.ui.pushed.size(), 1u);
  const MsgData& shown = bob.ui.pushed[0].msgData;
  EXPECT_EQ(shown.ingestOrderLocal, bob.history()[0]->serial);
  // The commit overwrites the field even when the delivery has no sequence, so the result is empty
  // and not the sender's 5555.
  EXPECT_FALSE(shown.relaySequence.has_value());
  EXPECT_EQ(shown.relayDbid, kRelay2);
  EXPECT_EQ(shown.senderCounter, m.senderCounter);
}

TEST_F(PipelineIoTest, MessagesWhoseSenderDoesNotHoldAreDropped) {
  ASSERT_EQ(bob.receive(alice.send(QStringLiteral("genuine"))), true);
  const auto aliceAtBob = bob.stateOf(alice.uuid());
  ASSERT_EQ(aliceAtBob->lastReceivedCounter, 1);

  // The messages are made inside the loop because making one uses up one of Alice's counters. The
  // three rows take 2, 3 and 4 in order.
  struct Case {
    const char* name;
    std::function<RelayMsgData()> make;
    const char* logged;
  };
  const Case cases[] = {
      {"the payload names another member",
       [&] {
         OrderedVariantMap p = payloadOf(alice, MsgType::text);
         p.insert(QStringLiteral("userUuid"),
                  QStringLiteral("7c1f4e02-9d3a-4b8e-a6f5-2e0d9c8b7a61"));
         return craft(alice, p);
       },
       "payload names another sender than the envelope — message rejected"},
      {"the payload names the receiver",
       [&] {
         OrderedVariantMap p = payloadOf(alice, MsgType::text);
         p.insert(QStringLiteral("userUuid"), bob.uuid());
         return craft(alice, p);
       },
       "payload names another sender than the envelope — message rejected"},
      {"the envelope names the receiver",
       [&] {
         // The message is Alice's own in every part but the envelope's sender, so the drop rests
         // on that name alone.
         RelayMsgData m = alice.send(QStringLiteral("echo"));
         m.senderUuid = bob.uuid();
         return m;
       },
       "[PMSG] _procMsgIn: own message handed back dropped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = logText().count(QString::fromUtf8(c.logged));
    // True settles the job: the relay may forget a message that would be refused again on the next
    // delivery.
    EXPECT_EQ(bob.receive(c.make()), true);  // dropped on purpose
    // Compared with the count before the row, since the first two rows log the same text.
    EXPECT_EQ(logText().count(QString::fromUtf8(c.logged)), before + 1);
    EXPECT_EQ(bob.history().size(), 1);
    EXPECT_EQ(bob.ui.pushed.size(), 1u);
    EXPECT_EQ(aliceAtBob->lastReceivedCounter, 1);  // the step was rolled back
    EXPECT_FALSE(bob.stateOf(bob.uuid()));          // nothing stepped under the own uuid
  }
  // Alice's next genuine message walks past the refused counters.
  ASSERT_EQ(bob.receive(alice.send(QStringLiteral("still fine"))), true);
  EXPECT_EQ(bob.history().size(), 2);
  // Counter 1 was the first genuine message and 2 to 4 were refused, so this one is 5. Had a
  // refused step been kept, the checks for 1 above would have failed.
  EXPECT_EQ(aliceAtBob->lastReceivedCounter, 5);
}

TEST_F(PipelineIoTest, RefusedCounterWalksAreFailuresWithoutAResync) {
  const RelayMsgData m = alice.send(QStringLiteral("genuine"));
  ASSERT_EQ(bob.receive(m), true);
  const QString refused = QStringLiteral("counter walk refused, no automatic resync");
  // Beyond the walk cap: refused before any hashing, and counted against the channel's budget
  // until it is spent.
  const int tries = RatchetWalkBudget::longWalksPerWindow + 2;
  // The counters lie past the cap, measured from a last received counter of 1, and differ from
  // each other, so no try counts as a copy of an earlier one. The last two run with the budget
  // already spent and must end the same way.
  for (int i = 0; i < tries; ++i) {
    RelayMsgData far = m;
    far.senderCounter = RatchetEngine::maxWalkSteps + 10 + i;
    EXPECT_EQ(bob.receive(far), true);
  }
  EXPECT_EQ(logText().count(refused), tries);
  EXPECT_EQ(logText().count("DECRYPT FAILED"), tries);
  // A message that does not authenticate is another kind of failure.
  RelayMsgData broken = alice.send(QStringLiteral("two"));
  // One flipped bit is enough to fail authentication. The counter is just one step ahead, so the
  // walk itself is allowed and the failure is of the other kind.
  broken.encData[3] = static_cast<char>(broken.encData[3] ^ 0x10);
  EXPECT_EQ(bob.receive(broken), true);
  EXPECT_EQ(logText().count(refused), tries);
  EXPECT_EQ(logText().count("DECRYPT FAILED"), tries + 1);
  EXPECT_EQ(bob.stateOf(alice.uuid())->lastReceivedCounter, 1);
}

TEST_F(PipelineIoTest, DecryptFailuresAreShownAndAnsweredAtMostAFewPerWindow) {
  ASSERT_EQ(bob.receive(alice.send(QStringLiteral("genuine"))), true);
  RelayMsgData broken = alice.send(QStringLiteral("broken"));
  broken.encData[3] = static_cast<char>(broken.encData[3] ^ 0x10);
  const auto items = [&] {
    return std::count_if(bob.ui.pushed.begin(), bob.ui.pushed.end(), [](const MsgDataUI& m) {
      return m.msgData.type == MsgType::decrypt_error;
    });
  };
  // Sync requests are recognised by their counter of 0. Bob sends no ordinary message in this test
  // that could be mistaken for one.
  const auto syncRequests = [&] {
    return std::count_if(bob.net.sent.begin(), bob.net.sent.end(),
                         [](const RelayMsgData& m) { return m.senderCounter == 0; });
  };
  // A relay hands the same undecryptable message on again and again.
  const int limit = ProcBgMsg::kDecryptReportsPerWindow;
  for (int i = 0; i < limit + 3; ++i) EXPECT_EQ(bob.receive(broken), true);
  EXPECT_EQ(logText().count("DECRYPT FAILED"), limit + 3);  // every one logged
  EXPECT_EQ(items(), limit);
  EXPECT_EQ(syncRequests(), limit);
  // Three failures exceed the limit, yet the notice appears once: it marks the change to logging
  // only and is not repeated for each suppressed report.
  EXPECT_EQ(logText().count("further ones are logged only"), 1);
  // Alice's next message still reads and shows.
  const std::size_t shown = bob.ui.pushed.size();
  // The broken message used counter 2 and its step was rolled back, so Bob walks from 1 to 3 here,
  // past the one he could not read.
  ASSERT_EQ(bob.receive(alice.send(QStringLiteral("next"))), true);
  ASSERT_EQ(bob.ui.pushed.size(), shown + 1);
  EXPECT_EQ(bob.ui.pushed.back().msgData.content, QStringLiteral("next"));
}

TEST_F(PipelineIoTest, AMessageHandedOnAgainIsStoredAndShownOnce) {
  FakeXtra* xtra = &fakeXtraAt(bob);
  xtra->verdicts = {{MsgType::reaction, MsgXtraProcessResult::remove_message_send_ui}};
  const RelayMsgData text = alice.send(QStringLiteral("one"));
  const RelayMsgData reaction = craft(alice, payloadOf(alice, MsgType::reaction));
  const RelayMsgData third = alice.send(QStringLiteral("three"));
  for (const auto& m : {text, reaction, third}) ASSERT_EQ(bob.receive(m), true);
  ASSERT_EQ(bob.history().size(), 2);  // the reaction's record went again
  ASSERT_EQ(bob.ui.pushed.size(), 3u);
  ASSERT_EQ(xtra->calls.size(), 1u);

  // A relay that missed the acknowledgements hands all three on again.
  const QString dropped = QStringLiteral("[PMSG] _procMsgIn: message handed on again dropped");
  // The reaction's record is already deleted, so the history could not tell that it was seen. The
  // counters remembered in memory do, which is why a commit forgets a counter just when its
  // message was not stored.
  for (const auto& m : {text, reaction, third}) EXPECT_EQ(bob.receive(m), true);
  EXPECT_EQ(bob.history().size(), 2);
  EXPECT_EQ(bob.ui.pushed.size(), 3u);
  EXPECT_EQ(xtra->calls.size(), 1u);  // the reaction is not toggled back
  EXPECT_EQ(logText().count(dropped), 3);

  // After a restart the history tells.
  ASSERT_NO_FATAL_FAILURE(bob.restart());
  EXPECT_EQ(bob.receive(text), true);
  EXPECT_EQ(bob.history().size(), 2);
  EXPECT_EQ(bob.ui.pushed.size(), 3u);
  EXPECT_EQ(logText().count(dropped), 4);

  // A message that only comes late is no copy.
  const RelayMsgData fourth = alice.send(QStringLiteral("four"));
  const RelayMsgData fifth = alice.send(QStringLiteral("five"));
  // The fifth arrives first and moves the last received counter past the fourth. The fourth must
  // still be stored, so a low counter alone does not make a copy; having been seen does.
  for (const auto& m : {fifth, fourth}) ASSERT_EQ(bob.receive(m), true);
  EXPECT_EQ(bob.history().size(), 4);
  // Their copies, and the older ones, in the same run.
  for (const auto& m : {fourth, fifth, third}) EXPECT_EQ(bob.receive(m), true);
  EXPECT_EQ(bob.history().size(), 4);
  EXPECT_EQ(logText().count(dropped), 7);

  // Cleared: messages and ratchets go, and every counter starts over.
  run(bob.store->msgBoxManager->deleteOneChannelData(bob.channel->dbid));
  run(bob.pipe->deleteChannelRatchet(kChannelUuid));
  // Both sides drop their ratchets, otherwise Alice would go on counting where she was and Bob
  // would start from nothing.
  run(alice.pipe->deleteChannelRatchet(kChannelUuid));
  const RelayMsgData newFirst = alice.send(QStringLiteral("new one"));
  const RelayMsgData newSecond = alice.send(QStringLiteral("new two"));
  ASSERT_EQ(newFirst.senderCounter, 1);
  // Counters 1 and 2 were used before the clearing, by the text and the reaction. They are
  // accepted again, in reverse order too, so the remembered counters went with the ratchets.
  for (const auto& m : {newSecond, newFirst}) ASSERT_EQ(bob.receive(m), true);
  EXPECT_EQ(bob.history().size(), 2);
  EXPECT_EQ(logText().count(dropped), 7);
}

TEST_F(PipelineIoTest, SendingStepsFromOutsideTheLoopWaitForTheLoopsMessage) {
  alice.net.gate = OneShot<bool>();
  // The copy is kept to open the gate later, because the member's own handle is gone once the send
  // has picked it up.
  const OneShot<bool> gate = *alice.net.gate;
  alice.pipe->procMsgOut(alice.textJob(QStringLiteral("held")));
  // The gate disappearing shows that the send has reached it, so the loop is now held in the
  // middle of its message.
  ASSERT_TRUE(waitUntil([&] { return !alice.net.gate; }));

  MsgData notification(QStringLiteral("caption"), MsgType::attachment, alice.uuid());
  notification.attachmentData = QByteArray("envelope");
  // The outer optional tells whether the build has finished, the inner one whether it produced a
  // message.
  std::optional<std::optional<RelayMsgData>> built;
  // The coroutine takes what it needs as parameters, which are copied into its frame. Captures
  // would live in the lambda object and dangle if the coroutine outlived it.
  auto build = [](ProcBgMsg* pipe, OutMsgData job,
                  std::optional<std::optional<RelayMsgData>>* out) -> QCoro::Task<> {
    *out = co_await pipe->buildRelayMsgForOut(std::move(job));
  };
  build(alice.pipe.get(), OutMsgData(alice.channel->dbid, notification), &built);
  // Expecting false is the point: with the loop held, the build must still be waiting after 100
  // ms. Without that wait both would step the same sending ratchet at once.
  EXPECT_FALSE(waitUntil([&] { return built.has_value(); }, std::chrono::milliseconds(100)));
  gate.set(true);
  ASSERT_TRUE(waitUntil([&] { return built.has_value(); }));
  ASSERT_TRUE(built->has_value());
  const RelayMsgData& relayMsg = **built;
  EXPECT_EQ(relayMsg.senderCounter, 2);  // after the held message's step
  EXPECT_EQ(relayMsg.senderUuid, alice.uuid());
  ASSERT_NO_FATAL_FAILURE(idle(alice));
  EXPECT_EQ(alice.net.sent.size(), 1u);  // built, not sent
  const QVariantMap payload = openAt(bob, relayMsg);
  // This path sets no Lamport clock, unlike the loop's own sends.
  EXPECT_FALSE(payload.contains("lc"));
  EXPECT_FALSE(payload.value("attachmentData").isNull());
  ASSERT_EQ(alice.history().size(), 2);
  EXPECT_NE(alice.history()[0]->data, relayMsg.encData);  // its storage form

  const auto serial = run(alice.pipe->encryptAndStoreTestMessage(
      alice.channel->dbid, MsgData(QStringLiteral("test"), MsgType::text, alice.uuid())));
  ASSERT_TRUE(serial);
  // The test message also steps the shared ratchet: held 1, built 2, test 3.
  EXPECT_EQ(alice.history()[0]->serial, *serial);
  EXPECT_EQ(alice.history()[0]->senderCounter, 3);
  EXPECT_EQ(alice.net.sent.size(), 1u);

  // A failed build rolls its step back.
  alice.pipe->_crypto = std::make_shared<FailingCrypto>();
  EXPECT_FALSE(run(alice.pipe->buildRelayMsgForOut(alice.textJob(QStringLiteral("x")))));
  EXPECT_TRUE(
      logText().contains("[PMSG] buildRelayMsgForOut: ratchet rolled back after encrypt failure"));
  EXPECT_TRUE(logText().contains("[PMSG] buildRelayMsgForOut() Exception: refused"));
  // The restart reads the stored ratchet. It says 3, so the failed build's step to 4 was undone in
  // the store and not just in memory.
  ASSERT_NO_FATAL_FAILURE(alice.restart());
  EXPECT_EQ(alice.stateOf(alice.uuid())->lastSentCounter, 3);
}

}  // namespace
}  // namespace tzm::pipeline_test
