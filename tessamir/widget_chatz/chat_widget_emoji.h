// Whether a composed text is only one to three emoji, which then go out as large emoji.
#pragma once

#include <QRegularExpression>
#include <QString>

namespace tzm {

class ChatWidgetEmoji {
 public:
  // One user-perceived character that is an emoji: a flag of two regional indicators, a keycap,
  // or a pictograph with optional variation selector and skin tone, joined by zero-width joiners
  // to more. Anchored at both ends of the whole text (a final line break does not match).
  static const QRegularExpression& _emojiGraphemeRegex();

  // Trimmed, split into extended grapheme clusters: every cluster an emoji or blank, and 1 to 3
  // emoji.
  static bool _isEmojiOnly(const QString& text);
};

}  // namespace tzm
