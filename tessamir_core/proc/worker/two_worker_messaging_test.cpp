// Two worker processes exchanging messages as the UI would drive them: text both ways to the
// screen or the unread count, a run across the ratchet boundary with its ratchet sync, a message
// sent while the relays are down, a receiver that was stopped while messages were sent, and one
// killed in the middle of catching up.
#include <signal.h>

#include <atomic>

#include "testing/worker/two_worker_test_support.h"

namespace tzm {
namespace {

using namespace test;
using TwoWorkersTest = TwoWorkersFixture;

TEST_F(TwoWorkersTest, TextCrossesBothWaysToTheScreenOrTheUnreadCount) {
  start(a);
  start(b);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(a.userUuid, b.userUuid);

  // On B's screen: shown, from A, and no unread count.
  view(b, b.dbid(lobby()));
  sendNow(a, lobby(), "hello B");
  const Arrival<MsgDataUI> hello = awaitShown(b, lobby(), "hello B");
  EXPECT_EQ(hello.record.msgData.userUuid, a.userUuid);
  EXPECT_FALSE(hello.record.me);

  // A channel B never opened: only its unread count rises.
  sendNow(a, bugs(), "bug 1");
  sendNow(a, bugs(), "bug 2");
  const qsizetype second = awaitCount(b, bugs(), 2);
  EXPECT_EQ(counts(b, bugs()), (QList<qint64>{1, 2}));
  EXPECT_THAT(shownTexts(b, bugs()), ::testing::IsEmpty());

  // Bugs comes on screen (its count reset) and the lobby leaves it: a bugs message is shown
  // without a count; a lobby message, opened earlier, is shown and counted from 0.
  setActive(b, {b.dbid(bugs())});
  sendNow(a, bugs(), "bug 3");
  sendNow(a, lobby(), "lobby 2");
  awaitShown(b, bugs(), "bug 3", second);
  const qsizetype lobby2 = awaitShown(b, lobby(), "lobby 2", second).at;
  awaitCount(b, lobby(), 1, lobby2);
  EXPECT_THAT(counts(b, bugs(), second + 1), ::testing::IsEmpty());
  EXPECT_THAT(counts(b, lobby()), (QList<qint64>{1}));

  // The other way: A has opened nothing yet, then opens the lobby, then closes it again.
  sendNow(b, lobby(), "hello A");
  awaitCount(a, lobby(), 1);
  view(a, a.dbid(lobby()));
  sendNow(b, lobby(), "hello again");
  const Arrival<MsgDataUI> again = awaitShown(a, lobby(), "hello again");
  EXPECT_EQ(again.record.msgData.userUuid, b.userUuid);
  view(a, -1);
  const qsizetype left = a.host().receivedCount();
  sendNow(b, lobby(), "after leaving");
  awaitShown(a, lobby(), "after leaving", left);
  awaitCount(a, lobby(), 1, left);
  EXPECT_EQ(shownTexts(a, lobby()), (QStringList{"hello again", "after leaving"}));

  // What the relays hold is ciphertext.
  for (testrelay::TestRelay* relay : {&relay1, &relay2}) {
    const auto sent = relay->core().lastRequest<messaging::Message>(RelayMethod::SendMessage);
    if (!sent) continue;
    EXPECT_FALSE(QByteArray::fromStdString(sent->data()).contains(kPlain.trimmed().toUtf8()));
    for (const QString& uuid : kSeedChannelIds) {
      EXPECT_FALSE(QByteArray::fromStdString(sent->SerializeAsString()).contains(uuid.toUtf8()));
    }
  }
  a.worker.close();
  b.worker.close();
  expectNothingReadable(a);
  expectNothingReadable(b);
}

TEST_F(TwoWorkersTest, SixtyMessagesCrossTheRatchetBoundaryAndTheSyncIsApplied) {
  start(a);
  start(b);
  ASSERT_FALSE(HasFatalFailure());
  view(b, b.dbid(lobby()));

  // All queued at once, as a fast typist's would be; each answered on its own.
  constexpr int kCount = 60;
  QStringList texts;
  QList<qint64> ids;
  const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
  for (int i = 0; i < kCount; ++i) {
    texts.append(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')));
    const SendMsgCmd cmd = sendCmd(a, lobby(), texts.last(), t0 + i);
    ids.append(cmd.id);
    a.host().send(cmd);
  }
  for (const qint64 id : ids) {
    const Arrival<SendMsgResult> reply = awaitPush<SendMsgResult>(
        a, [id](const SendMsgResult& r) { return r.id == id; }, 0, kDeliveryLimit);
    ASSERT_GE(reply.at, 0) << "no reply to " << id;
    EXPECT_TRUE(reply.record.success) << id;
  }

  // Every one decrypted, in order, past the boundary.
  qsizetype from = 0;
  for (const QString& text : texts) {
    const qsizetype at = awaitShown(b, lobby(), text, from).at;
    ASSERT_GE(at, 0);
    from = at + 1;
  }
  EXPECT_EQ(shownTexts(b, lobby()), texts);

  // The boundary step: A shared its new key with the channel, B took it with the message and
  // handled the sync.
  EXPECT_TRUE(logged(a, {"[PMSG] sendRatchetSync: sent=true"}));
  EXPECT_TRUE(logged(b, {"[PMSG] Applied remote asymmetric ratchet key"}));
  EXPECT_TRUE(logged(b, {"[PMSGXTRA] _processRatchetSyncMessage: merged",
                         "[PMSGXTRA] _processRatchetSyncMessage: no new keys to merge"}))
      << "B never handled the ratchet sync";

  // And the talk goes on both ways after the boundary.
  view(a, a.dbid(lobby()));
  sendNow(b, lobby(), "past the boundary");
  awaitShown(a, lobby(), "past the boundary");
  sendNow(a, lobby(), "m60");
  awaitShown(b, lobby(), "m60", from);
}

TEST_F(TwoWorkersTest, ADamagedCiphertextIsRolledBackAndShownAsADecryptErrorAndTheTalkGoesOn) {
  start(a);
  start(b);
  ASSERT_FALSE(HasFatalFailure());
  view(b, b.dbid(lobby()));
  sendNow(a, lobby(), "genuine");
  awaitShown(b, lobby(), "genuine");

  // The relay that carried it hands B a damaged copy under the sender's next counter.
  testrelay::TestRelay& carrier =
      relay1.core().lastRequest<messaging::Message>(RelayMethod::SendMessage) ? relay1 : relay2;
  auto damaged = carrier.core().lastRequest<messaging::Message>(RelayMethod::SendMessage);
  ASSERT_TRUE(damaged);
  std::string bytes = damaged->data();
  ASSERT_FALSE(bytes.empty());
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
  damaged->set_data(bytes);
  damaged->set_sendercounter(damaged->sendercounter() + 1);
  // B is the channel's other member there.
  std::optional<std::uint32_t> receiver;
  for (const std::uint32_t member : carrier.core().members(damaged->torlychanid())) {
    if (member != damaged->fromrlyuserid()) receiver = member;
  }
  ASSERT_TRUE(receiver);
  const qsizetype before = b.host().receivedCount();
  ASSERT_TRUE(carrier.core().injectMessage(*receiver, *damaged));

  // A resync is tried, then the item shows the failure.
  const Arrival<UISendMsgCmd> item = awaitPush<UISendMsgCmd>(
      b,
      [](const UISendMsgCmd& r) {
        return MsgDataUI::fromMap(r.data.msgMap).msgData.type == MsgType::decrypt_error;
      },
      before);
  ASSERT_GE(item.at, 0);
  const MsgData error = MsgDataUI::fromMap(item.record.data.msgMap).msgData;
  EXPECT_EQ(error.content, "Message could not be decrypted");
  EXPECT_EQ(error.userUuid, a.userUuid);
  EXPECT_TRUE(logged(b, {"[PMSG][RESYNC] Attempting ratchet resync"}, before, 0s));

  // Rolled back: the sender's real message under that counter still reads.
  sendNow(a, lobby(), "still readable");
  awaitShown(b, lobby(), "still readable", before);
  EXPECT_EQ(shownTexts(b, lobby()), (QStringList{"genuine", "still readable"}));
}

TEST_F(TwoWorkersTest, AMessageSentWhileTheRelaysAreDownIsCachedAndDeliveredOnceWhenOneIsBack) {
  start(a);
  start(b);
  ASSERT_FALSE(HasFatalFailure());
  view(b, b.dbid(lobby()));

  // A sees both relays go.
  const qsizetype before = a.host().receivedCount();
  relay1.stop();
  relay2.stop();
  for (const qint64 relay : a.relayDbid) {
    ASSERT_GE(awaitPush<RelayConnectionStateResult>(
                  a,
                  [relay](const RelayConnectionStateResult& r) {
                    return r.relayDbid == relay && r.state != RelayConnectionStatus::connected;
                  },
                  before)
                  .at,
              0);
  }

  // Stored and cached: a reply with its serial, and a failed sent status.
  const qint64 ts = QDateTime::currentMSecsSinceEpoch();
  const SendMsgResult reply = send(a, lobby(), "while down", ts);
  EXPECT_TRUE(reply.success);
  EXPECT_TRUE(reply.localSerial);
  const auto sentStatus = [&](bool success) {
    return [&, success](const UISentStatusCmd& r) {
      return r.channelDbid == a.dbid(lobby()) && r.messageId == ts && r.success == success;
    };
  };
  EXPECT_GE(awaitPush<UISentStatusCmd>(a, sentStatus(false)).at, 0);

  // One relay back on its old port: the cached message leaves, reaches B, and only once.
  ASSERT_EQ(relay1.start(port1), port1);
  EXPECT_GE(awaitPush<UISentStatusCmd>(a, sentStatus(true)).at, 0);
  awaitShown(b, lobby(), "while down");
  sendNow(a, lobby(), "after the return");
  awaitShown(b, lobby(), "after the return");
  EXPECT_EQ(shownTexts(b, lobby()).count("while down"), 1);
}

TEST_F(TwoWorkersTest, AStoppedReceiverGetsWhatWasSentAtItsNextStartInOrderAndTheTalkGoesOn) {
  start(a);
  start(b);
  ASSERT_FALSE(HasFatalFailure());
  view(a, a.dbid(lobby()));
  view(b, b.dbid(lobby()));
  sendNow(a, lobby(), "before the stop");
  awaitShown(b, lobby(), "before the stop");
  away(b);
  ASSERT_FALSE(HasFatalFailure());

  const QStringList away{"away 1", "away 2", "away 3"};
  for (const QString& text : away) sendNow(a, lobby(), text);

  // B opens the lobby before the relays may deliver: the messages reach its screen.
  relay1.faults().stall(RelayMethod::GetMessages);
  relay2.faults().stall(RelayMethod::GetMessages);
  b.worker.startAndInit();
  view(b, b.dbid(lobby()));
  relay1.faults().release(RelayMethod::GetMessages);
  relay2.faults().release(RelayMethod::GetMessages);

  // Sync start with the three, the three in order, sync done.
  const Arrival<UIRelaySyncStartCmd> syncStart = awaitPush<UIRelaySyncStartCmd>(
      b, [](const UIRelaySyncStartCmd& r) { return r.totalMsgCount == 3; });
  ASSERT_GE(syncStart.at, 0);
  qsizetype from = syncStart.at;
  for (const QString& text : away) {
    from = awaitShown(b, lobby(), text, from).at;
    ASSERT_GE(from, 0);
  }
  const qint64 relay = syncStart.record.relayDbid;
  EXPECT_GE(awaitPush<UIRelaySyncDoneCmd>(
                b, [relay](const UIRelaySyncDoneCmd& r) { return r.relayDbid == relay; }, from)
                .at,
            0);
  EXPECT_EQ(shownTexts(b, lobby()), away);

  // Both ratchets carried over the restart.
  sendNow(b, lobby(), "back again");
  awaitShown(a, lobby(), "back again");
  sendNow(a, lobby(), "welcome back");
  awaitShown(b, lobby(), "welcome back");
}

// The whole history of a channel, oldest first: the newest page, then older pages until none.
QStringList storedTexts(Peer& p, qint64 channelDbid) {
  const auto textsOf = [](const QList<QVariantMap>& maps) {
    QStringList out;
    for (const QVariantMap& m : maps) {
      const QString content = MsgDataUI::fromMap(m).msgData.content;
      if (content.startsWith(kPlain)) out.prepend(content.mid(kPlain.size()));
    }
    return out;
  };
  GetRecentMessagesCmd recent;
  recent.id = p.nextId++;
  recent.channelDbid = channelDbid;
  QStringList texts = textsOf(p.worker.request<GetRecentMessagesResult>(recent).msgMaps);
  for (;;) {
    GetPrevMessagesCmd prev;
    prev.id = p.nextId++;
    prev.channelDbid = channelDbid;
    prev.limit = 50;
    const QList<QVariantMap> page = p.worker.request<GetPrevMessagesResult>(prev).msgMaps;
    if (page.isEmpty()) return texts;
    texts = textsOf(page) + texts;
  }
}

// The receiver dies (SIGKILL) at the moment its first acknowledgement reaches a relay: whatever
// that relay was told is stored must be in the history after the restart, and what the other
// relay hands on again is not stored twice.
TEST_F(TwoWorkersTest, AReceiverKilledAsItAcknowledgesItsBacklogLosesNothingAndStoresNothingTwice) {
  start(a);
  start(b);
  ASSERT_FALSE(HasFatalFailure());
  view(a, a.dbid(lobby()));
  away(b);
  ASSERT_FALSE(HasFatalFailure());

  QStringList away;
  for (int i = 1; i <= 40; ++i) away.append(QStringLiteral("away %1").arg(i));
  for (const QString& text : away) sendNow(a, lobby(), text);

  relay1.faults().stall(RelayMethod::GetMessages);
  relay2.faults().stall(RelayMethod::GetMessages);
  b.worker.startAndInit();
  view(b, b.dbid(lobby()));
  const pid_t pid = static_cast<pid_t>(b.host().processId());
  ASSERT_GT(pid, 0);
  std::atomic<int> killedAt{0};
  for (testrelay::TestRelay* relay : {&relay1, &relay2}) {
    const int port = relay == &relay1 ? port1 : port2;
    relay->faults().onNextArrival(RelayMethod::AckMessages, [pid, port, &killedAt] {
      int none = 0;
      if (killedAt.compare_exchange_strong(none, port)) ::kill(pid, SIGKILL);
    });
  }
  relay1.faults().release(RelayMethod::GetMessages);
  relay2.faults().release(RelayMethod::GetMessages);
  const auto ended = run(b.host().waitForExit(kDeliveryLimit));
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->crashed);
  for (testrelay::TestRelay* relay : {&relay1, &relay2}) {
    (void)relay->faults().takeArrivalHook(RelayMethod::AckMessages);
  }
  ASSERT_NE(killedAt.load(), 0);

  // The relay that was told holds nothing more for B; the other hands on what it still has.
  b.worker.startAndInit();
  for (const qint64 relay : b.relayDbid) {
    ASSERT_GE(awaitPush<UIRelaySyncDoneCmd>(
                  b, [relay](const UIRelaySyncDoneCmd& r) { return r.relayDbid == relay; })
                  .at,
              0);
  }
  EXPECT_EQ(storedTexts(b, b.dbid(lobby())), away);

  // The ratchets carried over the kill.
  view(b, b.dbid(lobby()));
  sendNow(a, lobby(), "after the kill");
  awaitShown(b, lobby(), "after the kill");
  sendNow(b, lobby(), "still here");
  awaitShown(a, lobby(), "still here");
}

// The receiver dies (SIGKILL) in the middle of its backlog, where its messages are written in
// batches: some are stored, some decrypted but not yet written, none acknowledged. After the
// restart the history holds every message once, in order, and the ratchets still agree.
TEST_F(TwoWorkersTest, AReceiverKilledInTheMiddleOfItsBacklogLosesNothingAndStoresNothingTwice) {
  start(a);
  start(b);
  ASSERT_FALSE(HasFatalFailure());
  view(a, a.dbid(lobby()));
  away(b);
  ASSERT_FALSE(HasFatalFailure());

  // Past a ratchet boundary, so a public key is applied inside a batch.
  QStringList away;
  for (int i = 1; i <= 160; ++i) away.append(QStringLiteral("away %1").arg(i));
  for (const QString& text : away) sendNow(a, lobby(), text);

  relay1.faults().stall(RelayMethod::GetMessages);
  relay2.faults().stall(RelayMethod::GetMessages);
  b.worker.startAndInit();
  view(b, b.dbid(lobby()));
  const pid_t pid = static_cast<pid_t>(b.host().processId());
  ASSERT_GT(pid, 0);
  relay1.faults().release(RelayMethod::GetMessages);
  relay2.faults().release(RelayMethod::GetMessages);
  ASSERT_GE(awaitShown(b, lobby(), QStringLiteral("away 60")).at, 0);
  ::kill(pid, SIGKILL);
  const auto ended = run(b.host().waitForExit(kDeliveryLimit));
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->crashed);

  b.worker.startAndInit();
  for (const qint64 relay : b.relayDbid) {
    ASSERT_GE(awaitPush<UIRelaySyncDoneCmd>(
                  b, [relay](const UIRelaySyncDoneCmd& r) { return r.relayDbid == relay; })
                  .at,
              0);
  }
  EXPECT_EQ(storedTexts(b, b.dbid(lobby())), away);

  view(b, b.dbid(lobby()));
  sendNow(a, lobby(), "after the kill");
  awaitShown(b, lobby(), "after the kill");
  sendNow(b, lobby(), "still here");
  awaitShown(a, lobby(), "still here");
}

}  // namespace
}  // namespace tzm
