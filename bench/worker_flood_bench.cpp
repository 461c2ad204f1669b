// A whole worker process (the program `tessamir` with its worker argument, on a data directory
// seeded with two loopback relays and the support channels) whose relay floods its message
// stream with messages it cannot decrypt: the worker's peak RSS and the rate at which the flood
// goes through it. Run a Release build by hand.
//
//   worker_flood_bench [--mib=N] [--payload=BYTES]
//
// The relay writes N MiB (default 1024) in messages of BYTES each (default 64 KiB) into the
// lobby, from a user that is no member, right after a reconnect; the clock runs from the
// relay's first flood message until the worker has handled the last one (its decrypt failure
// logged to the host).
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/bloc/relay_state_ui.h"
#include "tessamir_core/iso_records/iso_records.h"
#include "tessamir_core/proc/port/iso_host.h"
#include "tessamir_core/relay/grpc_lifetime.h"
#include "testing/relay/test_relay.h"
#include "worker_bench_support.h"

namespace {

using namespace tzm;
using namespace tzm::bench;
using namespace std::chrono_literals;

constexpr auto kStartLimit = 120s;
constexpr auto kReplyLimit = 60s;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "worker_flood_bench: %s\n", what);
  std::exit(1);
}

int argValue(int argc, char** argv, const char* name, int fallback) {
  const size_t n = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return std::atoi(argv[i] + n + 1);
  }
  return fallback;
}

// A flood message handled: its failure logged (items and sync requests are bounded, lines are
// not).
bool isDecryptFailureLine(const IsoEnvelope& r) {
  return r.is<BgLogMessage>() && r.as<BgLogMessage>().line.contains("_procMsgIn DECRYPT FAILED");
}

}  // namespace

int main(int argc, char** argv) {
  // Ends gRPC after every relay and client below is gone, before main returns.
  tzm::GrpcLifetime grpc;
  tzm::testrelay::programHoldsGrpc();
  QCoreApplication app(argc, argv);
  const int mib = argValue(argc, argv, "--mib", 1024);
  const int payload = argValue(argc, argv, "--payload", 64 * 1024);
  const qint64 total = static_cast<qint64>(mib) * 1024 * 1024;
  const int count = static_cast<int>(total / payload);

  QTemporaryDir tmp;
  testrelay::TestRelay relay1;
  testrelay::TestRelay relay2;
  const int port1 = relay1.start();
  const int port2 = relay2.start();
  if (port1 <= 0 || port2 <= 0) fail("the loopback relays did not start");
  const QString root = tmp.path() + "/w";
  if (!seedWorkerData(root + "/data", port1, port2)) fail("seeding failed");

  IsoHost host;
  if (!sync(host.start({.program = QStringLiteral(TZM_WORKER_PROGRAM),
                        .args = {.dataDir = root + "/data", .testKeyFolder = root + "/keys"},
                        .readyLimit = kStartLimit}))) {
    fail("the worker did not start");
  }
  const auto init =
      sync(host.waitFor([](const IsoEnvelope& r) { return r.is<IsoInitResult>(); }, kStartLimit));
  if (!init) fail("the worker never initialised");
  const auto state =
      sync(host.waitFor([](const IsoEnvelope& r) { return r.is<IsoRelayState>(); }, kReplyLimit));
  if (!state) fail("no relay state");
  for (const QVariantMap& map : host.received()[*state].as<IsoRelayState>().relays) {
    const qint64 relay = RelayStateUI::fromMap(map).relayData->dbid;
    if (!sync(host.waitFor(
            [relay](const IsoEnvelope& r) {
              return r.is<UIRelaySyncDoneCmd>() && r.as<UIRelaySyncDoneCmd>().relayDbid == relay;
            },
            kReplyLimit))) {
      fail("a relay never finished its sync");
    }
  }
  // The lobby is the first channel the worker subscribed on the relay.
  if (relay1.core().members(1).empty()) fail("the worker is no member on the relay");
  const qint64 pid = host.processId();
  const long before = procStatusKiB(pid, "VmHWM");

  // The flood comes with the next stream, which the worker opens at once after a loss.
  relay1.faults().flood(
      {.fromUserId = 999, .toChanId = 1, .count = count, .payloadBytes = payload});
  const qsizetype from = host.receivedCount();
  relay1.core().closeAllStreams(grpc::Status(grpc::StatusCode::UNAVAILABLE, "restarting"));
  // Waited for on the loop: a worker whose host stops reading stops reading its relay too.
  QElapsedTimer startWait;
  startWait.start();
  while (relay1.faults().floodWritten() == 0) {
    if (startWait.elapsed() > 60'000) fail("the flood never started");
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  QElapsedTimer clock;
  clock.start();
  long peakCurrent = 0;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout,
                   [&] { peakCurrent = std::max(peakCurrent, procStatusKiB(pid, "VmRSS")); });
  sampler.start(50);
  int handled = 0;
  qsizetype scan = from;
  double writtenAt = -1;
  while (handled < count) {
    const auto at = sync(host.waitFor(isDecryptFailureLine, 120s, scan));
    if (!at) {
      std::fprintf(stderr, "the worker stalled after %d of %d flood messages (%d written)\n",
                   handled, count, relay1.faults().floodWritten());
      break;
    }
    ++handled;
    scan = *at + 1;
    if (writtenAt < 0 && relay1.faults().floodWritten() == count) {
      writtenAt = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    }
  }
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  sampler.stop();
  const long peak = procStatusKiB(pid, "VmHWM");
  const double floodMiB = static_cast<double>(handled) * payload / (1024.0 * 1024.0);
  std::printf("flood: %d MiB in %d messages of %d bytes into a worker's lobby\n", mib, count,
              payload);
  std::printf("handled %d in %.2f s: %.1f MiB/s, %.0f messages/s (relay done writing at %.2f s)\n",
              handled, seconds, floodMiB / seconds, handled / seconds, writtenAt);
  std::printf(
      "worker peak RSS: %.1f MiB (%.1f MiB before the flood; highest sampled %.1f MiB; "
      "target < 256 MiB)\n",
      static_cast<double>(peak) / 1024.0, static_cast<double>(before) / 1024.0,
      static_cast<double>(peakCurrent) / 1024.0);
  std::printf("records from the worker meanwhile: %lld\n",
              static_cast<long long>(host.receivedCount() - from));

  CloseCmd close;
  close.id = 7;
  const qsizetype closeFrom = host.receivedCount();
  host.send(close);
  sync(host.waitFor([](const IsoEnvelope& r) { return r.is<CloseResult>(); }, kReplyLimit,
                    closeFrom));
  host.closeInput();
  sync(host.waitForExit(kReplyLimit));
  return handled == count ? 0 : 1;
}
