#include "tessamir_core/utilz/logger.h"

#include <algorithm>
#include <cstring>
#include <string_view>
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

constexpr qsizetype _kAsciiBlock = 32;

// The _kAsciiBlock units at `src` written to `dst` as bytes when all are ASCII.
Q_ALWAYS_INLINE bool _asciiBlock(const char16_t* src, unsigned char* dst) {
  // Copies of their own: the compiler cannot tell the text and the buffer apart otherwise.
  char16_t units[_kAsciiBlock];
  std::memcpy(units, src, sizeof units);
  char16_t any = 0;
  for (const char16_t u : units) any |= u;
  if (any >= 0x80) return false;
  unsigned char bytes[_kAsciiBlock];
  for (qsizetype k = 0; k < _kAsciiBlock; ++k) bytes[k] = static_cast<unsigned char>(units[k]);
  std::memcpy(dst, bytes, sizeof bytes);
  return true;
}

}  // namespace

void appendUtf8(QByteArray& out, QStringView text) {
  const char16_t* src = text.utf16();
  const qsizetype n = text.size();
  const qsizetype at = out.size();
  out.resize(at + 3 * n);  // a pair takes 4 bytes for 2 units, every other unit at most 3
  auto* dst = reinterpret_cast<unsigned char*>(out.data() + at);
  // Log text is nearly all ASCII: a block of it is told and narrowed at once (both vectorise);
  // only a block holding something else goes unit by unit.
  constexpr qsizetype kBlock = _kAsciiBlock;
  qsizetype i = 0;
  while (i < n) {
    if (n - i >= kBlock) {
      if (_asciiBlock(src + i, dst)) {
        dst += kBlock;
        i += kBlock;
        continue;
      }
    } else if (n >= kBlock && _asciiBlock(src + n - kBlock, dst - (kBlock - (n - i)))) {
      // The rest as the last block, which reaches back over units already written: being
      // ASCII, they took one byte each, the same bytes.
      dst += n - i;
      break;
    }
    for (const qsizetype blockEnd = std::min(n, i + kBlock); i < blockEnd; ++i) {
      const char32_t u = src[i];
      if (u < 0x80) {
        *dst++ = static_cast<unsigned char>(u);
      } else if (u < 0x800) {
        *dst++ = static_cast<unsigned char>(0xc0 | (u >> 6));
        *dst++ = static_cast<unsigned char>(0x80 | (u & 0x3f));
      } else if (!QChar::isSurrogate(u)) {
        *dst++ = static_cast<unsigned char>(0xe0 | (u >> 12));
        *dst++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3f));
        *dst++ = static_cast<unsigned char>(0x80 | (u & 0x3f));
      } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(src[i + 1])) {
        // A pair may reach one unit past the block.
        const char32_t c = QChar::surrogateToUcs4(static_cast<char16_t>(u), src[++i]);
        *dst++ = static_cast<unsigned char>(0xf0 | (c >> 18));
        *dst++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3f));
        *dst++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3f));
        *dst++ = static_cast<unsigned char>(0x80 | (c & 0x3f));
      } else {
        *dst++ = '?';  // as toUtf8 writes a lone surrogate
      }
    }
  }
  out.resize(reinterpret_cast<char*>(dst) - out.constData());
}

namespace {

// A buffer kept for the thread's next line is at most this large: one huge line does not hold its
// room for good.
constexpr qsizetype _kSpareBytes = 64 * 1024;

QByteArray& _spareMessageBytes() {
  static thread_local QByteArray spare;
  return spare;
}

}  // namespace

LogMessageBytes::~LogMessageBytes() {
  if (_converted && _bytes.capacity() <= _kSpareBytes) _spareMessageBytes() = std::move(_bytes);
}

QByteArrayView LogMessageBytes::of(const QString& message) const {
  if (!_converted) {
    // A line logged while this one is converted or written finds the spare taken and makes its
    // own.
    _bytes = std::exchange(_spareMessageBytes(), QByteArray());
    _bytes.resize(0);
    appendUtf8(_bytes, message);
    _converted = true;
  }
  return _bytes;
}

void appendBytes(QByteArray& out, QByteArrayView bytes) {
  const qsizetype at = out.size();
  out.resize(at + bytes.size());
  if (!bytes.isEmpty()) std::memcpy(out.data() + at, bytes.data(), static_cast<size_t>(bytes.size()));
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
constexpr char _kColorEnd[] = "\x1b[0m";

}  // namespace

void LogPrinter::print(const LogEvent& event, QByteArray& text) {
  for (const QString& line : log(event)) {
    appendUtf8(text, line);
    text.append('\n');
  }
}

void LogTextOutput::output(const QStringList& lines, const LogEvent& event) {
  QByteArray text;
  for (const QString& line : lines) {
    appendUtf8(text, line);
    text.append('\n');
  }
  outputText(text, event);
}

void LogTextOutput::outputPrinted(LogPrinter& printer, const LogEvent& event) {
  // The buffer keeps its room for the thread's next line; a line logged while this one is
  // printed or written finds it taken and makes its own.
  static thread_local QByteArray spare;
  QByteArray text = std::exchange(spare, QByteArray());
  text.resize(0);
  printer.print(event, text);
  if (!text.isEmpty()) outputText(text, event);
  if (text.capacity() <= _kSpareBytes) spare = std::move(text);  // one huge line keeps none
}

QStringList PrettyPrinter::log(const LogEvent& event) {
  const char* color = _colors ? _ansiColor(event.level) : nullptr;
  const bool framed = _frameErrors && event.level >= LogLevel::error;
  // Most events are one plain line: it is the message as it is.
  if (!framed && !event.error && !event.stackTrace && !event.message.contains(QLatin1Char('\n'))) {
    if (!color) return {event.message};
    return {QString::fromLatin1(color) + event.message + QLatin1StringView(_kColorEnd)};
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
    for (QString& line : lines) line = prefix + line + QLatin1StringView(_kColorEnd);
  }
  return lines;
}

// The one plain line is the message's UTF-8 (the file's line has it too); a '\n' in it shows there
// as the byte 0x0a (UTF-8 writes no other character with it), and then the lines are made as log()
// makes them.
void PrettyPrinter::print(const LogEvent& event, QByteArray& text) {
  const bool framed = _frameErrors && event.level >= LogLevel::error;
  if (framed || event.error || event.stackTrace) {
    LogPrinter::print(event, text);
    return;
  }
  const QByteArrayView message = event.messageUtf8();
  if (!message.isEmpty() &&
      std::memchr(message.data(), '\n', static_cast<size_t>(message.size())) != nullptr) {
    LogPrinter::print(event, text);
    return;
  }
  const char* color = _colors ? _ansiColor(event.level) : nullptr;
  const std::string_view start = color ? std::string_view(color) : std::string_view();
  const std::string_view end = color ? std::string_view(_kColorEnd) : std::string_view();
  const qsizetype at = text.size();
  const auto size = static_cast<qsizetype>(start.size() + end.size()) + message.size() + 1;
  text.resize(at + size);
  char* out = text.data() + at;
  out = std::copy(start.begin(), start.end(), out);
  out = std::copy(message.begin(), message.end(), out);
  out = std::copy(end.begin(), end.end(), out);
  *out = '\n';
}

Logger::Logger(std::shared_ptr<LogFilter> filter, std::shared_ptr<LogPrinter> printer,
               std::shared_ptr<LogOutput> output)
    : _filter(std::move(filter)),
      _printer(std::move(printer)),
      _output(std::move(output)),
      _textOutput(dynamic_cast<LogTextOutput*>(_output.get())) {}

void Logger::log(LogLevel level, const QString& message, const LogText& error,
                 const LogText& stackTrace) const noexcept {
  try {
    const LogEvent event{level, message, error.value(), stackTrace.value(),
                         std::chrono::system_clock::now()};
    if (!_filter || !_filter->shouldLog(event)) return;
    if (!_printer || !_output) return;
    if (_textOutput) {
      _textOutput->outputPrinted(*_printer, event);
      return;
    }
    const QStringList lines = _printer->log(event);
    if (!lines.isEmpty()) _output->output(lines, event);
  } catch (...) {
    // Logging never fails its caller; the line is lost.
  }
}

}  // namespace tzm
