// The connection registry over a real main store, the loopback relay and the reconnect
// scheduler: built from the store (a stale priority list repaired and stored once), connecting at
// start, cached outgoing messages handed over once per coming online (counted at the relay), a
// relay stopped and restarted on its port going offline and coming back on the schedule, and the
// sync guard raised once per stream.
#include "tessamir_core/bloc/conn_state.h"

#include <qcoro/qcorotimer.h>

#include "tessamir_core/asyncz/guarded_task.h"
#include "tessamir_core/proc/conn/proc_bg_conn.h"
#include "tessamir_core/stores/my_stowbin_test_support.h"
#include "testing/bloc/relay_state_test_support.h"

namespace tzm::bloctest {
namespace {

using testrelay::RelayMethod;

// Resends what the registry hands over, deleting each record the relay took, as the pipeline's
// retry does; counts the sync guards it was asked to raise.
class RetryingPipeline final : public ProcMsgAbstract {
 public:
  std::shared_ptr<MyStowbin> store;
  ConnState* conn = nullptr;
  QHash<qint64, int> syncGuards;
  std::vector<std::pair<qint64, qint64>> totalCounts;
  int handedOver = 0;
  int delivered = 0;  // resends the relay answered as taken
  int settled = 0;    // resends finished either way

  OneShot<bool> procMsgIn(InMsgData job) override {
    job.completion.set(true);
    return job.completion;
  }
  void procMsgOutRetry(QList<std::shared_ptr<MsgDataOutCache>> records) override {
    handedOver += static_cast<int>(records.size());
    for (const auto& record : records) {
      startGuarded(
          [](RetryingPipeline* self, std::shared_ptr<MsgDataOutCache> r) -> QCoro::Task<> {
            if (co_await self->conn->sendOut(RelayMsgData::fromMsgDataCache(*r))) {
              co_await self->store->deleteMsgOut(r);
              ++self->delivered;
            } else {
              co_await self->store->addMsgOutToQueue(r);
            }
            ++self->settled;
          }(this, record),
          [](std::exception_ptr) { ADD_FAILURE() << "resend failed"; });
    }
  }
  void preActivateSyncGuard(qint64 relayDbid) override { ++syncGuards[relayDbid]; }
  void procMsgOutTotalCount(qint64 relayDbid, qint64 count) override {
    totalCounts.emplace_back(relayDbid, count);
  }
};

class RecordingUi final : public UISendAbstract {
 public:
  std::vector<std::pair<qint64, RelayConnectionStatus>> states;

  QCoro::Task<> sendUI(qint64, MsgDataUI) override { co_return; }
  void sendUISentStatus(qint64, qint64, bool) override {}
  void relayConnectionStateUI(qint64 relayDbid, RelayConnectionStatus status,
                              std::optional<QDateTime>) override {
    states.emplace_back(relayDbid, status);
  }
  void sendUIRelaySyncStart(qint64, qint64) override {}
  void sendUITotalMsgCount(qint64, qint64) override {}
  void sendUIRelaySyncDone(qint64) override {}
  int count(RelayConnectionStatus status) const {
    int n = 0;
    for (const auto& [dbid, s] : states) n += s == status ? 1 : 0;
    return n;
  }
};

class ConnStateTest : public mainstore_test::MainStoreTest {
 protected:
  void SetUp() override {
    port = relay.start();
    ASSERT_NE(port, 0);
    ASSERT_NO_FATAL_FAILURE(start());
  }
  void TearDown() override {
    if (scheduler) {
      scheduler->cancellAll();
      EXPECT_TRUE(waitUntil([&] { return !scheduler->loopRunning(); }));
    }
    if (conn) {
      test::run(conn->closeAllRelays());
      for (const auto& r : conn->relays) {
        if (r->hasRpc()) EXPECT_TRUE(waitUntil([&] { return r->rpc().settled(); }));
      }
    }
  }

  void cache(qint64 channelDbid, const QByteArray& data) {
    test::run(store->storeMsgOut(channelDbid, 0, data, 1'700'000'000'000, 1, "me"));
  }

  testrelay::TestRelay relay;
  int port = 0;
  CapturedLog log;
  std::shared_ptr<ConnState> conn;
  std::shared_ptr<ProcBgConn> scheduler;
};

TEST_F(ConnStateTest, ARestartedRelayComesBackOnTheScheduleAndGetsTheCachedMessagesOnce) {
  auto relayRecord = test::run(store->addRelay(
      std::make_shared<RelayData>(RelayData::blank("home", "127.0.0.1", port, "token-home"))));
  ASSERT_TRUE(relayRecord);
  auto poolRecord = std::make_shared<RelayPoolData>(RelayPoolData::blank("pool"));
  poolRecord->relayDbIdList = {relayRecord->dbid};
  poolRecord->relayModeData = std::make_shared<RelayPoolModeData>();
  poolRecord->relayModeData->relayDbIdPriorityList = QList<qint64>{99, relayRecord->dbid};
  poolRecord = test::run(store->addRelayPool(poolRecord));
  ASSERT_TRUE(poolRecord);
  auto channelRecord = newChannel("chat");
  channelRecord->relayPoolDbid = poolRecord->dbid;
  channelRecord = test::run(store->addChannel(channelRecord));
  ASSERT_TRUE(channelRecord);
  const qint64 channelDbid = channelRecord->dbid;
  cache(channelDbid, "cached-1");
  cache(channelDbid, "cached-2");

  conn = test::run(ConnState::initFromStorage(store));
  ASSERT_EQ(conn->relays.size(), 1);
  EXPECT_EQ(conn->relays[0]->relayData, store->relayDataMap->value(relayRecord->dbid))
      << "the store's live record";
  EXPECT_EQ(*poolRecord->relayModeData->relayDbIdPriorityList, QList<qint64>{relayRecord->dbid});
  EXPECT_EQ(log.count("[CS ] repaired relay priority list for pool: pool"), 1);
  EXPECT_EQ(conn->channelStateMap.value(channelDbid)->relayPoolState(), conn->relayPools[0]);
  EXPECT_EQ(conn->toString(), "ConnState{ relays: 1, channels: 1 }");

  auto pipeline = std::make_shared<RetryingPipeline>();
  pipeline->store = store;
  pipeline->conn = conn.get();
  std::vector<std::chrono::milliseconds> sleeps;
  scheduler = ProcBgConn::create(
      conn.get(),
      [&](std::chrono::milliseconds length) -> QCoro::Task<> {
        sleeps.push_back(length);
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));  // a tick in milliseconds
      },
      [](int) { return 0; });
  RecordingUi ui;
  conn->init2(scheduler, pipeline, &ui);

  const auto home = conn->relays[0];
  ASSERT_TRUE(waitUntil([&] { return relay.core().callCount(RelayMethod::SendMessage) == 2; }));
  EXPECT_EQ(pipeline->handedOver, 2);
  EXPECT_EQ(ui.count(RelayConnectionStatus::connected), 1);
  EXPECT_TRUE(conn->relayPools[0]->isConnected);
  EXPECT_EQ(conn->getRouteRelayDbidsForChannel(channelDbid), QSet<qint64>{home->dbid()});
  // Stopping the relay before its answers arrive would leave a taken message unanswered, and
  // the client rightly caches it again.
  ASSERT_TRUE(waitUntil([&] { return pipeline->settled == 2; }));
  EXPECT_EQ(pipeline->delivered, 2);
  EXPECT_TRUE(store->msgOutDataMap->value(channelDbid).isEmpty());
  EXPECT_TRUE(home->relayData->lastConnected.has_value());

  // The relay goes away: one offline change for the loss, however often the client reports it.
  const qint64 firstEpoch = home->connectionEpoch();
  relay.stop();
  // Pushed after the scheduler took the relay, whose attempt is under way by then.
  ASSERT_TRUE(waitUntil([&] {
    return log.count(LogLevel::warning, "[CS ] relay offline home") == 1 && ui.states.size() == 2;
  }));
  EXPECT_NE(ui.states.back().second, RelayConnectionStatus::connected);
  EXPECT_FALSE(conn->relayPools[0]->isConnected);
  EXPECT_FALSE(test::run(conn->sendOut(RelayMsgData(channelDbid, "x", 0, -1, 1, "me"))));
  cache(channelDbid, "cached-3");
  ASSERT_TRUE(waitUntil([&] { return sleeps.size() >= 2; })) << "retrying on the schedule";

  ASSERT_EQ(relay.start(port), port);
  ASSERT_TRUE(waitUntil([&] { return ui.count(RelayConnectionStatus::connected) == 2; }));
  ASSERT_TRUE(waitUntil([&] { return pipeline->settled == 3; }));
  EXPECT_EQ(relay.core().callCount(RelayMethod::SendMessage), 3);
  EXPECT_EQ(pipeline->handedOver, 3) << "each cached message handed over once";
  EXPECT_EQ(pipeline->delivered, 3);
  EXPECT_EQ(log.count(LogLevel::warning, "[CS ] relay offline home"), 1);
  EXPECT_EQ(home->connectionEpoch(), firstEpoch + 1);
  for (auto length : sleeps) {
    EXPECT_GE(length, std::chrono::seconds(7));
    EXPECT_LE(length, std::chrono::seconds(10));
  }

  // The sync guard belongs to a stream: found connected again, the relay is not put back into
  // its sync.
  EXPECT_EQ(pipeline->syncGuards.value(home->dbid()), 2);
  test::run(conn->procRelayOnline(home));
  EXPECT_EQ(pipeline->syncGuards.value(home->dbid()), 2);

  // A cached message the pipeline deferred while the relay synced goes out when the sync is
  // done, not at the relay's next coming online.
  const int sent = relay.core().callCount(RelayMethod::SendMessage);
  cache(channelDbid, "deferred");
  test::run(conn->procRelaySyncDone(home->dbid()));
  ASSERT_TRUE(waitUntil([&] { return pipeline->settled == 4; }));
  EXPECT_EQ(relay.core().callCount(RelayMethod::SendMessage), sent + 1);
  EXPECT_EQ(pipeline->delivered, 4);
  EXPECT_TRUE(store->msgOutDataMap->value(channelDbid).isEmpty());
}

TEST_F(ConnStateTest, AChannelWithoutAPoolOrARelayWithoutChannelsFailsQuietly) {
  auto channelRecord = newChannel("lonely");
  channelRecord->relayPoolDbid = 77;
  channelRecord = test::run(store->addChannel(channelRecord));
  ASSERT_TRUE(channelRecord);
  auto relayRecord = test::run(store->addRelay(
      std::make_shared<RelayData>(RelayData::blank("idle", "127.0.0.1", port, "token-idle"))));
  conn = test::run(ConnState::initFromStorage(store));
  const auto channel = conn->channelStateMap.value(channelRecord->dbid);
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->relayPoolState(), nullptr);
  EXPECT_EQ(channel->toString(), "ChannelState{ name: lonely, isConnected: null }");
  log.clear();
  EXPECT_FALSE(test::run(conn->sendOut(RelayMsgData(channelRecord->dbid, "x", 0, -1, 1, "me"))));
  EXPECT_TRUE(log.lines().empty()) << "no log line";
  EXPECT_TRUE(conn->getRouteRelayDbidsForChannel(channelRecord->dbid).isEmpty());
  EXPECT_FALSE(test::run(conn->sendOut(RelayMsgData(12345, "x", 0, -1, 1, "me"))));
  EXPECT_EQ(log.count(LogLevel::fatal, "[CS ] FATAL: send() channel not found for dbid: 12345"), 1);
  const auto missing = test::failureAs<RelayPoolError>(
      conn->getAttachmentChunks(channelRecord->dbid, "u_1", {}, {}, relayRecord->dbid, {10, 1}));
  ASSERT_TRUE(missing.has_value());
  EXPECT_STREQ(missing->what(), "Relay pool not connected");

  conn->addChannel(channel);
  EXPECT_EQ(conn->channels.size(), 1);
  EXPECT_EQ(log.count(LogLevel::warning, "[CS ] addChannel() channel already exists: lonely"), 1);

  // One live record: changed through the registry and stored, it is what the next start reads.
  EXPECT_EQ(channel->channelData, store->channelDataMap->value(channelRecord->dbid));
  channel->channelData->name = "renamed";
  EXPECT_TRUE(test::run(store->storeChannel(channel->channelData)));
  conn.reset();
  ASSERT_NO_FATAL_FAILURE(restart());
  EXPECT_EQ(store->channelDataMap->value(channelRecord->dbid)->name, "renamed");
}

}  // namespace
}  // namespace tzm::bloctest
