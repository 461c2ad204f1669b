#include "tessamir_core/utilz/zlog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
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

// A text kept for the next line of a thread is at most this long: one huge line does not hold
// its room for good.
constexpr qsizetype _kSpareChars = 16 * 1024;

// A line reads "[LEVEL] yyyy-MM-dd HH:mm:ss: message Error: ... StackTrace: ...". Every line
// logged passes here, a probe of the worker's included: its pieces are copied into a text sized
// once, without the appends' checks. The head is ASCII, kept in both forms: the file takes the
// line in UTF-8, the log list and the port as text.
struct _Ascii {
  std::string_view bytes;
  std::u16string_view units;
};
constexpr _Ascii _kLevelTags[] = {
    {"[TRACE] ", u"[TRACE] "},     {"[DEBUG] ", u"[DEBUG] "}, {"[INFO] ", u"[INFO] "},
    {"[WARNING] ", u"[WARNING] "}, {"[ERROR] ", u"[ERROR] "}, {"[FATAL] ", u"[FATAL] "}};
constexpr std::u16string_view _kErrorTag = u" Error: ";
constexpr std::u16string_view _kTraceTag = u" StackTrace: ";

_Ascii _levelTag(LogLevel level) {
  const auto index = static_cast<std::size_t>(level);
  return index < std::size(_kLevelTags) ? _kLevelTags[index] : _kLevelTags[2];
}

// "yyyy-MM-dd HH:mm:ss: ", local time. Each conversion to local time asks the time-zone rules
// again, and lines come many to the second: the last second's text is kept per thread.
_Ascii _secondText(std::chrono::system_clock::time_point time) {
  static constexpr int kRoom = 64;  // far more than any year prints
  struct Cached {
    qint64 second = std::numeric_limits<qint64>::min();
    char bytes[kRoom];
    char16_t units[kRoom];
    std::size_t size = 0;
  };
  thread_local Cached cached;
  const qint64 second = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
  if (second != cached.second) {
    const QDateTime local = QDateTime::fromSecsSinceEpoch(second).toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    const int n = std::snprintf(cached.bytes, sizeof cached.bytes, "%04d-%02d-%02d %02d:%02d:%02d: ",
                                d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
    cached.size = static_cast<std::size_t>(std::clamp(n, 0, kRoom - 1));
    std::copy(cached.bytes, cached.bytes + cached.size, cached.units);
    cached.second = second;
  }
  return {{cached.bytes, cached.size}, {cached.units, cached.size}};
}

template <class Char>
Char* _copy(Char* out, std::basic_string_view<Char> text) {
  return std::copy(text.begin(), text.end(), out);
}
char16_t* _copy(char16_t* out, const QString& text) {
  std::memcpy(out, text.constData(), static_cast<std::size_t>(text.size()) * sizeof(char16_t));
  return out + text.size();
}

// An event's line: measured, then written into a text of that size or appended in UTF-8.
class _Line {
 public:
  explicit _Line(const LogEvent& event)
      : _event(event), _tag(_levelTag(event.level)), _second(_secondText(event.time)) {}

  qsizetype size() const {
    qsizetype size = static_cast<qsizetype>(_tag.units.size() + _second.units.size()) +
                     _event.message.size();
    if (_event.error) size += static_cast<qsizetype>(_kErrorTag.size()) + _event.error->size();
    if (_event.stackTrace) {
      size += static_cast<qsizetype>(_kTraceTag.size()) + _event.stackTrace->size();
    }
    return size;
  }
  void write(QString& line) const {
    char16_t* out = reinterpret_cast<char16_t*>(line.data());
    out = _copy(_copy(_copy(out, _tag.units), _second.units), _event.message);
    if (_event.error) out = _copy(_copy(out, _kErrorTag), *_event.error);
    if (_event.stackTrace) (void)_copy(_copy(out, _kTraceTag), *_event.stackTrace);
  }

  // The line's bytes and a '\n' at the end of `out`, the message's from `message` (its UTF-8).
  void appendUtf8Line(QByteArray& out, QByteArrayView message) const {
    const qsizetype at = out.size();
    const bool plain = !_event.error && !_event.stackTrace;
    out.resize(at + static_cast<qsizetype>(_tag.bytes.size() + _second.bytes.size()) +
               message.size() + (plain ? 1 : 0));
    char* end = _copy(_copy(out.data() + at, _tag.bytes), _second.bytes);
    end = std::copy(message.begin(), message.end(), end);
    if (plain) {
      *end = '\n';
      return;
    }
    // An error or a trace is rare: converted as it comes.
    if (_event.error) {
      appendUtf8(out, _kErrorTag);
      appendUtf8(out, *_event.error);
    }
    if (_event.stackTrace) {
      appendUtf8(out, _kTraceTag);
      appendUtf8(out, *_event.stackTrace);
    }
    out.append('\n');
  }

 private:
  const LogEvent& _event;
  _Ascii _tag;
  _Ascii _second;
};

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
  // Unbuffered: the lines wait in _pending, converted straight into it.
  if (_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, kUserOnly)) {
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
      _writePending();
      _waitingSince.reset();
    } else {
      _lineWaits.wait_until(lock, *_waitingSince + _flushInterval);
    }
  }
}

bool FileConsoleUISendLogFilter::shouldLog(const LogEvent& event) {
  const _Line parts(event);
  // Converted outside the lock; the console printer takes the same bytes.
  const QByteArrayView message = event.messageUtf8();
  {
    std::lock_guard lock(_fileMutex);
    if (_file.isOpen()) {
      parts.appendUtf8Line(_pending, message);
      if (event.level >= LogLevel::error) {
        _writePending();
        _waitingSince.reset();
      } else {
        if (_pending.size() >= kPendingBytes) _writePending();
        if (!_waitingSince) {
          _waitingSince = std::chrono::steady_clock::now();
          _lineWaits.notify_one();
        }
      }
    }
  }
  if (!_addToLogList && !_sendPort) return true;
  // The text keeps its room for the thread's next line (what takes a copy of it shares it, and
  // the next line then gets a text of its own); a line logged while this one is sent finds it
  // taken and makes its own.
  static thread_local QString spare;
  QString line = std::exchange(spare, QString());
  line.resize(parts.size());
  parts.write(line);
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
  if (line.capacity() <= _kSpareChars) spare = std::move(line);
  return true;
}

void FileConsoleUISendLogFilter::flush() {
  std::lock_guard lock(_fileMutex);
  if (!_file.isOpen()) return;
  _writePending();
  _waitingSince.reset();
}

void FileConsoleUISendLogFilter::_writePending() {
  if (_pending.isEmpty()) return;
  (void)_file.write(_pending);
  _pending.resize(0);  // keeps its room
}

void FileConsoleUISendLogFilter::close() {
  {
    std::lock_guard lock(_fileMutex);
    _closing = true;
    _waitingSince.reset();
    if (_file.isOpen()) {
      _writePending();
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

  // Whether a text of this thread may wait for the loop.
  static bool holds(bool urgent) {
    const QCoreApplication* app = QCoreApplication::instance();
    return !urgent && app != nullptr && _onThreadOf(app);
  }

  void write(const QByteArray& text, bool urgent) {
    std::lock_guard lock(_mutex);
    if (!holds(urgent)) {
      _writeHeld();
      _writeOut(text);
      return;
    }
    appendBytes(_held, text);
    _heldGrew();
  }

  // The text printed straight behind what waits; only for a text that holds() lets wait.
  void writePrinted(LogPrinter& printer, const LogEvent& event) {
    std::lock_guard lock(_mutex);
    const qsizetype at = _held.size();
    try {
      printer.print(event, _held);
    } catch (...) {
      _held.resize(at);
      throw;
    }
    if (_held.size() > at) _heldGrew();
  }

  void flush() {
    std::lock_guard lock(_mutex);
    _flushArmed = false;
    _writeHeld();
  }

 private:
  // Text was added to what waits (under the lock, on the main thread).
  void _heldGrew() {
    QCoreApplication* app = QCoreApplication::instance();
    if (_held.size() >= kConsoleHoldBytes || app == nullptr) {
      _writeHeld();
      return;
    }
    if (!_flushArmed) {
      _flushArmed = true;
      QTimer::singleShot(kConsoleHoldTime, Qt::CoarseTimer, app,
                         [] { _ConsoleHold::instance().flush(); });
    }
  }

  void _writeHeld() {
    if (_held.isEmpty()) return;
    _writeOut(_held);
    _held.resize(0);  // keeps its room for the next turn
  }
  // A thread's QThread is the same for all its life: asked once per thread, not per line.
  static bool _onThreadOf(const QCoreApplication* app) {
    thread_local QThread* const current = QThread::currentThread();
    return current == app->thread();
  }
  static void _writeOut(const QByteArray& text) {
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
  }

  std::mutex _mutex;
  QByteArray _held;
  bool _flushArmed = false;  // a flush is due on the main thread's loop
};

}  // namespace

void ConsoleOutputFix::outputText(const QByteArray& text, const LogEvent& event) {
  _ConsoleHold::instance().write(text, event.level >= LogLevel::error);
}

// Text that waits is printed where it waits, without a buffer of its own to copy from.
void ConsoleOutputFix::outputPrinted(LogPrinter& printer, const LogEvent& event) {
  if (_ConsoleHold::holds(event.level >= LogLevel::error)) {
    _ConsoleHold::instance().writePrinted(printer, event);
  } else {
    LogTextOutput::outputPrinted(printer, event);
  }
}

void SystemConsoleOutput::outputText(const QByteArray& text, const LogEvent&) {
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

QString Zlog::formatLine(const LogEvent& event) {
  const _Line parts(event);
  QString line(parts.size(), Qt::Uninitialized);
  parts.write(line);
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
