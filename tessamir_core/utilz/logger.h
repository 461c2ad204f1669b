// A levelled logger: each call becomes an event that a filter admits or drops, a printer renders
// to lines and an output writes. Zlog (zlog.h) assembles the loggers the program uses.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace tzm {

enum class LogLevel { trace, debug, info, warning, error, fatal };

// "TRACE", "DEBUG", "INFO", "WARNING", "ERROR", "FATAL".
QString logLevelName(LogLevel level);

// Appends the bytes text.toUtf8() gives (a lone surrogate as '?') without a byte array of their
// own: log text is converted straight into the buffer that writes it.
void appendUtf8(QByteArray& out, QStringView text);
// Appends a copy of `bytes`, which must not lie in `out` (a log line's bytes are copied into the
// buffers that write them, where QByteArray::append's checks cost as much as the copy).
void appendBytes(QByteArray& out, QByteArrayView bytes);

// The text form of an error object or a stack trace handed to a logging call; absent when the
// caller gives none. Converts from the usual error carriers so call sites stay short:
//   log->error("[MBM] write failed", e);            // e: a std::exception
//   log->error("[MBM] write failed", text, trace);  // QString, const char* or std::string
class LogText {
 public:
  LogText() = default;
  LogText(std::nullopt_t) {}
  LogText(const QString& text) : _text(text) {}
  LogText(const std::optional<QString>& text) : _text(text) {}
  LogText(const char* text) : _text(QString::fromUtf8(text)) {}
  LogText(const std::string& text) : _text(QString::fromStdString(text)) {}
  LogText(const std::exception& e) : _text(QString::fromUtf8(e.what())) {}

  const std::optional<QString>& value() const { return _text; }

 private:
  std::optional<QString> _text;
};

// An event's message in UTF-8, converted when first asked for: a line bound for the file and the
// console is converted once. The buffer is the thread's and keeps its room from line to line. A
// copied event converts again (its copy may be changed).
class LogMessageBytes {
 public:
  LogMessageBytes() = default;
  LogMessageBytes(const LogMessageBytes&) {}
  LogMessageBytes& operator=(const LogMessageBytes&) {
    _converted = false;
    return *this;
  }
  ~LogMessageBytes();

  // Valid while the owner lives, unchanged.
  QByteArrayView of(const QString& message) const;

 private:
  mutable QByteArray _bytes;
  mutable bool _converted = false;
};

struct LogEvent {
  LogLevel level = LogLevel::info;
  QString message;
  std::optional<QString> error;
  std::optional<QString> stackTrace;
  std::chrono::system_clock::time_point time;  // when the logging call was made
  LogMessageBytes messageBytes{};

  // message.toUtf8()'s bytes.
  QByteArrayView messageUtf8() const { return messageBytes.of(message); }
};

// Filters, printers and outputs may be called from any thread at once; those with state lock it.
class LogFilter {
 public:
  virtual ~LogFilter() = default;
  virtual bool shouldLog(const LogEvent& event) = 0;
};

class LogPrinter {
 public:
  virtual ~LogPrinter() = default;
  virtual QStringList log(const LogEvent& event) = 0;
  // Appends the lines log() gives to `text`, each in UTF-8 and ended by '\n'. A printer may
  // override it to skip the list; the bytes must stay the same.
  virtual void print(const LogEvent& event, QByteArray& text);
};

class LogOutput {
 public:
  virtual ~LogOutput() = default;
  virtual void output(const QStringList& lines, const LogEvent& event) = 0;
};

// An output that writes bytes: the logger hands it the printer's text (print()), not the list of
// lines.
class LogTextOutput : public LogOutput {
 public:
  virtual void outputText(const QByteArray& text, const LogEvent& event) = 0;
  void output(const QStringList& lines, const LogEvent& event) final;
  // Writes the text `printer` prints for the event: by default printed into a buffer the thread
  // keeps and handed to outputText(). An output that holds text may have the printer append to it
  // instead (under its lock: the printer must not log); the bytes stay the same.
  virtual void outputPrinted(LogPrinter& printer, const LogEvent& event);
};

// Admits no event: the filter of the loggers that must write nothing.
class SilentLogFilter final : public LogFilter {
 public:
  bool shouldLog(const LogEvent&) override { return false; }
};

// Renders an event for a developer's console: the message, then the error, then at most
// kTraceLines lines of the stack trace. With colours, each line is tinted by level; with
// frameErrors, error and fatal events are drawn inside a box.
class PrettyPrinter final : public LogPrinter {
 public:
  static constexpr int kTraceLines = 8;

  PrettyPrinter(bool colors, bool frameErrors) : _colors(colors), _frameErrors(frameErrors) {}
  QStringList log(const LogEvent& event) override;
  void print(const LogEvent& event, QByteArray& text) override;

 private:
  bool _colors;
  bool _frameErrors;
};

class Logger {
 public:
  Logger(std::shared_ptr<LogFilter> filter, std::shared_ptr<LogPrinter> printer,
         std::shared_ptr<LogOutput> output);

  // Never throws and never fails the caller: a line that cannot be written is lost.
  void log(LogLevel level, const QString& message, const LogText& error = {},
           const LogText& stackTrace = {}) const noexcept;

  void trace(const QString& message, const LogText& error = {},
             const LogText& stackTrace = {}) const noexcept {
    log(LogLevel::trace, message, error, stackTrace);
  }
  void debug(const QString& message, const LogText& error = {},
             const LogText& stackTrace = {}) const noexcept {
    log(LogLevel::debug, message, error, stackTrace);
  }
  void info(const QString& message, const LogText& error = {},
            const LogText& stackTrace = {}) const noexcept {
    log(LogLevel::info, message, error, stackTrace);
  }
  void warning(const QString& message, const LogText& error = {},
               const LogText& stackTrace = {}) const noexcept {
    log(LogLevel::warning, message, error, stackTrace);
  }
  void error(const QString& message, const LogText& error = {},
             const LogText& stackTrace = {}) const noexcept {
    log(LogLevel::error, message, error, stackTrace);
  }
  void fatal(const QString& message, const LogText& error = {},
             const LogText& stackTrace = {}) const noexcept {
    log(LogLevel::fatal, message, error, stackTrace);
  }

 private:
  std::shared_ptr<LogFilter> _filter;
  std::shared_ptr<LogPrinter> _printer;
  std::shared_ptr<LogOutput> _output;
  LogTextOutput* _textOutput = nullptr;  // _output, when it takes bytes
};

using LoggerPtr = std::shared_ptr<const Logger>;

}  // namespace tzm
