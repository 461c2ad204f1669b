// The worker's port: round trips of a small record and the throughput of 1 MiB records between
// the host and a worker process, over the child's standard input and output. Run a Release
// build by hand.
//
//   worker_port_bench [--rounds=N] [--malloc-tuned] [--small]
//
// --small runs only the small record's round trips (worker, floor, echo): a profile then shows
// nothing else.
//
// Two partners. The real worker (the program `tessamir` on a fresh data directory): a probe
// (KnockKnockCmd, answered by its loop) and a 1 MiB command (a DebugCmd carrying 1 MiB, whose
// reply is small). An echo child (this program, on the same port code as the worker) that sends
// every record back: 1 MiB records both ways, one at a time and 16 in flight.
//
// The floor beside them: the knock's frame through a raw pipe to `cat` and back, blocking reads
// and writes with no loop on either side, in the same run. Each small round trip also shows the
// CPU time both sides' main threads spent per round (the scheduler's own count): unlike the wall
// time, it hardly moves with the machine's load.
//
// TZM_BENCH_WORKER names another worker program than the one built with this benchmark (an
// older build's, for before-and-after figures from one run of the same measurement).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "tessamir_core/iso_records/iso_records.h"
#include "tessamir_core/proc/port/bg_worker_args.h"
#include "tessamir_core/proc/port/iso_host.h"
#include "tessamir_core/proc/port/stdio_port.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace tzm;
using namespace std::chrono_literals;

template <class T>
T sync(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

// The echo child: the worker's port, and every record sent back as it came.
int runEcho(int argc, char** argv) {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 64 << 20);  // as the worker does
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
  StdioPort port = StdioPort::takeOverStdio();
  QCoreApplication app(argc, argv);
  const IsoSendPort out = port.sendPort();
  out.send(IsoPortReady());
  port.startReading([&](const IsoEnvelope& record) { out.send(record); },
                    [](const StdioPort::Closed&) { QCoreApplication::exit(0); });
  return QCoreApplication::exec();
}

#ifndef _WIN32
// The nanoseconds a thread has run so far (the scheduler's count); 0 where unreadable.
qint64 threadRunNs(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  return file.readAll().split(' ').first().toLongLong();
}
qint64 mainThreadRunNs(qint64 pid) {
  return threadRunNs(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
}
qint64 ownRunNs() {
  return threadRunNs(QStringLiteral("/proc/thread-self/schedstat"));
}
#else
qint64 mainThreadRunNs(qint64) {
  return 0;
}
qint64 ownRunNs() {
  return 0;
}
#endif

// CPU of the host's and the partner's main threads over a run of rounds.
struct CpuSpan {
  qint64 partner = 0;
  qint64 hostNs = 0;
  qint64 partnerNs = 0;
  static CpuSpan begin(qint64 partnerPid) {
    return {partnerPid, ownRunNs(), mainThreadRunNs(partnerPid)};
  }
  // Microseconds per round: host, partner.
  std::pair<double, double> perRound(std::size_t rounds) const {
    const double n = static_cast<double>(std::max<std::size_t>(rounds, 1)) * 1000.0;
    return {static_cast<double>(ownRunNs() - hostNs) / n,
            static_cast<double>(mainThreadRunNs(partner) - partnerNs) / n};
  }
};

struct Stats {
  double p50 = 0, p99 = 0, mean = 0;
};

Stats stats(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  Stats s;
  s.p50 = us[us.size() / 2];
  s.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  double sum = 0;
  for (double v : us) sum += v;
  s.mean = sum / static_cast<double>(us.size());
  return s;
}

// One request at a time; the round trip of each in microseconds. Every round runs in one pass of
// the loop, as the UI's host awaits its replies: a nested loop per round timed the loop's own
// start and stop (two wake-ups of its own) beside the port.
QCoro::Task<std::vector<double>> roundTripsTask(IsoHost& host, IsoEnvelope base, int rounds,
                                                qint64& id) {
  std::vector<double> us;
  us.reserve(rounds);
  QElapsedTimer clock;
  for (int i = 0; i < rounds; ++i) {
    IsoEnvelope record = base;
    record.id = ++id;
    clock.start();
    if (!co_await host.request(record, 60s)) {
      std::fprintf(stderr, "no answer to %s\n", qPrintable(record.toString()));
      std::exit(1);
    }
    us.push_back(static_cast<double>(clock.nsecsElapsed()) / 1000.0);
  }
  co_return us;
}

std::vector<double> roundTrips(IsoHost& host, const IsoEnvelope& base, int rounds, qint64& id) {
  return sync(roundTripsTask(host, base, rounds, id));
}

void printLatency(const char* what, const std::vector<double>& us,
                  std::pair<double, double> cpu) {
  const Stats s = stats(us);
  std::printf(
      "%-44s p50 %8.1f us   p99 %8.1f us   mean %8.1f us   (%zu rounds)   cpu/round host %5.1f "
      "us, partner %5.1f us\n",
      what, s.p50, s.p99, s.mean, us.size(), cpu.first, cpu.second);
}

// Small round trips with the CPU both sides spent on them.
void smallRoundTrips(const char* what, IsoHost& host, const IsoEnvelope& base, int rounds,
                     qint64& id) {
  const CpuSpan cpu = CpuSpan::begin(host.processId());
  const std::vector<double> us = roundTrips(host, base, rounds, id);
  printLatency(what, us, cpu.perRound(us.size()));
}

void printThroughput(const char* what, const std::vector<double>& us, double mibPerRound) {
  const Stats s = stats(us);
  std::printf("%-44s p50 %8.1f us   p99 %8.1f us   %7.0f MiB/s   (%zu rounds)\n", what, s.p50,
              s.p99, mibPerRound / (s.mean / 1e6), us.size());
}

// `inFlight` records sent at once, then their echoes awaited; MiB/s of payload each way.
double pipelined(IsoHost& host, const IsoEnvelope& base, int batches, int inFlight, qint64& id) {
  QElapsedTimer clock;
  clock.start();
  for (int b = 0; b < batches; ++b) {
    const qint64 first = id + 1;
    for (int i = 0; i < inFlight; ++i) {
      IsoEnvelope record = base;
      record.id = ++id;
      host.send(record);
    }
    const qint64 last = id;
    const qsizetype from = host.receivedCount();
    if (!sync(host.waitFor([last](const IsoEnvelope& r) { return r.id == last; }, 60s, from))) {
      std::fprintf(stderr, "echo of %lld..%lld missing\n", static_cast<long long>(first),
                   static_cast<long long>(last));
      std::exit(1);
    }
  }
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  return static_cast<double>(batches) * inFlight / seconds;  // 1 MiB records
}

#ifndef _WIN32
// Round trips of `frame` through /bin/cat over two plain pipes; empty when cat cannot start.
std::vector<double> rawPipeRoundTrips(const QByteArray& frame, int rounds,
                                      std::pair<double, double>& cpu) {
  int toCat[2], fromCat[2];
  if (::pipe(toCat) != 0 || ::pipe(fromCat) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toCat[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromCat[1], 1);
  posix_spawn_file_actions_addclose(&actions, toCat[1]);
  posix_spawn_file_actions_addclose(&actions, fromCat[0]);
  char cat[] = "/bin/cat";
  char* argv[] = {cat, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, cat, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toCat[0]);
  ::close(fromCat[1]);
  std::vector<double> us;
  if (spawned == 0) {
    std::vector<char> back(static_cast<std::size_t>(frame.size()));
    const CpuSpan span = CpuSpan::begin(pid);
    QElapsedTimer clock;
    for (int i = 0; i < rounds; ++i) {
      clock.start();
      if (::write(toCat[1], frame.constData(), frame.size()) != frame.size()) break;
      qsizetype got = 0;
      while (got < frame.size()) {
        const ssize_t n = ::read(fromCat[0], back.data() + got, back.size() - got);
        if (n <= 0) break;
        got += n;
      }
      if (got != frame.size()) break;
      us.push_back(static_cast<double>(clock.nsecsElapsed()) / 1000.0);
    }
    cpu = span.perRound(us.size());
  }
  ::close(toCat[1]);
  ::close(fromCat[0]);
  if (spawned == 0) ::waitpid(pid, nullptr, 0);
  return us;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], BgWorkerArgs::kWorkerArgument) == 0) {
    return runEcho(argc, argv);
  }
  QCoreApplication app(argc, argv);
  int rounds = 5000;
  bool tunedMalloc = false;
  bool smallOnly = false;
  for (const QString& arg : app.arguments()) {
    if (arg.startsWith("--rounds=")) rounds = arg.mid(9).toInt();
    if (arg == "--malloc-tuned") tunedMalloc = true;
    if (arg == "--small") smallOnly = true;
  }
#if defined(__GLIBC__)
  if (tunedMalloc) {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
  }
#endif
  QTemporaryDir tmp;
  const QByteArray mib(1 << 20, 'x');
  qint64 id = 0;

  std::printf("worker port benchmark: host <-> child process over its standard input and output\n");
  std::printf("times are round trips measured on the host (send to reply handled)\n");
  std::printf("host allocator: %s; the worker and the echo child tune theirs\n\n",
              tunedMalloc ? "glibc, mmap threshold 64 MiB" : "glibc defaults");

  {
    IsoHost worker;
    const bool started = sync(worker.start(
        {.program = qEnvironmentVariable("TZM_BENCH_WORKER", QStringLiteral(TZM_WORKER_PROGRAM)),
         .args = {.dataDir = tmp.path() + "/data", .testKeyFolder = tmp.path() + "/keys"},
         .keepRecords = false}));
    if (!started || !sync(worker.waitFor(isType<IsoRelayState>, 120s))) {
      std::fprintf(stderr, "the worker did not start\n");
      return 1;
    }
    smallRoundTrips("worker: KnockKnockCmd -> KnockKnockResult", worker,
                    IsoEnvelope::of(KnockKnockCmd()), rounds, id);
    if (!smallOnly) {
      DebugCmd debug;
      debug.command = {{"command", "bench"}, {"payload", mib}};
      printThroughput(
          "worker: DebugCmd of 1 MiB -> small reply",
          roundTrips(worker, IsoEnvelope::of(debug), std::max(50, rounds / 25), id), 1.0);
    }
    worker.send(CloseCmd());
    sync(worker.waitFor(isType<CloseResult>, 30s));
    worker.closeInput();
    sync(worker.waitForExit(30s));
  }

#ifndef _WIN32
  std::pair<double, double> catCpu;
  if (const std::vector<double> raw =
          rawPipeRoundTrips(encodeIsoFrame(IsoEnvelope::of(KnockKnockCmd())), rounds, catCpu);
      !raw.empty()) {
    printLatency("floor: knock frame through cat and back", raw, catCpu);
  }
#endif

  {
    IsoHost echo;
    if (!sync(echo.start(
            {.program = QCoreApplication::applicationFilePath(), .keepRecords = false}))) {
      std::fprintf(stderr, "the echo child did not start\n");
      return 1;
    }
    smallRoundTrips("echo: KnockKnockCmd and back", echo, IsoEnvelope::of(KnockKnockCmd()),
                    rounds, id);
    if (!smallOnly) {
      const IsoEnvelope big{"Bytes", 0, {{"bytes", mib}}};
      printThroughput("echo: 1 MiB record and back, one at a time",
                      roundTrips(echo, big, std::max(50, rounds / 25), id), 1.0);
      const double perSecond = pipelined(echo, big, std::max(10, rounds / 250), 16, id);
      std::printf("%-44s %7.0f MiB/s each way\n", "echo: 1 MiB records, 16 in flight", perSecond);
    }
    echo.closeInput();
    sync(echo.waitForExit(30s));
  }
  return 0;
}
