/*
 * Tests whether a text is emoji only by cutting the trimmed text into grapheme clusters and
 * matching each one whole against a single shared pattern.
 */
#include "tessamir/widget_chatz/chat_widget_emoji.h"

#include <QTextBoundaryFinder>

namespace tzm {

// The pattern object is built on the first call and shared by later ones, so callers may hold the
// reference.
const QRegularExpression& ChatWidgetEmoji::_emojiGraphemeRegex() {
  // PCRE2 spells code points \x{...}; anchoring through anchoredPattern, since "$" would also
  // match before a final line break.
  static const QRegularExpression regex(
      QRegularExpression::anchoredPattern(QStringLiteral(
          "(?:(?:[\\x{1F1E6}-\\x{1F1FF}]{2})"
          "|(?:[#*0-9]\\x{FE0F}?\\x{20E3})"
          "|(?:[\\x{2600}-\\x{27BF}\\x{1F000}-\\x{1FAFF}])(?:\\x{FE0F}|\\x{FE0E})?"
          "[\\x{1F3FB}-\\x{1F3FF}]?"
          "(?:\\x{200D}[\\x{2600}-\\x{27BF}\\x{1F000}-\\x{1FAFF}](?:\\x{FE0F}|\\x{FE0E})?"
          "[\\x{1F3FB}-\\x{1F3FF}]?)*)")),
      QRegularExpression::UseUnicodePropertiesOption);
  return regex;
}

bool ChatWidgetEmoji::_isEmojiOnly(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return false;
  const QRegularExpression& regex = _emojiGraphemeRegex();
  int count = 0;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
  qsizetype start = 0;
  while (finder.toNextBoundary() != -1) {
    const qsizetype end = finder.position();
    const QString cluster = trimmed.mid(start, end - start);
    start = end;
    if (regex.match(cluster).hasMatch()) {
      ++count;
    } else {
      bool blank = true;
      // Blanks between emoji pass without being counted: two emoji with a space between them give
      // count 2, while a single letter ends the test with false.
      for (QChar c : cluster) blank = blank && c.isSpace();
      if (!blank) return false;
    }
  }
  // Checked after the whole text is read, so a fourth emoji makes the answer false.
  return count >= 1 && count <= 3;
}

}  // namespace tzm
