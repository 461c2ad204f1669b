// Two worker processes, each on its own data directory seeded with the same two loopback relays
// and support channels, each with its own user, driven through their command ports as the UI
// would. The fixture starts them, waits for their pushes and log lines and sends texts.
#pragma once

#include <gmock/gmock.h>
#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <optional>

#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/bloc/relay_state_ui.h"
#include "tessamir_core/view_models/msg_data_ui.h"
#include "testing/worker/bg_worker_test_support.h"

// GoogleTest shows texts as text.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace tzm::test {

using namespace std::chrono_literals;
using testrelay::RelayMethod;

// A delivery may wait for a reconnect (a 7 to 10 s tick) and for sanitized cipher work.
inline constexpr auto kDeliveryLimit = 60s;

inline const QString& lobby() {
  return kSeedChannelIds[0];
}
inline const QString& bugs() {
  return kSeedChannelIds[1];
}

// Every text the test sends starts with this, so a scan can tell plaintext anywhere.
inline const QString kPlain = QStringLiteral("tzmplain ");

// One worker and what its start told about it.
struct Peer {
  Peer(const QString& root, const char* name) : worker(root), name(name) {}

  SeededWorker worker;
  const char* name;
  QString userUuid;
  QHash<QString, qint64> channelDbid;      // by channel uuid
  QHash<int, qint64> relayDbid;            // by port
  QHash<int, QString> relayUser;           // by port: the id the worker registers there with
  QHash<QString, QVariantMap> channelMap;  // by channel uuid: ChannelStateUI maps at the start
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

class TwoWorkersFixture : public ::testing::Test {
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
      p.channelMap.insert(channel.uuid, map);
    }
    ASSERT_EQ(p.channelDbid.size(), kSeedChannelIds.size());
    const auto state = run(p.host().waitFor(isType<IsoRelayState>, kReplyLimit));
    ASSERT_TRUE(state);
    for (const QVariantMap& map : p.host().received()[*state].as<IsoRelayState>().relays) {
      const RelayStateUI relay = RelayStateUI::fromMap(map);
      p.relayDbid.insert(static_cast<int>(relay.relayData->port), relay.relayData->dbid);
      p.relayUser.insert(static_cast<int>(relay.relayData->port), relay.relayData->userCUID);
    }
    ASSERT_EQ(p.relayDbid.size(), 2);
    for (const qint64 relay : p.relayDbid) {
      ASSERT_TRUE(awaitPush<UIRelaySyncDoneCmd>(
                      p, [relay](const UIRelaySyncDoneCmd& r) { return r.relayDbid == relay; })
                      .at >= 0)
          << p.name << " relay " << relay << " never finished its sync";
    }
  }

  // Closes the worker and waits until both relays have seen its stream end. The relays release
  // a message they hand on live without waiting for an acknowledgement, so one sent while a relay
  // still holds the closed worker's stream is gone; "away" means the relays know it. Polled on
  // the loop: the other worker runs on meanwhile, and its output must be read.
  void away(Peer& p) {
    p.worker.close();
    for (auto [relay, port] : {std::pair{&relay1, port1}, std::pair{&relay2, port2}}) {
      const auto user = relay->core().userId(p.relayUser.value(port).toStdString());
      if (!user) continue;
      ASSERT_TRUE(eventually([relay, user] { return !relay->core().hasStream(*user); }))
          << p.name << " still streams from relay " << port;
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

}  // namespace tzm::test
