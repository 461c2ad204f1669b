#include "tessamir_core/proc/port/iso_host.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#endif

#include "tessamir_core/iso_records/bg_log_message.h"
#include "tessamir_core/iso_records/iso_startup_records.h"
#include "tessamir_core/proc/port/bg_log_lines.h"

namespace tzm {

using namespace std::chrono_literals;

namespace {
// How long a killed worker may take to be reaped.
constexpr auto kReapLimit = 30s;
#ifndef _WIN32
constexpr qsizetype kReadChunk = 256 * 1024;
constexpr int kPipeBytes = 1024 * 1024;

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A pipe end above the standard descriptors: in a host started with one of them closed, a
// worker end placed at 0 or 1 would be overwritten, or kept closed at exec, by the other.
bool aboveStdio(int& fd) {
  if (fd > 2) return true;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  fd = moved;
  return fd >= 0;
}
#endif
}  // namespace

IsoHost::IsoHost(QObject* parent) : QObject(parent) {
  _limitTimer.setSingleShot(true);
  _limitTimer.setTimerType(Qt::PreciseTimer);
  connect(&_limitTimer, &QTimer::timeout, this, [this] { _expireLimits(); });
}

IsoHost::~IsoHost() {
  if (!_process) return;
  QObject::disconnect(_process, nullptr, this, nullptr);
  if (_process->state() != QProcess::NotRunning) {
    _process->kill();
    _process->waitForFinished(static_cast<int>(std::chrono::milliseconds(kReapLimit).count()));
  }
  _running = false;
#ifndef _WIN32
  _closePort();
#endif
  _failAllWaits();
}

bool IsoHost::isRunning() const {
  return _running;
}

qint64 IsoHost::processId() const {
  return _process ? _process->processId() : 0;
}

QProcessEnvironment IsoHost::workerEnvironment(QProcessEnvironment given) {
#if defined(__GLIBC__)
  const QString name = QStringLiteral("GLIBC_TUNABLES");
  QString tunables = given.value(name);
  const QStringList chosen = tunables.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  for (const auto& [tunable, value] : {std::pair{"glibc.malloc.hugetlb", "1"},
                                       std::pair{"glibc.malloc.tcache_count", "64"}}) {
    const QString prefix = QLatin1String(tunable) + QLatin1Char('=');
    // A choice made by whoever started us stands.
    if (std::any_of(chosen.begin(), chosen.end(),
                    [&](const QString& item) { return item.startsWith(prefix); })) {
      continue;
    }
    if (!tunables.isEmpty()) tunables += QLatin1Char(':');
    tunables += prefix + QLatin1String(value);
  }
  given.insert(name, tunables);
#endif
  return given;
}

QCoro::Task<bool> IsoHost::start(Options options) {
  co_await stop();
  if (!launch(options)) co_return false;
  const std::optional<qsizetype> ready = co_await waitFor(isType<IsoPortReady>, options.readyLimit);
  if (ready && *ready == 0) co_return true;
  co_await stop();
  co_return false;
}

bool IsoHost::launch(const Options& options) {
  if (_running) return false;
  if (_process) {
    QObject::disconnect(_process, nullptr, this, nullptr);
    _process->deleteLater();
    _process = nullptr;
  }
  _reader = IsoFrameReader();
  _portBroken = false;
  _received.clear();
  _receivedCount = 0;
  _keepRecords = options.keepRecords;
  _stderr.clear();
  _exited = OneShot<Exit>();
  _endedOnce = false;

  _process = new QProcess(this);
  _process->setProgram(options.program);
  _process->setProcessEnvironment(workerEnvironment(QProcessEnvironment::systemEnvironment()));
  _process->setArguments(options.arguments.value_or(options.args.toArguments()));
#ifndef _WIN32
  _closePort();
  int childIn = -1;
  int childOut = -1;
  if (!_openPort(childIn, childOut)) {
    _running = true;
    _ended({-1, true, true});
    return true;
  }
  // The pipes' other ends, as the worker's standard input and output.
  _process->setStandardInputFile(QProcess::nullDevice());
  _process->setStandardOutputFile(QProcess::nullDevice());
  _process->setChildProcessModifier([childIn, childOut] {
    ::dup2(childIn, 0);
    ::dup2(childOut, 1);
  });
#else
  connect(_process, &QProcess::readyReadStandardOutput, this, [this] { _readStdout(); });
#endif
  connect(_process, &QProcess::readyReadStandardError, this, [this] { _readStderr(false); });
  connect(_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
#ifndef _WIN32
    _readPort();
#else
    _readStdout();
#endif
    _readStderr(true);
    _ended({code, status == QProcess::CrashExit});
  });
  connect(_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) _ended({-1, true, true});
  });
  _running = true;
  _process->start(QIODevice::ReadWrite);
#ifndef _WIN32
  // The worker holds its ends now (or never will): ours only watch and write.
  ::close(childIn);
  ::close(childOut);
#endif
  return true;
}

void IsoHost::send(const IsoEnvelope& record) {
  const QByteArray frame = encodeIsoFrame(record);
  if (_running) _writePort(frame);
}

void IsoHost::writeRaw(const QByteArray& bytes) {
  if (_running) _writePort(bytes);
}

#ifdef _WIN32
void IsoHost::_writePort(const QByteArray& bytes) {
  _process->write(bytes);
}
#else
// A pipe each way: our ends non-blocking and watched, the worker's ends for its start.
bool IsoHost::_openPort(int& childIn, int& childOut) {
  // A write to a worker that has gone fails instead of ending this process (as QProcess's own
  // writes have it).
  static const bool sigpipeIgnored = [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    return ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
  }();
  Q_UNUSED(sigpipeIgnored);
  int toWorker[2] = {-1, -1};
  int fromWorker[2] = {-1, -1};
  if (::pipe2(toWorker, O_CLOEXEC) != 0) return false;
  if (::pipe2(fromWorker, O_CLOEXEC) != 0) {
    ::close(toWorker[0]);
    ::close(toWorker[1]);
    return false;
  }
  bool placed = true;
  for (int* fd : {&toWorker[0], &toWorker[1], &fromWorker[0], &fromWorker[1]}) {
    placed = aboveStdio(*fd) && placed;
  }
  if (!placed) {
    for (int* fd : {&toWorker[0], &toWorker[1], &fromWorker[0], &fromWorker[1]}) closeFd(*fd);
    return false;
  }
#ifdef F_SETPIPE_SZ
  // Room for a large record at once, so that it crosses in a few wake-ups instead of one per
  // 64 KiB; the system may grant less. Pages are taken only while bytes wait in the pipe.
  ::fcntl(toWorker[1], F_SETPIPE_SZ, kPipeBytes);
  ::fcntl(fromWorker[1], F_SETPIPE_SZ, kPipeBytes);
#endif
  ::fcntl(toWorker[1], F_SETFL, ::fcntl(toWorker[1], F_GETFL) | O_NONBLOCK);
  ::fcntl(fromWorker[0], F_SETFL, ::fcntl(fromWorker[0], F_GETFL) | O_NONBLOCK);
  const int hostOut = toWorker[1];
  const int hostIn = fromWorker[0];
  _portReadable = new QSocketNotifier(static_cast<qintptr>(hostIn), QSocketNotifier::Read, this);
  connect(_portReadable, &QSocketNotifier::activated, this, [this] { _readPort(); });
  _portWritable = new QSocketNotifier(static_cast<qintptr>(hostOut), QSocketNotifier::Write, this);
  _portWritable->setEnabled(false);
  connect(_portWritable, &QSocketNotifier::activated, this, [this] { _writePending(); });
  _portIn = hostIn;
  _portOut = hostOut;
  childIn = toWorker[0];
  childOut = fromWorker[1];
  return true;
}

void IsoHost::_writePort(const QByteArray& bytes) {
  if (_portOut < 0 || _closeInputWhenWritten || bytes.isEmpty()) return;
  // Frames the pipe has no room for wait as they are (shared, not copied): a copy into one
  // growing buffer touched fresh pages for every megabyte waiting.
  _portPending.append(bytes);
  if (_portPending.size() == 1) _writePending();
}

void IsoHost::_writePending() {
  while (!_portPending.isEmpty()) {
    const QByteArray& first = _portPending.first();
    const ssize_t n = ::write(_portOut, first.constData() + _portPendingFrom,
                              static_cast<size_t>(first.size() - _portPendingFrom));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      _portWritable->setEnabled(true);
      return;
    }
    if (n <= 0) {
      _portPending.clear();  // the worker has gone: its end is reported by the process
      break;
    }
    _portPendingFrom += n;
    if (_portPendingFrom == first.size()) {
      _portPending.removeFirst();
      _portPendingFrom = 0;
    }
  }
  _portPendingFrom = 0;
  _portWritable->setEnabled(false);
  if (_closeInputWhenWritten) closeFd(_portOut);
}

void IsoHost::_readPort() {
  if (_portIn < 0) return;
  for (;;) {
    // Straight into the reader's buffer: a chunk of our own cost a copy of every byte.
    const ssize_t n = ::read(_portIn, _reader.room(kReadChunk), static_cast<size_t>(kReadChunk));
    const int error = errno;
    const QList<IsoEnvelope> records = _reader.commit(n > 0 ? n : 0);
    if (n < 0 && error == EINTR) continue;
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return;
    if (n <= 0) {
      // The worker closed its output (it is ending): nothing more comes.
      _portReadable->setEnabled(false);
      return;
    }
    _takeRecords(records);
    if (_portIn < 0 || n < kReadChunk) return;
  }
}

void IsoHost::_closePort() {
  delete std::exchange(_portReadable, nullptr);
  delete std::exchange(_portWritable, nullptr);
  closeFd(_portIn);
  closeFd(_portOut);
  _portPending.clear();
  _portPendingFrom = 0;
  _closeInputWhenWritten = false;
}
#endif

QCoro::Task<std::optional<IsoEnvelope>> IsoHost::request(IsoEnvelope command,
                                                         std::chrono::milliseconds limit) {
  if (!_running) co_return std::nullopt;
  if (_pending.contains(command.id)) {
    throw std::logic_error("A request with this id is waiting already");
  }
  OneShot<std::optional<IsoEnvelope>> reply;
  _pending.insert(command.id, reply);
  const LimitKey limitKey = _addLimit(limit, [reply] { reply.set(std::nullopt); });
  send(command);
  std::optional<IsoEnvelope> answer = co_await reply;
  _removeLimit(limitKey);
  _pending.remove(command.id);
  co_return answer;
}

QCoro::Task<std::optional<qsizetype>> IsoHost::waitFor(Match match, std::chrono::milliseconds limit,
                                                       qsizetype from) {
  for (qsizetype i = from; i < _received.size(); ++i) {
    if (match(_received[i])) co_return i;
  }
  if (!_running) co_return std::nullopt;
  Waiter waiter{_nextWaiterKey++, std::move(match), from, {}};
  const qint64 key = waiter.key;
  OneShot<std::optional<qsizetype>> found = waiter.found;
  _waiters.append(std::move(waiter));
  const LimitKey limitKey = _addLimit(limit, [found] { found.set(std::nullopt); });
  const std::optional<qsizetype> index = co_await found;
  _removeLimit(limitKey);
  _waiters.removeIf([key](const Waiter& w) { return w.key == key; });
  co_return index;
}

IsoHost::LimitKey IsoHost::_addLimit(std::chrono::milliseconds limit,
                                     std::function<void()> expire) {
  const LimitKey key{std::chrono::steady_clock::now() + limit, _nextLimitKey++};
  _limits.emplace(key, std::move(expire));
  // The timer is moved only for a limit that ends before the one it is set for: a request's
  // limit is usually later than the last one's, and a timer restarted per request cost a round
  // trip as much as its framing. A timer set for a limit that has gone fires once and is set
  // again for the earliest left.
  if (!_limitTimer.isActive() || key.first < _limitTimerDue) _armLimitTimer();
  return key;
}

void IsoHost::_removeLimit(const LimitKey& key) {
  _limits.erase(key);
}

void IsoHost::_expireLimits() {
  const auto now = std::chrono::steady_clock::now();
  // Taken out before any runs: an expired wait resumes its coroutine, which removes its limit or
  // begins the next wait at once.
  std::vector<std::function<void()>> due;
  while (!_limits.empty() && _limits.begin()->first.first <= now) {
    due.push_back(std::move(_limits.begin()->second));
    _limits.erase(_limits.begin());
  }
  _armLimitTimer();
  for (const auto& expire : due) expire();
}

void IsoHost::_armLimitTimer() {
  if (_limits.empty()) return;
  _limitTimerDue = _limits.begin()->first.first;
  const auto left = _limitTimerDue - std::chrono::steady_clock::now();
  _limitTimer.start(
      std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(left)));
}

void IsoHost::closeInput() {
  if (!_running) return;
#ifndef _WIN32
  if (_portPending.isEmpty()) {
    closeFd(_portOut);
  } else {
    _closeInputWhenWritten = true;
  }
#else
  _process->closeWriteChannel();
#endif
}

QCoro::Task<std::optional<IsoHost::Exit>> IsoHost::waitForExit(std::chrono::milliseconds limit) {
  OneShot<Exit> exited = _exited;
  co_return co_await exited.waitFor(limit);
}

QCoro::Task<> IsoHost::stop(std::chrono::milliseconds grace) {
  if (!_running) co_return;
  OneShot<Exit> exited = _exited;
  _process->terminate();
  if (co_await exited.waitFor(grace)) co_return;
  _process->kill();
  co_await exited.waitFor(kReapLimit);
}

void IsoHost::kill() {
  if (_running) _process->kill();
}

void IsoHost::terminate() {
  if (_running) _process->terminate();
}

#ifdef _WIN32
void IsoHost::_readStdout() {
  if (!_process) return;
  const QByteArray bytes = _process->readAllStandardOutput();
  if (bytes.isEmpty() || _reader.failed()) return;
  _takeBytes(bytes);
}
#endif

void IsoHost::_takeBytes(const QByteArray& bytes) {
  if (_portBroken) return;
  _takeRecords(_reader.feed(bytes));
}

void IsoHost::_takeRecords(const QList<IsoEnvelope>& records) {
  if (_portBroken) return;
  for (const IsoEnvelope& record : records) {
    if (!record.is<BgLogLines>()) {
      _take(record);
      continue;
    }
    // A turn's log lines, handed on one by one as the worker logged them.
    BgLogLines batch;
    try {
      batch = record.as<BgLogLines>();
    } catch (const std::exception& e) {
      _failPort(QString::fromUtf8(e.what()));
      return;
    }
    BgLogMessage single;
    for (QString& line : batch.lines) {
      single.line = std::move(line);
      _take(IsoEnvelope::of(single));
    }
  }
  if (_reader.failed()) _failPort(_reader.error());
}

void IsoHost::_failPort(const QString& error) {
  // A worker that writes what is no frame cannot be trusted with the next command either.
  _portBroken = true;
  _stderr.add(QStringLiteral("[IsoHost] worker port failed: ") + error);
  kill();
  Q_EMIT portFailed(error);
}

void IsoHost::_readStderr(bool flush) {
  if (!_process) return;
  const auto emitLine = [this](const QString& line) { Q_EMIT stderrLine(line); };
  _stderr.append(_process->readAllStandardError(), emitLine);
  if (flush) _stderr.flush(emitLine);
}

void IsoHost::_take(const IsoEnvelope& record) {
  if (_keepRecords) _received.append(record);
  const qsizetype index = _receivedCount++;
  Q_EMIT recordReceived(record);
  if (record.id != 0) {
    if (auto reply = _pending.take(record.id)) reply->set(record);
  }
  if (_waiters.isEmpty()) return;
  // Set outside the list: a resumed waiter may start the next wait at once.
  QList<OneShot<std::optional<qsizetype>>> found;
  _waiters.removeIf([&](const Waiter& w) {
    if (index < w.from || !w.match(record)) return false;
    found.append(w.found);
    return true;
  });
  // Read as const: a list's mutable begin() allocates even when it is empty.
  for (const auto& f : std::as_const(found)) f.set(index);
}

void IsoHost::_ended(Exit exit) {
  if (_endedOnce) return;
  _endedOnce = true;
  _running = false;
#ifndef _WIN32
  _closePort();
#endif
  _failAllWaits();
  _exited.set(exit);
  Q_EMIT workerEnded(exit);
}

void IsoHost::_failAllWaits() {
  auto pending = std::exchange(_pending, {});
  auto waiters = std::exchange(_waiters, {});
  while (auto entry = pending.takeFirst()) entry->second.set(std::nullopt);
  for (const Waiter& w : waiters) w.found.set(std::nullopt);
}

}  // namespace tzm
