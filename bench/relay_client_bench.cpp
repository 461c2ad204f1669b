// Relay client throughput and latency: one client sends 1 KiB messages to a channel through the
// loopback test relay, another receives them on its message stream. Latency runs from the
// sendMessage call to the message's arrival on the receiver's thread. Run a Release build by hand.
//
//   relay_client_bench [--messages=N] [--window=W] [--rate=R]
//
// Three runs: one message at a time (latency alone); W sends in flight at once (the most the
// pair moves, with the latency of that saturated load); and sends paced at R messages per second
// (the latency at that offered load).

#include <qcoro/qcorotimer.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tessamir_core/relay/grpc_lifetime.h"
#include "tessamir_core/relay/grpc_service.h"
#include "testing/relay/test_relay.h"

namespace {

using namespace tzm;
using Clock = std::chrono::steady_clock;

constexpr int kPayloadBytes = 1024;

class BenchOwner final : public GrpcServiceOwner {
 public:
  BenchOwner(const QString& name, int port, const QString& channelUuid) {
    relay = RelayData::blank(name, QStringLiteral("127.0.0.1"), port, QStringLiteral("token"));
    relay.userCUID = QStringLiteral("bench-") + name;
    ChannelData::BlankArgs args;
    args.name = QStringLiteral("bench");
    args.uuid = channelUuid;
    channels = {ChannelData::blank(args)};
  }
  const RelayData& relayData() const override { return relay; }
  qint64 relayUserID() const override { return userId; }
  QList<ChannelData> channelDataList() const override { return channels; }
  QString authChannelUuid() const override { return channels.front().uuid; }

  RelayData relay;
  qint64 userId = -1;
  QList<ChannelData> channels;
};

bool spinUntil(const std::function<bool()>& done, int limitMs = 120'000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

struct Run {
  std::vector<Clock::time_point> sentAt;
  std::vector<Clock::time_point> arrivedAt;
  int arrived = 0;
  int failures = 0;
  int next = 0;
  int answered = 0;
};

// The run whose arrivals the receiver records.
Run* g_run = nullptr;

// With a rate, message i goes no earlier than start + i / rate.
QCoro::Task<> sender(GrpcService* rpc, Run* run, RelayMsgData templ, int count, double rate,
                     Clock::time_point start) {
  while (run->next < count) {
    const int i = run->next++;
    if (rate > 0) {
      const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(i / rate));
      if (due > Clock::now()) co_await QCoro::sleepUntil(due);
    }
    RelayMsgData msg = templ;
    msg.senderCounter = i;
    run->sentAt[static_cast<std::size_t>(i)] = Clock::now();
    if (co_await rpc->sendMessage(std::move(msg))) ++run->failures;
    ++run->answered;
  }
}

// Sends `count` messages with up to `window` in flight, paced at `rate` per second when above
// 0; gives false when they did not all arrive.
bool runOnce(GrpcService& rpc, const RelayMsgData& templ, int count, int window, Run& run,
             double rate = 0) {
  run.sentAt.assign(static_cast<std::size_t>(count), {});
  run.arrivedAt.assign(static_cast<std::size_t>(count), {});
  g_run = &run;
  const auto start = Clock::now();
  for (int w = 0; w < window; ++w) sender(&rpc, &run, templ, count, rate, start);
  return spinUntil([&] { return run.arrived == count && run.answered == count; });
}

void report(const char* name, const Run& run, double seconds, int count) {
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    ms.push_back(
        std::chrono::duration<double, std::milli>(run.arrivedAt[static_cast<std::size_t>(i)] -
                                                  run.sentAt[static_cast<std::size_t>(i)])
            .count());
  }
  std::printf("%-22s %8d msgs  %10.0f msgs/s  p50 %7.3f ms  p99 %7.3f ms  failures %d\n", name,
              count, count / seconds, percentile(ms, 0.50), percentile(ms, 0.99), run.failures);
}

int intArg(int argc, char** argv, const char* name, int fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
      return std::atoi(argv[i] + prefix.size());
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  // Ends gRPC after every relay and client below is gone, before main returns.
  tzm::GrpcLifetime grpc;
  tzm::testrelay::programHoldsGrpc();
  QCoreApplication app(argc, argv);
  const int messages = intArg(argc, argv, "messages", 50'000);
  const int window = intArg(argc, argv, "window", 64);
  const int rate = intArg(argc, argv, "rate", 10'000);

  testrelay::TestRelay relay;
  const int port = relay.start();
  if (port == 0) {
    std::fprintf(stderr, "relay did not start\n");
    return 1;
  }
  const QString channel = QStringLiteral("bench-channel-uuid");
  BenchOwner senderOwner("sender", port, channel);
  BenchOwner receiverOwner("receiver", port, channel);
  GrpcService senderRpc(senderOwner);
  GrpcService receiverRpc(receiverOwner);

  RegisterOutcome a = QCoro::waitFor(senderRpc.registerClient());
  RegisterOutcome b = QCoro::waitFor(receiverRpc.registerClient());
  if (!a.response || !b.response) {
    std::fprintf(stderr, "registration failed\n");
    return 1;
  }
  senderOwner.userId = a.response->relayclientid();
  receiverOwner.userId = b.response->relayclientid();
  bool synced = false;
  receiverRpc.createMessageStream(
      [] {}, [&](qint64 count) { synced = synced || count == 0; }, [](const QString&) {},
      [](const messaging::Message& m) {
        if (g_run != nullptr && m.sendercounter() < g_run->arrivedAt.size()) {
          g_run->arrivedAt[m.sendercounter()] = Clock::now();
          ++g_run->arrived;
        }
        return OneShot<bool>::ready(true);
      });
  if (!spinUntil([&] { return synced; })) {
    std::fprintf(stderr, "stream did not open\n");
    return 1;
  }

  QByteArray payload(kPayloadBytes, '\0');
  std::mt19937 random(7);
  for (char& c : payload) c = static_cast<char>(random());
  RelayMsgData templ(1, payload, 0, -1, 0, QStringLiteral("bench-member"));
  templ.setRelayUserId(senderOwner.userId);
  templ.setRelayChanId(a.response->channels(0));

  std::printf("relay client, 1 KiB messages through the loopback relay (window %d, rate %d/s)\n",
              window, rate);
  {
    Run warm;
    runOnce(senderRpc, templ, 2'000, window, warm);
  }
  {
    const int count = std::min(messages, 5'000);
    Run run;
    const auto start = Clock::now();
    if (!runOnce(senderRpc, templ, count, 1, run)) return 1;
    report("one at a time", run, std::chrono::duration<double>(Clock::now() - start).count(),
           count);
  }
  {
    Run run;
    const auto start = Clock::now();
    if (!runOnce(senderRpc, templ, messages, window, run)) return 1;
    report("windowed", run, std::chrono::duration<double>(Clock::now() - start).count(), messages);
  }
  {
    Run run;
    const auto start = Clock::now();
    if (!runOnce(senderRpc, templ, messages, window, run, rate)) return 1;
    report("paced", run, std::chrono::duration<double>(Clock::now() - start).count(), messages);
  }
  g_run = nullptr;

  QCoro::waitFor(senderRpc.close());
  QCoro::waitFor(receiverRpc.close());
  spinUntil([&] { return senderRpc.settled() && receiverRpc.settled(); }, 10'000);
  return 0;
}
