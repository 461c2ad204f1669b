#include "tessamir_core/utilz/logger.h"

#include <utility>

namespace tzm {

QString logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::trace:
      return QStringLiteral("TRACE");
    case LogLevel::debug:
      return QStringLiteral("DEBUG");
    case LogLevel::info:
      return QStringLiteral("INFO");
    case LogLevel::warning:
      return QStringLiteral("WARNING");
    case LogLevel::error:
      return QStringLiteral("ERROR");
    case LogLevel::fatal:
      return QStringLiteral("FATAL");
  }
  return QStringLiteral("INFO");
}

namespace {

// 256-colour ANSI foregrounds; debug keeps the terminal's own colour.
const char* _ansiColor(LogLevel level) {
  switch (level) {
    case LogLevel::trace:
      return "\x1b[38;5;244m";
    case LogLevel::debug:
      return nullptr;
    case LogLevel::info:
      return "\x1b[38;5;12m";
    case LogLevel::warning:
      return "\x1b[38;5;208m";
    case LogLevel::error:
      return "\x1b[38;5;196m";
    case LogLevel::fatal:
      return "\x1b[38;5;199m";
  }
  return nullptr;
}

constexpr int _kFrameWidth = 80;

}  // namespace

QStringList PrettyPrinter::log(const LogEvent& event) {
  const char* color = _colors ? _ansiColor(event.level) : nullptr;
  const bool framed = _frameErrors && event.level >= LogLevel::error;
  // Most events are one plain line: it is the message as it is.
  if (!framed && !event.error && !event.stackTrace && !event.message.contains(QLatin1Char('\n'))) {
    if (!color) return {event.message};
    return {QString::fromLatin1(color) + event.message + QStringLiteral("\x1b[0m")};
  }

  // Sections are kept apart so a frame can draw a divider between them.
  QList<QStringList> sections;
  sections.append(event.message.split(QLatin1Char('\n')));
  if (event.error) sections.append(event.error->split(QLatin1Char('\n')));
  if (event.stackTrace) {
    QStringList frames = event.stackTrace->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (frames.size() > kTraceLines) frames.resize(kTraceLines);
    if (!frames.isEmpty()) sections.append(frames);
  }

  QStringList lines;
  if (framed) lines.append(QStringLiteral("┌") + QString(_kFrameWidth, QChar(u'─')));
  for (qsizetype i = 0; i < sections.size(); ++i) {
    if (framed && i > 0) lines.append(QStringLiteral("├") + QString(_kFrameWidth, QChar(u'┄')));
    for (const QString& line : sections[i]) {
      lines.append(framed ? QStringLiteral("│ ") + line : line);
    }
  }
  if (framed) lines.append(QStringLiteral("└") + QString(_kFrameWidth, QChar(u'─')));

  if (color) {
    const QString prefix = QString::fromLatin1(color);
    for (QString& line : lines) line = prefix + line + QStringLiteral("\x1b[0m");
  }
  return lines;
}

Logger::Logger(std::shared_ptr<LogFilter> filter, std::shared_ptr<LogPrinter> printer,
               std::shared_ptr<LogOutput> output)
    : _filter(std::move(filter)), _printer(std::move(printer)), _output(std::move(output)) {}

void Logger::log(LogLevel level, const QString& message, const LogText& error,
                 const LogText& stackTrace) const noexcept {
  try {
    const LogEvent event{level, message, error.value(), stackTrace.value(),
                         std::chrono::system_clock::now()};
    if (!_filter || !_filter->shouldLog(event)) return;
    if (!_printer || !_output) return;
    const QStringList lines = _printer->log(event);
    if (!lines.isEmpty()) _output->output(lines, event);
  } catch (...) {
    // Logging never fails its caller; the line is lost.
  }
}

}  // namespace tzm
