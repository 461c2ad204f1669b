// Relay client throughput and latency: one client sends 1 KiB messages to a channel through the
// loopback test relay, another receives them on its message stream. Latency runs from the
// sendMessage call to the message's arrival on the receiver's thread. Run a Release build by hand.
//
//   relay_client_bench [--messages=N] [--window=W] [--rate=R]
//
// Three runs: one message at a time (latency alone); W sends in flight at once (the most the
// pair moves, with the latency of that saturated load); and sends paced at R messages per second
// (the latency at that offered load).

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "relay_pair.h"
#include "tessamir_core/relay/grpc_lifetime.h"
#include "testing/relay/test_relay.h"

namespace {

using namespace tzm;
using bench::RelayPair;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

void report(const char* name, const RelayPair::Run& run, int count) {
  const std::vector<double> ms = run.latenciesMs();
  std::printf("%-22s %8d msgs  %10.0f msgs/s  p50 %7.3f ms  p99 %7.3f ms  failures %d\n", name,
              count, count / run.seconds, percentile(ms, 0.50), percentile(ms, 0.99),
              run.failures);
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
  RelayPair pair(port);
  if (!pair.open()) {
    std::fprintf(stderr, "registration or the stream failed\n");
    return 1;
  }

  std::printf("relay client, 1 KiB messages through the loopback relay (window %d, rate %d/s)\n",
              window, rate);
  {
    RelayPair::Run warm;
    pair.run(2'000, window, warm);
  }
  {
    const int count = std::min(messages, 5'000);
    RelayPair::Run run;
    if (!pair.run(count, 1, run)) return 1;
    report("one at a time", run, count);
  }
  {
    RelayPair::Run run;
    if (!pair.run(messages, window, run)) return 1;
    report("windowed", run, messages);
  }
  {
    RelayPair::Run run;
    if (!pair.run(messages, window, run, rate)) return 1;
    report("paced", run, messages);
  }
  return 0;
}
