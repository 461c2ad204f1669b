// The port input: a whole number from 1 to 65535 of at most 5 characters. Its text is checked
// trimmed and left as typed.
#pragma once

#include "tessamir/input/input_text_base.h"

namespace tzm {

class InputTextNum : public InputTextBase {
  Q_OBJECT

 public:
  static constexpr int kMaxDigits = 5;
  static constexpr int kMaxValue = 65535;

  explicit InputTextNum(const TextStyle& textStyle, QWidget* parent = nullptr);

  std::optional<QString> validate() override;

  // An optional sign, then decimal digits or "0x" and hexadecimal digits; none for anything else.
  static std::optional<qint64> parseInteger(const QString& text);
};

}  // namespace tzm
