#include "tessamir_core/proc/worker/bg_worker_main.h"

#include <QCoreApplication>
#include <QStringList>
#include <csignal>
#include <cstring>
#include <optional>

#include "tessamir_core/proc/port/bg_worker_args.h"
#include "tessamir_core/proc/worker/proc_bg_iso.h"
#include "tessamir_core/relay/grpc_lifetime.h"
#include "tessamir_core/share/share_pkg.h"
#include "tessamir_core/utilz/zlog.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tzm {

namespace {

// Cipher buffers of a MiB or more come and go on every round trip: with glibc's defaults each
// is mapped and unmapped again and page-faults on every use. Keep them in the heap instead
// (measured with the cipher chain benchmark's --malloc-tuned). One arena for every thread:
// gRPC's threads allocate the chunks of a download and this thread frees them, so with an
// arena per thread each keeps its own chunk-sized holes and a 50 MiB download held 2-3x the
// memory (attachment transfer benchmark); big blocks are few, so the shared lock costs nothing
// measurable, and small ones stay in each thread's cache.
void tuneAllocator() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace

bool isBgWorkerCommandLine(int argc, char** argv) {
  return argc > 1 && std::strcmp(argv[1], BgWorkerArgs::kWorkerArgument) == 0;
}

int runBgWorker(int argc, char** argv) {
  tuneAllocator();
#ifndef _WIN32
  // A UI context that went away shows as a failed write, not as a signal that ends the worker.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  StdioPort port = StdioPort::takeOverStdio();
  // Made before and ended after every relay client of the worker (see grpc_lifetime.h).
  GrpcLifetime grpc;
  QCoreApplication app(argc, argv);
  const std::optional<BgWorkerArgs> args = BgWorkerArgs::parse(app.arguments().mid(1));
  if (!args) return 64;  // not started as the worker

  CreateIsoParamsCmd params;
  params.sendPort = port.sendPort();
  params.dataDir = args->dataDir;
  params.isReCreate = args->isReCreate;
  std::optional<SharePkgData::ShareRelayOverride> shareRelay;
  if (args->testShareRelayPort > 0) {
    shareRelay.emplace(QStringLiteral("127.0.0.1"), static_cast<quint16>(args->testShareRelayPort));
  }
  const int exit =
      ipcMessageHandler(std::move(params), port, {.testKeyFolder = args->testKeyFolder});
  if (!grpc.shutDown()) {
    Zlog::log()->error(QStringLiteral("[PBGi] gRPC still ran at the worker's end"));
  }
  Zlog::flushFileLogger();
  return exit;
}

}  // namespace tzm
