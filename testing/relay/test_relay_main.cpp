// The test relay as a program, for development and for tests that want it in a child process.
// Prints "test relay listening on 127.0.0.1:<port>" once it serves; stops on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tessamir_core/relay/grpc_lifetime.h"
#include "testing/relay/test_relay.h"

namespace {

void usage() {
  std::fprintf(
      stderr,
      "usage: test_relay [--port N] [--no-token] [--access-token TOKEN] [--flood COUNT PAYLOAD]\n"
      "  --port N                listen on 127.0.0.1:N (default 0: a free port)\n"
      "  --no-token              issue empty tokens and check no \"tzm-relay-token\"\n"
      "  --access-token TOKEN    registration and knock-knock need TOKEN (default: none)\n"
      "  --flood COUNT PAYLOAD   the first message stream to open also gets COUNT\n"
      "                          messages of PAYLOAD bytes (from user 999 to channel 1)\n");
}

}  // namespace

int main(int argc, char** argv) {
  tzm::testrelay::TestRelayOptions options;
  int port = 0;
  tzm::testrelay::RelayFaults::Flood flood{.fromUserId = 999, .toChanId = 1};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      char* end = nullptr;
      long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 0 || value > 65535) {
        usage();
        return 2;
      }
      port = static_cast<int>(value);
    } else if (std::strcmp(argv[i], "--no-token") == 0) {
      options.issueTokens = false;
    } else if (std::strcmp(argv[i], "--access-token") == 0 && i + 1 < argc) {
      options.accessToken = argv[++i];
      if (options.accessToken.empty()) {
        usage();
        return 2;
      }
    } else if (std::strcmp(argv[i], "--flood") == 0 && i + 2 < argc) {
      flood.count = std::atoi(argv[++i]);
      flood.payloadBytes = std::atoi(argv[++i]);
      if (flood.count <= 0 || flood.payloadBytes <= 0) {
        usage();
        return 2;
      }
    } else {
      usage();
      return 2;
    }
  }

  // Block the stop signals before gRPC starts its threads, so that only sigwait sees them. A
  // shell starts background jobs with SIGINT ignored, and an ignored signal never gets to sigwait.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // The server and its queues go before gRPC ends, and gRPC ends before main returns.
  tzm::GrpcLifetime grpc;
  tzm::testrelay::programHoldsGrpc();
  {
    tzm::testrelay::TestRelay relay(options);
    if (flood.count > 0) relay.faults().flood(flood);
    if (relay.start(port) == 0) {
      std::fprintf(stderr, "test relay: cannot listen on 127.0.0.1:%d\n", port);
      return 1;
    }
    std::printf("test relay listening on %s\n", relay.address().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    relay.stop();
  }
  if (!grpc.shutDown()) {
    std::fprintf(stderr, "test relay: gRPC still ran at the end\n");
    return 1;
  }
  return 0;
}
