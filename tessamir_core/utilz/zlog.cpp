#include "tessamir_core/utilz/zlog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <limits>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tzm {

namespace {

struct _ZlogState {
  std::mutex mutex;
  LoggerPtr log;
  std::deque<QString> logList;
  std::shared_ptr<FileConsoleUISendLogFilter> currentFileFilter;
  bool flushAtExitRegistered = false;
};

// Never destroyed, so a line logged while statics are torn down still finds its state.
_ZlogState& _state() {
  static _ZlogState* state = new _ZlogState;
  return *state;
}

// A normal exit may come less than five seconds after the last flush.
void _flushAtExit() {
  Zlog::flushFileLogger();
}

bool _stderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

std::shared_ptr<PrettyPrinter> _prettyPrinter() {
  static const bool colors = _stderrIsTerminal();
  return std::make_shared<PrettyPrinter>(colors, /*frameErrors=*/true);
}

std::shared_ptr<PrettyPrinter> _prettyPrinterPlain() {
  return std::make_shared<PrettyPrinter>(/*colors=*/false, /*frameErrors=*/false);
}

LoggerPtr _silentLogger() {
  return std::make_shared<const Logger>(std::make_shared<SilentLogFilter>(), _prettyPrinter(),
                                        std::make_shared<ConsoleOutputFix>());
}

QByteArray _joinLines(const QStringList& lines) {
  QByteArray text;
  for (const QString& line : lines) {
    text += line.toUtf8();
    text += '\n';
  }
  return text;
}

}  // namespace

bool DeviceLogFilter::shouldLog(const LogEvent& event) {
  Zlog::appendToLogList(Zlog::formatLine(event));
  return true;
}

FileConsoleUISendLogFilter::FileConsoleUISendLogFilter(const QString& filePath, bool addToLogList,
                                                       BgLogSendPort sendPort,
                                                       std::chrono::milliseconds flushInterval)
    : _file(filePath),
      _addToLogList(addToLogList),
      _sendPort(std::move(sendPort)),
      _flushInterval(flushInterval) {
  // Log lines name hosts, channels and aliases: the file is the user's alone, also when an
  // earlier run left it readable by others.
  constexpr auto kUserOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  if (_file.open(QIODevice::WriteOnly | QIODevice::Append, kUserOnly)) {
    (void)_file.setPermissions(kUserOnly);
    _flusher = std::thread([this] { _runFlusher(); });
  }
}

FileConsoleUISendLogFilter::~FileConsoleUISendLogFilter() {
  close();
}

void FileConsoleUISendLogFilter::_runFlusher() {
  std::unique_lock lock(_fileMutex);
  while (!_closing) {
    if (!_waitingSince) {
      _lineWaits.wait(lock);
    } else if (std::chrono::steady_clock::now() >= *_waitingSince + _flushInterval) {
      (void)_file.flush();
      _waitingSince.reset();
    } else {
      _lineWaits.wait_until(lock, *_waitingSince + _flushInterval);
    }
  }
}

bool FileConsoleUISendLogFilter::shouldLog(const LogEvent& event) {
  const QString line = Zlog::formatLine(event);
  {
    std::lock_guard lock(_fileMutex);
    if (_file.isOpen()) {
      QByteArray bytes = line.toUtf8();
      bytes += '\n';
      (void)_file.write(bytes);
      if (event.level >= LogLevel::error) {
        (void)_file.flush();
        _waitingSince.reset();
      } else if (!_waitingSince) {
        _waitingSince = std::chrono::steady_clock::now();
        _lineWaits.notify_one();
      }
    }
  }
  if (_addToLogList) Zlog::appendToLogList(line);
  // A port that logs while sending would otherwise forward its own lines without end.
  static thread_local bool inSendPort = false;
  if (_sendPort && !inSendPort) {
    inSendPort = true;
    try {
      _sendPort(line);
    } catch (...) {
      // The line is lost for the UI only.
    }
    inSendPort = false;
  }
  return true;
}

void FileConsoleUISendLogFilter::flush() {
  std::lock_guard lock(_fileMutex);
  if (!_file.isOpen()) return;
  (void)_file.flush();
  _waitingSince.reset();
}

void FileConsoleUISendLogFilter::close() {
  {
    std::lock_guard lock(_fileMutex);
    _closing = true;
    _waitingSince.reset();
    if (_file.isOpen()) {
      (void)_file.flush();
      _file.close();
    }
  }
  _lineWaits.notify_one();
  if (_flusher.joinable() && _flusher.get_id() != std::this_thread::get_id()) _flusher.join();
}

namespace {

// Console text of the main thread waits kConsoleHoldTime from its first line on and leaves in
// one write. A catch-up logs several lines per message and a probe of the worker one: a flush
// posted per turn of the loop woke the loop once more, and its write woke the UI context, which
// drains the worker's standard error, once more, each in the middle of the next round trip
// (worker port benchmark, load 22 on 8 cores: a probe's round trip 46-60 -> 25-36 us).
// Error and fatal lines, lines of other threads (after what waits), a backlog of
// kConsoleHoldBytes and the text waiting at exit leave at once.
class _ConsoleHold {
 public:
  static constexpr qsizetype kConsoleHoldBytes = 64 * 1024;
  static constexpr std::chrono::milliseconds kConsoleHoldTime{50};

  // Never destroyed: a flush due on the loop may still come after static destruction began.
  static _ConsoleHold& instance() {
    static _ConsoleHold* hold = [] {
      auto* h = new _ConsoleHold;
      std::atexit([] { _ConsoleHold::instance().flush(); });
      return h;
    }();
    return *hold;
  }

  void write(const QByteArray& text, bool urgent) {
    std::lock_guard lock(_mutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (urgent || app == nullptr || QThread::currentThread() != app->thread()) {
      _writeHeld();
      _writeOut(text);
      return;
    }
    _held += text;
    if (_held.size() >= kConsoleHoldBytes) {
      _writeHeld();
      return;
    }
    if (!_flushArmed) {
      _flushArmed = true;
      QTimer::singleShot(kConsoleHoldTime, Qt::CoarseTimer, app,
                         [] { _ConsoleHold::instance().flush(); });
    }
  }

  void flush() {
    std::lock_guard lock(_mutex);
    _flushArmed = false;
    _writeHeld();
  }

 private:
  void _writeHeld() {
    if (_held.isEmpty()) return;
    _writeOut(_held);
    _held.resize(0);  // keeps its room for the next turn
  }
  static void _writeOut(const QByteArray& text) {
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
  }

  std::mutex _mutex;
  QByteArray _held;
  bool _flushArmed = false;  // a flush is due on the main thread's loop
};

}  // namespace

void ConsoleOutputFix::output(const QStringList& lines, const LogEvent& event) {
  _ConsoleHold::instance().write(_joinLines(lines), event.level >= LogLevel::error);
}

void SystemConsoleOutput::output(const QStringList& lines, const LogEvent&) {
  const QByteArray text = _joinLines(lines);
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
  std::fflush(stdout);
}

LoggerPtr Zlog::log() {
  std::lock_guard lock(_state().mutex);
  if (!_state().log) _state().log = _silentLogger();  // logNormal
  return _state().log;
}

void Zlog::setLog(LoggerPtr logger) {
  std::lock_guard lock(_state().mutex);
  _state().log = std::move(logger);
}

LoggerPtr Zlog::logNormal() {
  return _silentLogger();
}

namespace {

// Admits error and fatal events and hands each to the context's current file filter too (its
// file, and the list and port it feeds); drops the rest.
class _ErrorsToFileLogFilter final : public LogFilter {
 public:
  bool shouldLog(const LogEvent& event) override {
    if (event.level < LogLevel::error) return false;
    std::shared_ptr<FileConsoleUISendLogFilter> filter;
    {
      std::lock_guard lock(_state().mutex);
      filter = _state().currentFileFilter;
    }
    if (filter) filter->shouldLog(event);
    return true;
  }
};

}  // namespace

LoggerPtr Zlog::logErrorsOnly() {
  return std::make_shared<const Logger>(std::make_shared<_ErrorsToFileLogFilter>(),
                                        _prettyPrinter(), std::make_shared<ConsoleOutputFix>());
}

LoggerPtr Zlog::logOff() {
  return std::make_shared<const Logger>(std::make_shared<SilentLogFilter>(), nullptr, nullptr);
}

LoggerPtr Zlog::logSystemConsole() {
  return std::make_shared<const Logger>(std::make_shared<DeviceLogFilter>(), _prettyPrinterPlain(),
                                        std::make_shared<SystemConsoleOutput>());
}

LoggerPtr Zlog::logFileConsoleUI(const QString& filePath, FileLoggerOptions options) {
  const std::filesystem::path folder = QFileInfo(filePath).filesystemAbsolutePath();
  std::filesystem::create_directories(folder);  // throws filesystem_error

  auto filter = std::make_shared<FileConsoleUISendLogFilter>(filePath, options.addToLogList,
                                                             std::move(options.sendPort));
  {
    std::lock_guard lock(_state().mutex);
    _state().currentFileFilter = filter;
    if (!_state().flushAtExitRegistered) {
      _state().flushAtExitRegistered = true;
      std::atexit(_flushAtExit);
    }
  }
  return std::make_shared<const Logger>(std::move(filter), _prettyPrinter(),
                                        std::make_shared<ConsoleOutputFix>());
}

QCoro::Task<> Zlog::closeFileLogger() {
  std::shared_ptr<FileConsoleUISendLogFilter> filter;
  {
    std::lock_guard lock(_state().mutex);
    filter = std::exchange(_state().currentFileFilter, nullptr);
  }
  if (filter) filter->close();
  co_return;
}

void Zlog::flushFileLogger() {
  std::shared_ptr<FileConsoleUISendLogFilter> filter;
  {
    std::lock_guard lock(_state().mutex);
    filter = _state().currentFileFilter;
  }
  if (filter) filter->flush();
}

QStringList Zlog::logList() {
  std::lock_guard lock(_state().mutex);
  return QStringList(_state().logList.begin(), _state().logList.end());
}

void Zlog::appendToLogList(const QString& line) {
  std::lock_guard lock(_state().mutex);
  auto& list = _state().logList;
  list.push_back(line);
  while (static_cast<qsizetype>(list.size()) > kLogListCap) list.pop_front();
}

void Zlog::clearLogList() {
  std::lock_guard lock(_state().mutex);
  _state().logList.clear();
}

// The local date and time of a second as lines show it. Each conversion to local time asks the
// time-zone rules again, and lines come many to the second: the last second's text is kept per
// thread.
static QString localSecondText(std::chrono::system_clock::time_point time) {
  const qint64 second =
      std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
  thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
  thread_local QString cachedText;
  if (second != cachedSecond) {
    const QDateTime local = QDateTime::fromSecsSinceEpoch(second).toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    cachedText = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(),
                                   t.hour(), t.minute(), t.second());
    cachedSecond = second;
  }
  return cachedText;
}

// Every line logged passes here, a probe of the worker's included: sized once and appended, it
// costs one allocation where the joined pieces cost one each.
QString Zlog::formatLine(const LogEvent& event) {
  static constexpr QLatin1StringView kErrorTag(" Error: ");
  static constexpr QLatin1StringView kTraceTag(" StackTrace: ");
  const QString level = logLevelName(event.level);
  const QString second = localSecondText(event.time);
  qsizetype size = 1 + level.size() + 2 + second.size() + 2 + event.message.size();
  if (event.error) size += kErrorTag.size() + event.error->size();
  if (event.stackTrace) size += kTraceTag.size() + event.stackTrace->size();
  QString line;
  line.reserve(size);
  line.append(QLatin1Char('[')).append(level).append(QLatin1StringView("] "));
  line.append(second).append(QLatin1StringView(": ")).append(event.message);
  if (event.error) line.append(kErrorTag).append(*event.error);
  if (event.stackTrace) line.append(kTraceTag).append(*event.stackTrace);
  return line;
}

QString Zlog::fingerprint(const QByteArray& secret) {
  return QString::fromLatin1(
      QCryptographicHash::hash(secret, QCryptographicHash::Sha256).first(8).toHex());
}

QString Zlog::fingerprint(const QString& secret) {
  return fingerprint(secret.toUtf8());
}

}  // namespace tzm
