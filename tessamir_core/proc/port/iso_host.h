// The UI context's end of a background worker: starts the worker process on a data directory,
// sends records, awaits replies by id with a time limit, keeps every arriving record in order,
// reads the worker's standard error all the time (an undrained pipe would block the worker) and
// sees it end. Tests drive workers through it; the UI's bridge builds on it.
//
//   IsoHost host;
//   co_await host.start({.program = path, .args = {.dataDir = dir}});   // until IsoPortReady
//   std::optional<IsoEnvelope> reply = co_await host.request(IsoEnvelope::of(cmd), 3s);
//   std::optional<qsizetype> at = co_await host.waitFor(isType<IsoInitResult>, 10s);
//   co_await host.stop();   // terminate, kill after a grace period, reap
//
// Every pending request and wait fails at once when the worker ends or its port breaks. One
// worker per host at a time: a new start only follows the old process's end, so two workers
// never hold one data directory.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "tessamir_core/asyncz/insertion_ordered_map.h"
#include "tessamir_core/asyncz/one_shot.h"
#include "tessamir_core/proc/port/bg_worker_args.h"
#include "tessamir_core/proc/port/iso_frame.h"
#include "tessamir_core/proc/port/line_tail.h"

namespace tzm {

class IsoHost : public QObject {
  Q_OBJECT

 public:
  struct Options {
    QString program;  // the program that holds the worker branch
    BgWorkerArgs args;
    // When set, the program's arguments as they are instead of args' (a scripted test worker).
    std::optional<QStringList> arguments;
    std::chrono::milliseconds readyLimit{std::chrono::seconds(30)};
    // Keep every arriving record in received() (tests). Off, a long-lived host keeps none, and
    // waits see only records that arrive after they began.
    bool keepRecords = true;
  };

  // How the last worker ended.
  struct Exit {
    int exitCode = -1;
    bool crashed = false;  // killed by a signal (exitCode is the signal), or it never started
    bool failedToStart = false;
  };

  using Match = std::function<bool(const IsoEnvelope&)>;

  explicit IsoHost(QObject* parent = nullptr);
  // A worker still running is killed and reaped.
  ~IsoHost() override;

  // Starts a worker (after the previous one has ended) and waits for its ready record. False
  // when the process did not start or the record did not come in time; the process is then
  // stopped.
  QCoro::Task<bool> start(Options options);
  // Starts a worker without waiting for anything (readyLimit unused): its records, its end and a
  // failed port arrive as signals. False when a worker still runs.
  bool launch(const Options& options);

  // The environment a worker starts with: the given one, with glibc's heap tuned where the
  // given tunables do not choose.
  // - Transparent huge pages where the system leaves that to each program. On virtual machines
  //   a first touch of each 4 KiB page can cost a trap of its own, and an attachment's megabyte
  //   buffers then cost more in page faults than in their encryption (attachment transfer
  //   benchmark, first 50 MiB send: reading, encrypting and storing 0.3-0.36 s -> 0.08-0.19 s).
  // - 64 free chunks per size in each thread's cache instead of 7. A sent message frees dozens
  //   of small blocks of one size at once; past the seventh each went through the arena's lock
  //   and bins (sender ~280k -> ~267k instructions per message; at most ~2 MiB kept per thread).
  static QProcessEnvironment workerEnvironment(QProcessEnvironment given);

  [[nodiscard]] bool isRunning() const;
  [[nodiscard]] qint64 processId() const;

  // Writes one record; IsoFrameError when it cannot be framed. Dropped when no worker runs.
  void send(const IsoEnvelope& record);
  template <class R>
  void send(const R& record) {
    send(IsoEnvelope::of(record));
  }
  // Bytes as they are, for tests of what is no frame.
  void writeRaw(const QByteArray& bytes);

  // Sends the command and waits for the first record that carries its id (a reply or a
  // MiscError); none when the limit passes or the worker ends first. For commands with a fresh
  // id: records of id 0 are pushes.
  QCoro::Task<std::optional<IsoEnvelope>> request(IsoEnvelope command,
                                                  std::chrono::milliseconds limit);
  // The arrival index (received() holds it when records are kept) of the first record from index
  // `from` on that matches, waiting up to `limit`; none when the limit passes or the worker ends
  // first.
  QCoro::Task<std::optional<qsizetype>> waitFor(Match match, std::chrono::milliseconds limit,
                                                qsizetype from = 0);

  // Every record of the current worker in arrival order, its ready record first (when kept).
  [[nodiscard]] const QList<IsoEnvelope>& received() const { return _received; }
  // How many records arrived from the current worker: the next record's arrival index.
  [[nodiscard]] qsizetype receivedCount() const { return _receivedCount; }
  // The end of the worker's standard error, line by line: the newest lines within
  // kStderrTailBytes, for the report of a worker that failed. A host lives as long as the UI, and
  // every worker log line passes here: keeping them all grew the UI with its uptime.
  [[nodiscard]] QStringList stderrLines() const { return _stderr.lines(); }
  static constexpr qsizetype kStderrTailBytes = 256 * 1024;

  // Closes the worker's standard input: the worker ends its loop and exits with code 0.
  void closeInput();
  // Waits for the worker to end on its own; how it ended, none while it still runs.
  QCoro::Task<std::optional<Exit>> waitForExit(std::chrono::milliseconds limit);
  // Ends the worker: terminate, kill once `grace` has passed, and reap. Completes once the
  // process is gone.
  QCoro::Task<> stop(std::chrono::milliseconds grace = std::chrono::seconds(3));
  // Kills the worker at once (tests of a worker that dies).
  void kill();
  // Asks the worker to end (SIGTERM); a worker that ignores it runs on.
  void terminate();

 Q_SIGNALS:
  void recordReceived(const tzm::IsoEnvelope& record);
  void stderrLine(const QString& line);
  void workerEnded(tzm::IsoHost::Exit exit);
  // The worker wrote what is no frame: nothing more is read, and the worker is killed.
  void portFailed(const QString& error);

 private:
  struct Waiter {
    qint64 key = 0;
    Match match;
    qsizetype from = 0;
    OneShot<std::optional<qsizetype>> found;
  };

  void _readStderr(bool flush);
  void _takeBytes(const QByteArray& bytes);
  void _takeRecords(const QList<IsoEnvelope>& records);
  void _failPort(const QString& error);
  void _writePort(const QByteArray& bytes);
#ifdef _WIN32
  void _readStdout();
#else
  bool _openPort(int& childIn, int& childOut);
  void _readPort();
  void _writePending();
  void _closePort();
#endif
  void _take(const IsoEnvelope& record);
  void _ended(Exit exit);
  void _failAllWaits();

  // Time limits of requests and waits under one timer, set to the earliest: a timer made,
  // started and deleted per request cost each round trip an object and two wake-ups of the loop.
  using LimitKey = std::pair<std::chrono::steady_clock::time_point, qint64>;
  LimitKey _addLimit(std::chrono::milliseconds limit, std::function<void()> expire);
  void _removeLimit(const LimitKey& key);
  void _expireLimits();
  void _armLimitTimer();

  QProcess* _process = nullptr;
#ifndef _WIN32
  // The port is a pipe each way of our own (the worker's standard input and output), read and
  // written directly: through QProcess's channels each record waited for a pass of the loop to
  // be written and the loop's watchers were switched for every write.
  int _portIn = -1;   // the worker's output
  int _portOut = -1;  // the worker's input
  QSocketNotifier* _portReadable = nullptr;
  QSocketNotifier* _portWritable = nullptr;  // on while bytes wait for room in the pipe
  QList<QByteArray> _portPending;            // frames the pipe had no room for yet, in order
  qsizetype _portPendingFrom = 0;            // how much of the first has been written
  bool _closeInputWhenWritten = false;
#endif
  IsoFrameReader _reader;
  bool _portBroken = false;  // a bad frame came: nothing more is read
  QList<IsoEnvelope> _received;
  qsizetype _receivedCount = 0;
  bool _keepRecords = true;
  LineTail _stderr{kStderrTailBytes};
  IntOrderedMap<OneShot<std::optional<IsoEnvelope>>> _pending;  // by command id
  QList<Waiter> _waiters;
  qint64 _nextWaiterKey = 1;
  std::map<LimitKey, std::function<void()>> _limits;  // earliest first
  qint64 _nextLimitKey = 1;
  QTimer _limitTimer;  // runs while a limit is set; may fire once after the last has gone
  std::chrono::steady_clock::time_point _limitTimerDue;  // what it was last set for
  OneShot<Exit> _exited;
  bool _running = false;
  bool _endedOnce = false;
};

// A match for records of one type.
template <class R>
[[nodiscard]] bool isType(const IsoEnvelope& record) {
  return record.is<R>();
}

}  // namespace tzm
