// A real worker process on a data directory seeded with two loopback relays and three channels:
// the start-up wiring seen through its log lines and pushes, the start-up snapshots, a suspend
// followed by a new start, and queued outgoing messages kept across a suspend while the relays
// are away.
#include <QDirIterator>
#include <QSet>

#include "platform/user_data_protection.h"
#include "stowbin/stowbin.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/bloc/relay_state_ui.h"
#include "tessamir_core/stores/my_stowbin.h"
#include "testing/worker/bg_worker_test_support.h"

namespace tzm {
namespace {

using test::kReplyLimit;
using test::run;

class WorkerStartupTest : public test::SeededWorkerTest {
 protected:
  // The worker's store, opened in this process while no worker runs.
  template <class Use>
  void withStore(Use use) {
    UserDataProtection protection({.keyFileFolder = keyFolder(), .useKeyring = false});
    stowbin::StowbinImpl db;
    const std::shared_ptr<MyStowbin> store =
        run(MyStowbin::init1(dataDir(), {.database = &db, .protection = &protection}));
    run(store->init2());
    use(*store);
    run(store->closeAllBoxes());
  }

  int relaySends() {
    return relay1.core().callCount(testrelay::RelayMethod::SendMessage) +
           relay2.core().callCount(testrelay::RelayMethod::SendMessage);
  }

  // "dbid name uuid" of every channel, sorted.
  static QStringList channelKeys(const IsoInitResult& init) {
    QStringList keys;
    for (const QVariantMap& map : init.channelList()) {
      const ChannelStateUI c = ChannelStateUI::fromMap(map);
      keys.append(QString::number(c.dbid) + " " + c.name() + " " + c.uuid);
    }
    keys.sort();
    return keys;
  }
};

TEST_F(WorkerStartupTest, ASeededStartWiresInOrderAndSendsTheRealChannelsAndRelays) {
  const IsoInitResult init = startAndInit();
  ASSERT_TRUE(run(host.waitFor(isType<IsoRelayState>, kReplyLimit)));

  // The start-up order: the wiring is done before the first snapshot leaves.
  const qsizetype begin = logIndex("[AABG] _initialize()");
  const qsizetype done = logIndex("[AABG] _initialize() DONE");
  ASSERT_GE(begin, 0);
  ASSERT_GT(done, begin);
  EXPECT_GT(indexOf("IsoInitResult"), done);
  EXPECT_GT(indexOf("IsoRelayState"), indexOf("IsoInitResult"));

  // The seeded channels, each with its pool.
  EXPECT_TRUE(init.isFirstRun);
  ASSERT_EQ(init.channelList().size(), 3);
  QSet<QString> uuids;
  qint64 poolDbid = -1;
  for (const QVariantMap& map : init.channelList()) {
    const ChannelStateUI channel = ChannelStateUI::fromMap(map);
    uuids.insert(channel.uuid);
    ASSERT_TRUE(channel.relayPoolUI);
    EXPECT_EQ(channel.relayPoolUI->relayPoolData->dbid, channel.relayPoolID);
    poolDbid = channel.relayPoolID;
  }
  EXPECT_EQ(uuids, (QSet<QString>{"a00000000000000000000001", "b00000000000000000000002",
                                  "c00000000000000000000003"}));

  // The relays' own records and states, the pool, and each channel's pool connection.
  const IsoRelayState state = host.received()[indexOf("IsoRelayState")].as<IsoRelayState>();
  ASSERT_EQ(state.relays.size(), 2);
  QSet<qint64> ports;
  for (const QVariantMap& map : state.relays) {
    const RelayStateUI r = RelayStateUI::fromMap(map);
    ports.insert(r.relayData->port);
    EXPECT_NE(r.connState, RelayConnectionStatus::not_active) << r.toString().toStdString();
  }
  EXPECT_EQ(ports, (QSet<qint64>{port1, port2}));
  ASSERT_EQ(state.relayPools.size(), 1);
  EXPECT_EQ(RelayPoolUI::fromMap(state.relayPools[0]).relayPoolData->dbid, poolDbid);
  EXPECT_EQ(state.channelPoolConnected.size(), 3);

  // Connecting started at start-up without a command: both relays come online.
  QSet<qint64> online;
  qsizetype from = 0;
  while (online.size() < 2) {
    const auto at = run(host.waitFor(
        [](const IsoEnvelope& r) {
          return r.is<RelayConnectionStateResult>() &&
                 r.as<RelayConnectionStateResult>().state == RelayConnectionStatus::connected;
        },
        kReplyLimit, from));
    ASSERT_TRUE(at) << "relays online: " << online.size();
    const auto result = host.received()[*at].as<RelayConnectionStateResult>();
    online.insert(result.relayDbid);
    EXPECT_EQ(result.relayPoolConnected.value(poolDbid), true);
    from = *at + 1;
  }
}

TEST_F(WorkerStartupTest, ASuspendedWorkerStartsAgainWithEverythingItHad) {
  const IsoInitResult first = startAndInit();
  ASSERT_EQ(first.channelList().size(), 3);
  close();
  ASSERT_FALSE(HasFailure());

  // The same records, not a second import of the seed.
  const IsoInitResult second = startAndInit();
  EXPECT_EQ(channelKeys(second), channelKeys(first));
  ASSERT_TRUE(run(host.waitFor(isType<IsoRelayState>, kReplyLimit)));
  EXPECT_EQ(host.received()[indexOf("IsoRelayState")].as<IsoRelayState>().relays.size(), 2);
}

TEST_F(WorkerStartupTest, QueuedOutgoingMessagesOutliveASuspendAndGoOutOnceTheRelaysAreBack) {
  const IsoInitResult init = startAndInit();
  ASSERT_EQ(init.channelList().size(), 3);
  const qint64 one = ChannelStateUI::fromMap(init.channelList()[0]).dbid;
  const qint64 two = ChannelStateUI::fromMap(init.channelList()[1]).dbid;
  close();
  ASSERT_FALSE(HasFailure());
  relay1.stop();
  relay2.stop();

  // Three messages wait in the outgoing cache, as a send while offline leaves them.
  using Queued = QMap<qint64, QList<std::pair<qint64, QByteArray>>>;  // channel -> (ts, data)
  const Queued queued = {{one, {{1'700'000'000'001, "first"}, {1'700'000'000'002, "second"}}},
                         {two, {{1'700'000'000'003, "third"}}}};
  withStore([&](MyStowbin& store) {
    for (auto it = queued.cbegin(); it != queued.cend(); ++it) {
      for (const auto& [ts, data] : it.value()) {
        run(store.storeMsgOut(it.key(), 0, data, ts, 1, QStringLiteral("me")));
      }
    }
  });
  const auto cachedNow = [&] {
    Queued now;
    withStore([&](MyStowbin& store) {
      for (auto it = store.msgOutDataMap->cbegin(); it != store.msgOutDataMap->cend(); ++it) {
        for (const auto& record : it.value()) {
          now[it.key()].append({record->timestamp, record->data});
        }
      }
    });
    return now;
  };

  // A worker whose relays are away holds them through its suspend.
  startAndInit();
  ASSERT_TRUE(run(host.waitFor(isType<RelayConnectionStateResult>, kReplyLimit)));
  close();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(cachedNow(), queued);
  EXPECT_EQ(relaySends(), 0);

  // Back online: each goes out once, is reported sent and leaves the cache.
  ASSERT_EQ(relay1.start(port1), port1);
  ASSERT_EQ(relay2.start(port2), port2);
  startAndInit();
  QSet<qint64> sent;
  qsizetype from = 0;
  while (sent.size() < 3) {
    const auto at = run(host.waitFor(isType<UISentStatusCmd>, kReplyLimit, from));
    ASSERT_TRUE(at) << "sent: " << sent.size();
    const auto status = host.received()[*at].as<UISentStatusCmd>();
    EXPECT_TRUE(status.success);
    sent.insert(status.messageId);
    from = *at + 1;
  }
  EXPECT_EQ(sent, (QSet<qint64>{1'700'000'000'001, 1'700'000'000'002, 1'700'000'000'003}));
  close();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(relaySends(), 3);
  const Queued left = cachedNow();
  EXPECT_TRUE(std::all_of(left.cbegin(), left.cend(), [](const auto& l) { return l.isEmpty(); }));
}

TEST_F(WorkerStartupTest, AResetLeavesNoFileOfOursAndTheNextStartIsANewInstall) {
  const IsoInitResult first = startAndInit();
  ASSERT_EQ(first.channelList().size(), 3);
  ResetAppCmd reset;
  reset.id = 11;
  const auto reply = run(host.request(IsoEnvelope::of(reset), kReplyLimit));
  ASSERT_TRUE(reply);
  ASSERT_TRUE(reply->is<ResetAppResult>()) << reply->toString().toStdString();
  EXPECT_TRUE(reply->as<ResetAppResult>().success);
  run(host.stop());

  // Only the deployment's seed file is left.
  QStringList left;
  QDirIterator it(dataDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) left.append(QDir(dataDir()).relativeFilePath(it.next()));
  EXPECT_EQ(left, QStringList{SeedConfig::kFileName});

  const IsoInitResult second = startAndInit();
  EXPECT_TRUE(second.isFirstRun);
  EXPECT_EQ(second.channelList().size(), 3);
}

}  // namespace
}  // namespace tzm
