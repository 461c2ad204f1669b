// What the fuzz targets over Qt code share: the application object their coroutines need, and
// the fuzzer's bytes as Qt's byte array.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "tessamir_core/utilz/zlog.h"

namespace tzm::fuzz {

// Once per process, from LLVMFuzzerInitialize: QCoro's waits run an event loop, which needs it.
inline void startApplication(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
}

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Whether a text holds a character that could forge or hide log text: a line break or another
// control or format character.
inline bool canForgeLogLines(const QString& text) {
  for (const QChar c : text) {
    const auto category = c.category();
    if (category == QChar::Other_Control || category == QChar::Other_Format ||
        category == QChar::Separator_Line || category == QChar::Separator_Paragraph) {
      return true;
    }
  }
  return false;
}

// Keeps the text of every line Zlog::log() is given while it lives (message and error), and
// writes none of them.
class LogLines final : public LogFilter {
 public:
  LogLines() : _previous(Zlog::log()) {
    Zlog::setLog(std::make_shared<Logger>(std::shared_ptr<LogFilter>(this, [](LogFilter*) {}),
                                          std::make_shared<PrettyPrinter>(false, false), nullptr));
  }
  ~LogLines() override { Zlog::setLog(_previous); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  bool shouldLog(const LogEvent& event) override {
    lines.append(event.message + event.error.value_or(QString()));
    return false;
  }

  bool anyForged() const {
    for (const QString& line : lines) {
      if (canForgeLogLines(line)) return true;
    }
    return false;
  }

  QStringList lines;

 private:
  LoggerPtr _previous;
};

}  // namespace tzm::fuzz
