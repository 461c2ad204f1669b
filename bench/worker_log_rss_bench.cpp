// The UI process's memory against its worker's uptime: the host of a real worker process, wired
// as the UI's bridge wires it (the worker's standard error written on to ours, its log records
// into the log list), reads the worker's log lines, and its RSS is taken after the first 100 (the
// start-up's lines may take it past) and after each further step. Target: 10,000 lines within
// 5 MB of 100. Run a Release build by hand.
//
//   worker_log_rss_bench [--lines=10000,100000]
//
// Every worker log line reaches the host twice: on the worker's standard error and as a log
// record. Each knock (KnockKnockCmd) logs one line; knocks go 100 at a time. The host process
// keeps one malloc arena, as the UI process does.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "tessamir_core/iso_records/iso_records.h"
#include "tessamir_core/proc/port/iso_host.h"
#include "tessamir_core/utilz/zlog.h"
#include "worker_bench_support.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using namespace tzm;
using namespace std::chrono_literals;
using bench::sync;

double rssMiB() {
  return static_cast<double>(bench::procStatusKiB(QCoreApplication::applicationPid(), "VmRSS")) /
         1024.0;
}

QString loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
  return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
#endif
  QCoreApplication app(argc, argv);
  QList<qint64> steps{10'000};
  for (const QString& arg : QCoreApplication::arguments().mid(1)) {
    if (arg.startsWith(QLatin1String("--lines="))) {
      steps.clear();
      for (const QString& n : arg.mid(8).split(QLatin1Char(','))) steps.append(n.toLongLong());
    }
  }

  QTemporaryDir tmp;
  IsoHost host;
  qint64 stderrCount = 0;
  FILE* console = std::fopen("/dev/null", "w");  // the UI writes the lines to its own stderr
  QObject::connect(&host, &IsoHost::stderrLine, [&](const QString& line) {
    ++stderrCount;
    std::fprintf(console, "%s\n", line.toLocal8Bit().constData());
  });
  QObject::connect(&host, &IsoHost::recordReceived, [](const IsoEnvelope& record) {
    if (record.is<BgLogMessage>()) Zlog::appendToLogList(record.as<BgLogMessage>().line);
  });
  const bool started = sync(host.start(
      {.program = qEnvironmentVariable("TZM_BENCH_WORKER", QStringLiteral(TZM_WORKER_PROGRAM)),
       .args = {.dataDir = tmp.path() + "/data", .testKeyFolder = tmp.path() + "/keys"},
       .keepRecords = false}));
  if (!started || !sync(host.waitFor(isType<IsoRelayState>, 120s))) {
    std::fprintf(stderr, "the worker did not start\n");
    return 1;
  }

  qint64 id = 0;
  // Knocks until `lines` lines have come on the worker's standard error.
  const auto logUntil = [&](qint64 lines) {
    while (stderrCount < lines) {
      const qint64 batch = std::min<qint64>(100, lines - stderrCount);
      for (qint64 i = 0; i < batch; ++i) {
        KnockKnockCmd knock;
        knock.id = ++id;
        host.send(knock);
      }
      const qint64 last = id;
      if (!sync(host.waitFor([last](const IsoEnvelope& r) { return r.id == last; }, 60s))) {
        return false;
      }
      // The worker's console lines leave up to 50 ms after their turn.
      QElapsedTimer waited;
      waited.start();
      while (stderrCount < lines && waited.elapsed() < 200) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      }
    }
    return true;
  };

  std::printf("worker log lines against the host's RSS (VmRSS), load %s\n",
              qPrintable(loadAverage()));
  if (!logUntil(100)) return 1;
  const double base = rssMiB();
  std::printf("%8lld lines: RSS %.1f MiB\n", static_cast<long long>(stderrCount), base);
  for (const qint64 step : steps) {
    if (!logUntil(step)) return 1;
    const double rss = rssMiB();
    qsizetype tailChars = 0;
    const QStringList tail = host.stderrLines();
    for (const QString& line : tail) tailChars += line.size();
    std::printf("%8lld lines: RSS %.1f MiB (%+.2f MiB); tail %lld lines, %lld chars\n",
                static_cast<long long>(stderrCount), rss, rss - base,
                static_cast<long long>(tail.size()), static_cast<long long>(tailChars));
  }
  std::printf("load after: %s\n", qPrintable(loadAverage()));
  const char* closeFailure = bench::closeWorker(host, ++id, 30s);
  std::fclose(console);
  if (closeFailure) std::fprintf(stderr, "%s\n", closeFailure);
  return closeFailure ? 1 : 0;
}
