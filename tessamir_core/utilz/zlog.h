// The logging front of both execution contexts.
//
// Every component logs with its bracketed tag at the head of the message, either through the
// context's shared logger or through a logger of its own:
//   tzm::Zlog::log()->info("[MAIN] ready");
//   static const tzm::LoggerPtr _log = tzm::Zlog::logNormal();  // writes nothing
//   _log->error("[MBM] write failed", e, trace);
//
// A written line reads "[LEVEL] yyyy-MM-dd HH:mm:ss: message Error: ... StackTrace: ...", the
// local time to the second, the last two parts only when given. Only the device and file filters
// write lines anywhere, and a logErrorsOnly logger its error and fatal lines; loggers from
// logNormal and logOff drop everything.
//
// Everything here may be called from any thread of the process (the cipher pool logs too).
// Never log a secret; trace one by its fingerprint().
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "tessamir_core/utilz/logger.h"

namespace tzm {

// Where the worker's file logger forwards each written line to the UI context (the worker wraps
// it into its log record). Called on the thread that logged, so it must be safe to call from any
// thread; whatever it throws is ignored.
using BgLogSendPort = std::function<void(const QString& line)>;

// Formats each event as a log line and appends it to Zlog's log list; admits every event.
class DeviceLogFilter final : public LogFilter {
 public:
  bool shouldLog(const LogEvent& event) override;
};

// Writes each line to a log file opened for appending, optionally to Zlog's log list and to the
// UI context; admits every event. Error and fatal lines reach the file at once; any other line
// within kFlushInterval, also when no further line follows: a flusher thread of the filter pushes
// what waits, so the last lines before a crash or a kill are in the file. A logging call never
// waits on the disk for longer than one write of what is buffered (the flusher writes under the
// lock the logging calls take).
class FileConsoleUISendLogFilter final : public LogFilter {
 public:
  static constexpr std::chrono::seconds kFlushInterval{5};
  // Lines waiting beyond this many bytes go to the file at once.
  static constexpr qsizetype kPendingBytes = 16 * 1024;

  // The file is created, or narrowed, to be readable and writable by the user only. A file that
  // cannot be opened is skipped silently: lines still reach the list and the port.
  FileConsoleUISendLogFilter(const QString& filePath, bool addToLogList, BgLogSendPort sendPort,
                             std::chrono::milliseconds flushInterval = kFlushInterval);
  ~FileConsoleUISendLogFilter() override;
  FileConsoleUISendLogFilter(const FileConsoleUISendLogFilter&) = delete;
  FileConsoleUISendLogFilter& operator=(const FileConsoleUISendLogFilter&) = delete;

  bool shouldLog(const LogEvent& event) override;

  // Pushes buffered lines to the file now.
  void flush();
  // Flushes and closes the file and stops the flusher; later lines reach the list and the port
  // only.
  void close();

 private:
  void _runFlusher();
  void _writePending();  // under _fileMutex

  std::mutex _fileMutex;
  std::condition_variable _lineWaits;  // a line waits, or the filter closes
  QFile _file;
  QByteArray _pending;  // lines not yet written to _file, in UTF-8
  const bool _addToLogList;
  const BgLogSendPort _sendPort;
  const std::chrono::milliseconds _flushInterval;
  // When the oldest line not yet flushed was written; none waits when unset.
  std::optional<std::chrono::steady_clock::time_point> _waitingSince;
  bool _closing = false;
  std::thread _flusher;
};

// Writes each event's printed lines as one text to the developer's console (standard error;
// standard output of the worker is its port to the UI context).
class ConsoleOutputFix final : public LogTextOutput {
 public:
  void outputText(const QByteArray& text, const LogEvent& event) override;
  void outputPrinted(LogPrinter& printer, const LogEvent& event) override;
};

// Writes each event's printed lines as one text to standard output.
class SystemConsoleOutput final : public LogTextOutput {
 public:
  void outputText(const QByteArray& text, const LogEvent& event) override;
};

struct FileLoggerOptions {
  bool addToLogList = false;
  BgLogSendPort sendPort;
};

class Zlog {
 public:
  static constexpr qsizetype kLogListCap = 2000;

  // The context's shared logger; a logNormal logger until setLog() replaces it.
  static LoggerPtr log();
  static void setLog(LoggerPtr logger);

  // Write nothing anywhere (kept so components can hold a logger of their own).
  static LoggerPtr logNormal();
  static LoggerPtr logOff();
  // Drops lines below error; error and fatal lines go to the console and, through the current
  // file filter at the time of the line, to the context's log file (and its list and port).
  static LoggerPtr logErrorsOnly();
  // Plain lines to standard output and to the log list. Never in the worker, whose standard
  // output is its port.
  static LoggerPtr logSystemConsole();
  // Appends to filePath, creating its missing folders; the new filter becomes the current file
  // filter. Throws std::filesystem::filesystem_error when a folder cannot be created.
  //   Zlog::logFileConsoleUI(dir + "/tzm_ui.log", {.addToLogList = true});
  //   Zlog::logFileConsoleUI(dir + "/tzm_bg.log", {.sendPort = port});
  static LoggerPtr logFileConsoleUI(const QString& filePath, FileLoggerOptions options = {});
  // Flushes and closes the current file filter's file, ignoring errors, and forgets the filter.
  static QCoro::Task<> closeFileLogger();
  // Pushes what the current file filter buffers to its file now (a process about to end).
  static void flushFileLogger();

  // The in-memory list of recent lines, oldest first, at most kLogListCap.
  static QStringList logList();
  // Appends a line; beyond the cap the oldest line goes.
  static void appendToLogList(const QString& line);
  static void clearLogList();

  static QString formatLine(const LogEvent& event);

  // How a secret (invite code, channel uuid, key) may appear in a log line: the first 8 bytes of
  // its SHA-256 as 16 lowercase hex digits. Text is hashed as UTF-8.
  static QString fingerprint(const QByteArray& secret);
  static QString fingerprint(const QString& secret);
  static QString fingerprint(const char* secret) { return fingerprint(QString::fromUtf8(secret)); }
};

}  // namespace tzm
