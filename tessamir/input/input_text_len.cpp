/*
 * Checks the text's length after trimming it in the field itself, so a later read of the
 * controller gets the text that was checked.
 */
#include "tessamir/input/input_text_len.h"

#include <QLineEdit>

namespace tzm {

InputTextLen::InputTextLen(const QString& label, int minLength, int maxLength,
                           const TextStyle& textStyle, std::optional<QColor> fillColor,
                           bool required, bool obscure, bool maxInclusive, QWidget* parent)
    : InputTextBase(label, textStyle, fillColor, KeyboardType::text, obscure, parent),
      _min(minLength),
      _max(maxLength),
      _required(required),
      _maxInclusive(maxInclusive) {}

std::optional<QString> InputTextLen::validate() {
  // Looks at the untrimmed text: an optional input accepts "", but "   " goes on, is trimmed to
  // nothing and gets the required error.
  if (!_required && controller()->text().isEmpty()) return settle(std::nullopt);
  const QString trimmed = controller()->text().trimmed();
  controller()->setText(trimmed);
  const qsizetype length = trimmed.size();
  if (length == 0) {
    return settle(QStringLiteral("required, minimum %1 characters, no whitespace").arg(_min));
  }
  if (length < _min) {
    return settle(QStringLiteral("Input must be at least %1 characters long").arg(_min));
  }
  // With a maximum of 128, a length of 128 fails by default and passes when inclusive; 129 fails
  // both ways.
  if (_maxInclusive ? length > _max : length >= _max) {
    return settle(QStringLiteral("Input must be less than %1 characters long").arg(_max));
  }
  return settle(std::nullopt);
}

}  // namespace tzm
