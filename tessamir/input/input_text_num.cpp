/*
 * Checks a port in steps, from empty through length and syntax to range, and the first failing
 * step gives the error text.
 */
#include "tessamir/input/input_text_num.h"

#include <QLineEdit>
#include <QRegularExpression>

namespace tzm {

InputTextNum::InputTextNum(const TextStyle& textStyle, QWidget* parent)
    : InputTextBase(QStringLiteral("Port"), textStyle, std::nullopt, KeyboardType::number, false,
                    parent) {}

std::optional<qint64> InputTextNum::parseInteger(const QString& text) {
  // Group 1 is the sign, group 2 the hexadecimal digits and group 3 the decimal ones. A bare "0x"
  // fits neither form.
  static const QRegularExpression integer(QRegularExpression::anchoredPattern(
      QStringLiteral("([+-]?)(?:0[xX]([0-9a-fA-F]+)|([0-9]+))")));
  const QRegularExpressionMatch m = integer.match(text);
  if (!m.hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 magnitude = m.capturedLength(2) > 0 ? m.captured(2).toLongLong(&ok, 16)
                                                   : m.captured(3).toLongLong(&ok, 10);
  // The pattern sets no limit on digits, so a number too large for qint64 is caught here.
  if (!ok) return std::nullopt;
  return m.captured(1) == QLatin1String("-") ? -magnitude : magnitude;
}

std::optional<QString> InputTextNum::validate() {
  const QString trimmed = controller()->text().trimmed();
  if (trimmed.isEmpty()) return settle(QStringLiteral("Input cannot be empty"));
  // Counts characters, including a sign or "0x": "0x1000" has six and fails here, although its
  // value 4096 is in range.
  if (trimmed.size() > kMaxDigits) {
    return settle(QStringLiteral("Input must not exceed %1 numbers").arg(kMaxDigits));
  }
  const std::optional<qint64> value = parseInteger(trimmed);
  if (!value) return settle(QStringLiteral("Input must be a valid number"));
  // Five characters can still be too large, as "65536" is.
  if (*value > kMaxValue) {
    return settle(QStringLiteral("Value must not exceed %1").arg(kMaxValue));
  }
  if (*value < 1) return settle(QStringLiteral("Value must be a positive number"));
  return settle(std::nullopt);
}

}  // namespace tzm
