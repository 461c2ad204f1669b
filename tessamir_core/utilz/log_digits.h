// A number's decimal text on the stack, as QString::number writes it: the per-message log lines
// join several without a text each.
#pragma once

#include <QLatin1StringView>
#include <QtGlobal>
#include <charconv>

namespace tzm {

// Used within the expression that joins the line.
class Digits {
 public:
  explicit Digits(qint64 n) : _end(std::to_chars(_text, _text + sizeof _text, n).ptr) {}
  QLatin1StringView view() const { return QLatin1StringView(_text, _end); }

 private:
  char _text[24];
  const char* _end;
};

}  // namespace tzm
