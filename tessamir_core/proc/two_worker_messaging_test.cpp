// Two worker processes, each on its own data directory seeded with the same two loopback relays
// and support channels, each with its own user, driven through their command ports as the UI
// would: text both ways to the screen or the unread count, a run across the ratchet boundary
// with its ratchet sync, a message sent while the relays are down, and a receiver that was
// stopped while messages were sent.
#include <gmock/gmock.h>
#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>

#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/bloc/records/msg_data_ui.h"
#include "tessamir_core/bloc/relay_state_ui.h"
#include "tessamir_core/proc/bg_worker_test_support.h"

// GoogleTest shows texts as text.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace tzm {
namespace {

using namespace std::chrono_literals;
using test::kReplyLimit;
using test::kSeedChannelIds;
using test::run;
using test::SeededWorker;
using testrelay::RelayMethod;

// A delivery may wait for a reconnect (a 7 to 10 s tick) and for sanitized cipher work.
constexpr auto kDeliveryLimit = 60s;

const QString& lobby() {
  return kSeedChannelIds[0];
}
const QString& bugs() {
  return kSeedChannelIds[1];
}

// Every text the test sends starts with this, so a scan can tell plaintext anywhere.
const QString kPlain = QStringLiteral("tzmplain ");

// One worker and what its start told about it.
struct Peer {
  Peer(const QString& root, const char* name) : worker(root), name(name) {}

  SeededWorker worker;
  const char* name;
  QString userUuid;
  QHash<QString, qint64> channelDbid;  // by channel uuid
  QHash<int, qint64> relayDbid;        // by port
  qint64 nextId = 100;

  IsoHost& host() { return worker.host; }
  qint64 dbid(const QString& channelUuid) const { return channelDbid.value(channelUuid, -1); }
};

// A record's arrival index, and the record.
template <class R>
struct Arrival {
  qsizetype at = -1;
  R record;
};

class TwoWorkersTest : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  testrelay::TestRelay relay1;
  testrelay::TestRelay relay2;
  int port1 = 0;
  int port2 = 0;
  Peer a{tmp.path() + "/a", "A"};
  Peer b{tmp.path() + "/b", "B"};

  void SetUp() override {
    port1 = relay1.start();
    port2 = relay2.start();
    ASSERT_TRUE(a.worker.seed(port1, port2));
    ASSERT_TRUE(b.worker.seed(port1, port2));
  }

  void TearDown() override {
    if (HasFailure()) {
      a.worker.printStderrTail("A", 120);
      b.worker.printStderrTail("B", 120);
    }
    run(a.host().stop());
    run(b.host().stop());
  }

  // Starts the worker and waits until every relay has delivered its backlog to it: from then on
  // the relays hold for it whatever the other worker sends.
  void start(Peer& p) {
    const IsoInitResult init = p.worker.startAndInit();
    ASSERT_TRUE(init.myselfData().user);
    p.userUuid = init.myselfData().user->uuid;
    for (const QVariantMap& map : init.channelList()) {
      const ChannelStateUI channel = ChannelStateUI::fromMap(map);
      p.channelDbid.insert(channel.uuid, channel.dbid);
    }
    ASSERT_EQ(p.channelDbid.size(), kSeedChannelIds.size());
    const auto state = run(p.host().waitFor(isType<IsoRelayState>, kReplyLimit));
    ASSERT_TRUE(state);
    for (const QVariantMap& map : p.host().received()[*state].as<IsoRelayState>().relays) {
      const RelayStateUI relay = RelayStateUI::fromMap(map);
      p.relayDbid.insert(static_cast<int>(relay.relayData->port), relay.relayData->dbid);
    }
    ASSERT_EQ(p.relayDbid.size(), 2);
    for (const qint64 relay : p.relayDbid) {
      ASSERT_TRUE(awaitPush<UIRelaySyncDoneCmd>(
                      p, [relay](const UIRelaySyncDoneCmd& r) { return r.relayDbid == relay; })
                      .at >= 0)
          << p.name << " relay " << relay << " never finished its sync";
    }
  }

  // The first push of type R from `from` on that matches; at -1 (not a failure by itself) when
  // none comes within the limit.
  template <class R>
  Arrival<R> awaitPush(Peer& p, std::function<bool(const R&)> match, qsizetype from = 0,
                       std::chrono::milliseconds limit = kDeliveryLimit) {
    const auto at = run(p.host().waitFor(
        [&match](const IsoEnvelope& r) { return r.template is<R>() && match(r.template as<R>()); },
        limit, std::max<qsizetype>(from, 0)));
    if (!at) return {};
    return {*at, p.host().received()[*at].template as<R>()};
  }

  // The push of the text to p's screen in the channel, from `from` on; at -1 (and a failure)
  // when it does not come.
  Arrival<MsgDataUI> awaitShown(Peer& p, const QString& channelUuid, const QString& text,
                                qsizetype from = 0) {
    const qint64 dbid = p.dbid(channelUuid);
    const Arrival<UISendMsgCmd> push = awaitPush<UISendMsgCmd>(
        p,
        [&](const UISendMsgCmd& r) {
          return r.data.channelDbid == dbid &&
                 MsgDataUI::fromMap(r.data.msgMap).msgData.content == kPlain + text;
        },
        from);
    EXPECT_GE(push.at, 0) << p.name << " was never shown \"" << text.toStdString() << '"';
    if (push.at < 0) return {-1, MsgDataUI(MsgData(QString(), MsgType::text, QString()))};
    return {push.at, MsgDataUI::fromMap(push.record.data.msgMap)};
  }

  qsizetype awaitCount(Peer& p, const QString& channelUuid, qint64 count, qsizetype from = 0) {
    const qint64 dbid = p.dbid(channelUuid);
    const qsizetype at = awaitPush<UINewMsgCountCmd>(
                             p,
                             [&](const UINewMsgCountCmd& r) {
                               return r.channelDbid == dbid && r.newMsgCount == count;
                             },
                             from)
                             .at;
    EXPECT_GE(at, 0) << p.name << " never got the unread count " << count;
    return at;
  }

  // Our texts shown in the channel, in arrival order, from `from` on.
  QStringList shownTexts(Peer& p, const QString& channelUuid, qsizetype from = 0) {
    QStringList texts;
    const QList<IsoEnvelope>& got = p.host().received();
    for (qsizetype i = std::max<qsizetype>(from, 0); i < got.size(); ++i) {
      if (!got[i].is<UISendMsgCmd>()) continue;
      const UISendMsgData data = got[i].as<UISendMsgCmd>().data;
      if (data.channelDbid != p.dbid(channelUuid)) continue;
      const QString content = MsgDataUI::fromMap(data.msgMap).msgData.content;
      if (content.startsWith(kPlain)) texts.append(content.mid(kPlain.size()));
    }
    return texts;
  }
  // Unread counts pushed for the channel, in arrival order, from `from` on.
  QList<qint64> counts(Peer& p, const QString& channelUuid, qsizetype from = 0) {
    QList<qint64> out;
    const QList<IsoEnvelope>& got = p.host().received();
    for (qsizetype i = std::max<qsizetype>(from, 0); i < got.size(); ++i) {
      if (got[i].is<UINewMsgCountCmd>() &&
          got[i].as<UINewMsgCountCmd>().channelDbid == p.dbid(channelUuid)) {
        out.append(got[i].as<UINewMsgCountCmd>().newMsgCount);
      }
    }
    return out;
  }

  // Whether a log line holding one of the texts arrived from `from` on (waiting up to `limit`).
  bool logged(Peer& p, const QStringList& anyOf, qsizetype from = 0,
              std::chrono::milliseconds limit = kReplyLimit) {
    return run(p.host().waitFor(
                   [&anyOf](const IsoEnvelope& r) {
                     if (!r.is<BgLogMessage>()) return false;
                     const QString line = r.as<BgLogMessage>().line;
                     return std::any_of(anyOf.begin(), anyOf.end(), [&line](const QString& text) {
                       return line.contains(text);
                     });
                   },
                   limit, from))
        .has_value();
  }

  static SendMsgCmd sendCmd(Peer& from, const QString& channelUuid, const QString& text,
                            qint64 timestampMs) {
    SendMsgCmd cmd;
    cmd.id = from.nextId++;
    cmd.data = SendMsgData::fromObject(from.dbid(channelUuid),
                                       MsgData(kPlain + text, MsgType::text, from.userUuid,
                                               QDateTime::fromMSecsSinceEpoch(timestampMs)));
    return cmd;
  }
  // Sends a text as the composer does; the reply.
  SendMsgResult send(Peer& from, const QString& channelUuid, const QString& text,
                     std::optional<qint64> timestampMs = std::nullopt) {
    const SendMsgCmd cmd =
        sendCmd(from, channelUuid, text, timestampMs.value_or(QDateTime::currentMSecsSinceEpoch()));
    return from.worker.request<SendMsgResult>(cmd, kDeliveryLimit);
  }
  // Sent, stored and handed to a relay at once.
  void sendNow(Peer& from, const QString& channelUuid, const QString& text) {
    const SendMsgResult reply = send(from, channelUuid, text);
    EXPECT_TRUE(reply.success) << text.toStdString();
    EXPECT_TRUE(reply.localSerial) << text.toStdString();
    EXPECT_FALSE(reply.queued) << text.toStdString();
  }

  void view(Peer& p, qint64 channelDbid) {
    ViewChannelCmd cmd;
    cmd.id = p.nextId++;
    cmd.channelDbid = channelDbid;
    cmd.lastSeenDate = QDateTime::currentDateTime();
    EXPECT_TRUE(p.worker.request<ViewChannelResult>(cmd).success);
  }
  void setActive(Peer& p, QSet<qint64> channelDbids) {
    SetActiveViewingChannelsCmd cmd;
    cmd.id = p.nextId++;
    cmd.channelDbids = std::move(channelDbids);
    EXPECT_TRUE(p.worker.request<SetActiveViewingChannelsResult>(cmd).success);
  }

  // What anyone can read of a worker: its log file (written out by the close) and its standard
  // error. Neither holds a message text or a channel uuid.
  void expectNothingReadable(Peer& p) {
    QFile log(p.worker.dataDir() + "/tzm_bg.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << p.name;
    const QString text =
        QString::fromUtf8(log.readAll()) + p.host().stderrLines().join(QLatin1Char('\n'));
    EXPECT_FALSE(text.contains(kPlain.trimmed())) << p.name << " logged a message text";
    for (const QString& uuid : kSeedChannelIds) {
      EXPECT_FALSE(text.contains(uuid)) << p.name << " logged a channel uuid";
    }
  }
};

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
  b.worker.close();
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

}  // namespace
}  // namespace tzm
