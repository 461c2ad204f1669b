/*
 * Accepts the trimmed text when either of two patterns matches it whole, and records an error
 * otherwise.
 */
#include "tessamir/input/input_text_ip.h"

#include <QLineEdit>
#include <QRegularExpression>

namespace tzm {

InputTextIP::InputTextIP(const TextStyle& textStyle, QWidget* parent)
    : InputTextBase(QStringLiteral("Host"), textStyle, std::nullopt, KeyboardType::text, false,
                    parent) {}

bool InputTextIP::isValidHost(const QString& trimmed) {
  // Whole-text, case-sensitive matches.
  static const QRegularExpression ipv4(QRegularExpression::anchoredPattern(QStringLiteral(
      "((25[0-5]|(2[0-4][0-9]|[01]?[0-9][0-9]?))\\.){3}(25[0-5]|(2[0-4][0-9]|[01]?[0-9][0-9]?))")));
  static const QRegularExpression hostName(QRegularExpression::anchoredPattern(QStringLiteral(
      "[a-zA-Z0-9]([a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(\\.[a-zA-Z0-9]([a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*"
      "\\.[a-zA-Z]{2,}")));
  return ipv4.match(trimmed).hasMatch() || hostName.match(trimmed).hasMatch();
}

// Emptiness is checked first because it has its own message.
std::optional<QString> InputTextIP::validate() {
  const QString trimmed = controller()->text().trimmed();
  if (trimmed.isEmpty()) return settle(QStringLiteral("Input cannot be empty"));
  if (isValidHost(trimmed)) return settle(std::nullopt);
  return settle(QStringLiteral("Invalid IP address or hostname (192.168.1.1 or example.com)"));
}

}  // namespace tzm
