#include "tessamir_core/share/invite_code_parser.h"

#include <QRegularExpression>

namespace tzm {

namespace {

// Not anchored: a code is found inside any text, and a longer run of digits matches in part.
const QRegularExpression& _inviteCodeRegex() {
  static const QRegularExpression regex(QStringLiteral(
      "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"));
  return regex;
}

}  // namespace

InviteCodeParseResult parseInviteCode(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return InviteCodeParseResult::fail();
  const QRegularExpressionMatch match = _inviteCodeRegex().match(trimmed);
  if (!match.hasMatch()) return InviteCodeParseResult::fail();
  return InviteCodeParseResult::ok(match.captured(0).toLower());
}

}  // namespace tzm
