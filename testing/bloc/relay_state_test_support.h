// Relay states against the loopback test relay, with a fake pipeline and a fake registry that
// note what reaches them.
#pragma once

#include <gmock/gmock.h>

#include <memory>
#include <vector>

#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/bloc/proc_conn_state_abstract.h"
#include "tessamir_core/bloc/proc_msg_abstract.h"
#include "tessamir_core/bloc/relay_pool_state.h"
#include "tessamir_core/bloc/relay_state.h"
#include "testing/relay_client/grpc_service_test_support.h"

namespace tzm::bloctest {

using relaytest::CapturedLog;
using relaytest::waitUntil;
using namespace std::chrono_literals;

// Takes every incoming job; by default a job counts as stored at once, with holdCompletions the
// test settles it through the job's completion.
class FakePipeline final : public ProcMsgAbstract {
 public:
  std::vector<InMsgData> jobs;
  std::vector<std::pair<qint64, qint64>> totalCounts;  // relay dbid, count
  bool holdCompletions = false;

  OneShot<bool> procMsgIn(InMsgData job) override {
    jobs.push_back(job);
    if (!holdCompletions) job.completion.set(true);
    return job.completion;
  }
  void procMsgOutRetry(QList<std::shared_ptr<MsgDataOutCache>>) override {}
  void preActivateSyncGuard(qint64) override {}
  void procMsgOutTotalCount(qint64 relayDbid, qint64 count) override {
    totalCounts.emplace_back(relayDbid, count);
  }
};

// Notes each relay outcome; recounts the pools it is given, as the registry does.
class FakeConnState final : public ProcConnStateAbstract {
 public:
  std::vector<std::shared_ptr<RelayState>> online, offline, errors;
  std::vector<bool> offlineReconnect;
  std::vector<qint64> fcmRefreshes;
  QList<std::shared_ptr<RelayPoolState>> pools;

  QCoro::Task<> procRelayOnline(std::shared_ptr<RelayState> relay) override {
    online.push_back(relay);
    recount();
    co_return;
  }
  QCoro::Task<> procRelayOffline(std::shared_ptr<RelayState> relay, bool reconnect) override {
    offline.push_back(relay);
    offlineReconnect.push_back(reconnect);
    recount();
    co_return;
  }
  void procRelayError(std::shared_ptr<RelayState> relay) override {
    errors.push_back(relay);
    recount();
  }
  void requestFcmTokenRefresh(qint64 relayDbid) override { fcmRefreshes.push_back(relayDbid); }

 private:
  void recount() {
    for (const auto& pool : pools) pool->updateRelayPoolStatus();
  }
};

inline std::shared_ptr<ChannelState> channelState(qint64 dbid, const QString& uuid,
                                                  qint64 poolDbid = 1) {
  auto record = std::make_shared<ChannelData>(relaytest::makeChannel(uuid));
  record->dbid = dbid;
  record->relayPoolDbid = poolDbid;
  return std::make_shared<ChannelState>(record);
}

inline std::shared_ptr<RelayData> relayRecord(qint64 dbid, const QString& name, int port) {
  auto record = std::make_shared<RelayData>(
      RelayData::blank(name, QStringLiteral("127.0.0.1"), port, QStringLiteral("access-") + name));
  record->dbid = dbid;
  record->userCUID = QStringLiteral("user-") + name;
  return record;
}

// A relay state on the loopback relay carrying `channels`.
inline std::shared_ptr<RelayState> relayOn(testrelay::TestRelay& relay, qint64 dbid,
                                           const QString& name,
                                           const QList<std::shared_ptr<ChannelState>>& channels,
                                           GrpcServiceTimings timings = {}) {
  auto state = RelayState::create(relayRecord(dbid, name, relay.port()), timings);
  for (const auto& channel : channels) {
    state->channelsByUuid.insert(channel->channelData->uuid, channel);
    state->channelsByDbid.insert(channel->channelData->dbid, channel);
  }
  return state;
}

// Disconnects and waits until the client has settled, so the state can go.
inline void shutDown(const std::shared_ptr<RelayState>& relay) {
  test::run(relay->disconnect());
  if (relay->hasRpc()) EXPECT_TRUE(waitUntil([&] { return relay->rpc().settled(); }));
}

}  // namespace tzm::bloctest
