#include "tessamir_core/proc/port/iso_host.h"

#include <stdexcept>
#include <utility>

#include "tessamir_core/iso_records/iso_startup_records.h"

namespace tzm {

using namespace std::chrono_literals;

namespace {
// How long a killed worker may take to be reaped.
constexpr auto kReapLimit = 30s;
}  // namespace

IsoHost::IsoHost(QObject* parent) : QObject(parent) {}

IsoHost::~IsoHost() {
  if (!_process) return;
  QObject::disconnect(_process, nullptr, this, nullptr);
  if (_process->state() != QProcess::NotRunning) {
    _process->kill();
    _process->waitForFinished(static_cast<int>(std::chrono::milliseconds(kReapLimit).count()));
  }
  _running = false;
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
  const QString hugePages = QStringLiteral("glibc.malloc.hugetlb=1");
  const QString tunables = given.value(name);
  // A choice made by whoever started us stands.
  if (!tunables.contains(QStringLiteral("glibc.malloc.hugetlb"))) {
    given.insert(name, tunables.isEmpty() ? hugePages : tunables + QLatin1Char(':') + hugePages);
  }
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
  _received.clear();
  _receivedCount = 0;
  _keepRecords = options.keepRecords;
  _stderrLines.clear();
  _stderrPartial.clear();
  _exited = OneShot<Exit>();
  _endedOnce = false;

  _process = new QProcess(this);
  _process->setProgram(options.program);
  _process->setProcessEnvironment(workerEnvironment(QProcessEnvironment::systemEnvironment()));
  _process->setArguments(options.arguments.value_or(options.args.toArguments()));
  connect(_process, &QProcess::readyReadStandardOutput, this, [this] { _readStdout(); });
  connect(_process, &QProcess::readyReadStandardError, this, [this] { _readStderr(false); });
  connect(_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
    _readStdout();
    _readStderr(true);
    _ended({code, status == QProcess::CrashExit});
  });
  connect(_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) _ended({-1, true, true});
  });
  _running = true;
  _process->start(QIODevice::ReadWrite);
  return true;
}

void IsoHost::send(const IsoEnvelope& record) {
  const QByteArray frame = encodeIsoFrame(record);
  if (_running) _process->write(frame);
}

void IsoHost::writeRaw(const QByteArray& bytes) {
  if (_running) _process->write(bytes);
}

QCoro::Task<std::optional<IsoEnvelope>> IsoHost::request(IsoEnvelope command,
                                                         std::chrono::milliseconds limit) {
  if (!_running) co_return std::nullopt;
  if (_pending.contains(command.id)) {
    throw std::logic_error("A request with this id is waiting already");
  }
  OneShot<std::optional<IsoEnvelope>> reply;
  _pending.insert(command.id, reply);
  send(command);
  const auto answer = co_await reply.waitFor(limit);
  _pending.remove(command.id);
  if (!answer) co_return std::nullopt;
  co_return *answer;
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
  const auto index = co_await found.waitFor(limit);
  _waiters.removeIf([key](const Waiter& w) { return w.key == key; });
  if (!index) co_return std::nullopt;
  co_return *index;
}

void IsoHost::closeInput() {
  if (_running) _process->closeWriteChannel();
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

void IsoHost::_readStdout() {
  if (!_process) return;
  const QByteArray bytes = _process->readAllStandardOutput();
  if (bytes.isEmpty() || _reader.failed()) return;
  for (const IsoEnvelope& record : _reader.feed(bytes)) _take(record);
  if (_reader.failed()) {
    // A worker that writes what is no frame cannot be trusted with the next command either.
    _stderrLines.append(QStringLiteral("[IsoHost] worker port failed: ") + _reader.error());
    kill();
    Q_EMIT portFailed(_reader.error());
  }
}

void IsoHost::_readStderr(bool flush) {
  if (!_process) return;
  _stderrPartial += _process->readAllStandardError();
  qsizetype start = 0;
  for (qsizetype nl = _stderrPartial.indexOf('\n'); nl >= 0;
       nl = _stderrPartial.indexOf('\n', start)) {
    const QString line = QString::fromUtf8(_stderrPartial.mid(start, nl - start));
    start = nl + 1;
    _stderrLines.append(line);
    Q_EMIT stderrLine(line);
  }
  _stderrPartial.remove(0, start);
  if (flush && !_stderrPartial.isEmpty()) {
    const QString line = QString::fromUtf8(std::exchange(_stderrPartial, QByteArray()));
    _stderrLines.append(line);
    Q_EMIT stderrLine(line);
  }
  // Trimmed only at twice the lines kept: trimming at every read moved all the lines kept once
  // per read, and a worker that logs a line at a time then kept its host busy with nothing else.
  if (_stderrLines.size() > 2 * kStderrLinesKept) {
    _stderrLines.remove(0, _stderrLines.size() - kStderrLinesKept);
  }
}

void IsoHost::_take(const IsoEnvelope& record) {
  if (_keepRecords) _received.append(record);
  const qsizetype index = _receivedCount++;
  Q_EMIT recordReceived(record);
  if (record.id != 0) {
    if (auto reply = _pending.take(record.id)) reply->set(record);
  }
  // Set outside the list: a resumed waiter may start the next wait at once.
  QList<OneShot<std::optional<qsizetype>>> found;
  _waiters.removeIf([&](const Waiter& w) {
    if (index < w.from || !w.match(record)) return false;
    found.append(w.found);
    return true;
  });
  for (const auto& f : found) f.set(index);
}

void IsoHost::_ended(Exit exit) {
  if (_endedOnce) return;
  _endedOnce = true;
  _running = false;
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
