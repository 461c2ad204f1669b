/*
 * Finds the emoji in a text and gives them their own font. toRichText() wraps what appendRich()
 * builds; that walks the pieces from split(), which cuts the text at grapheme boundaries and asks
 * isEmojiGrapheme() about each one. pixmap() stands apart from this path and draws a single emoji
 * through Qt's pixmap cache.
 */
#include "tessamir/widgetz/emoji_text.h"

#include <unicode/uchar.h>

#include <QPainter>
#include <QPixmapCache>
#include <QTextBoundaryFinder>

namespace tzm {

namespace {

constexpr char32_t kVariationSelector16 = 0xFE0F;
constexpr char32_t kCombiningKeycap = 0x20E3;
constexpr char32_t kZeroWidthJoiner = 0x200D;

bool has(UChar32 c, UProperty p) {
  return u_hasBinaryProperty(c, p) != 0;
}

// A quote or semicolon in a family name would end the CSS string, the declaration or the style
// attribute early, so they are dropped: Foo's becomes 'Foos'.
QString cssFamily(const QString& family) {
  QString quoted = family;
  quoted.remove(QLatin1Char('\'')).remove(QLatin1Char('"')).remove(QLatin1Char(';'));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Escaped text with its line breaks as <br>; runs of blanks are kept by the wrapper's pre-wrap.
void appendEscaped(QString& html, QStringView text) {
  // Escaping comes first; in the other order the inserted <br> would itself be escaped and show as
  // text.
  QString escaped = text.toString().toHtmlEscaped();
  escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  html += escaped;
}

}  // namespace

QFont EmojiText::emojiFont(QFont base) {
  const QString body = base.family();
  base.setFamilies({QString::fromLatin1(kEmojiFamily), body});
  return base;
}

QPixmap EmojiText::pixmap(const QString& emoji, const QFont& font, QSize size, const QColor& pen,
                          qreal ratio) {
  // The key holds each input that changes the picture. The emoji is joined on after the arg()
  // calls, so a percent sign in it is not taken for a placeholder.
  const QString key = QStringLiteral("tzm-emoji/%1/%2x%3/%4/%5/")
                          .arg(font.key())
                          .arg(size.width())
                          .arg(size.height())
                          .arg(pen.rgba())
                          .arg(ratio) +
                      emoji;
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  // The bitmap is allocated in device pixels: 20x20 at ratio 1.5 gives 30x30. With the ratio set
  // on it, the painter still works in logical pixels.
  pixmap = QPixmap(size * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(font);
  p.setPen(pen);
  p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, emoji);
  // Drawing has to be finished before the pixmap is shared with the cache.
  p.end();
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

// A plain "1" or a lone U+2764 gives false; followed by U+FE0F, either gives true. A joiner counts
// only together with a pictograph, since scripts use it between letters too.
bool EmojiText::isEmojiGrapheme(QStringView grapheme) {
  bool pictographic = false;
  bool joined = false;
  bool first = true;
  for (char32_t c : grapheme.toUcs4()) {
    if (c == kVariationSelector16 || c == kCombiningKeycap) return true;
    if (c == kZeroWidthJoiner) joined = true;
    const auto uc = static_cast<UChar32>(c);
    // Just the first code point decides here; later ones can only matter as a selector, keycap,
    // joiner or pictograph.
    if (first && (has(uc, UCHAR_EMOJI_PRESENTATION) || has(uc, UCHAR_REGIONAL_INDICATOR))) {
      return true;
    }
    if (has(uc, UCHAR_EXTENDED_PICTOGRAPHIC)) pictographic = true;
    first = false;
  }
  return joined && pictographic;
}

QList<EmojiText::Piece> EmojiText::split(QStringView text) {
  QList<Piece> pieces;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(),
                             static_cast<int>(text.size()));
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = finder.toNextBoundary();
    // The finder returns -1 when it has no further boundary; taking the rest of the text makes
    // sure the loop moves on and ends.
    if (end < 0) end = text.size();
    const QStringView grapheme = text.mid(start, end - start);
    const bool emoji = isEmojiGrapheme(grapheme);
    // Words join the previous piece, while an emoji starts a new one each time: "ab😀😀c" becomes
    // four pieces, "ab", "😀", "😀" and "c".
    if (emoji || pieces.isEmpty() || pieces.last().emoji) {
      pieces.append({grapheme.toString(), emoji});
    } else {
      pieces.last().text += grapheme;
    }
    start = end;
  }
  return pieces;
}

QString EmojiText::emojiSpanOpen(const QFont& body) {
  return QStringLiteral("<span style=\"font-family: %1, %2;\">")
      .arg(cssFamily(QString::fromLatin1(kEmojiFamily)), cssFamily(body.family()));
}

void EmojiText::appendRich(QString& html, QStringView text, const QFont& body) {
  const QString open = emojiSpanOpen(body);
  for (const Piece& piece : split(text)) {
    if (piece.emoji) {
      html += open;
      appendEscaped(html, piece.text);
      html += QStringLiteral("</span>");
    } else {
      appendEscaped(html, piece.text);
    }
  }
}

QString EmojiText::toRichText(QStringView text, const QFont& body) {
  QString html = QStringLiteral("<span style=\"white-space: pre-wrap;\">");
  appendRich(html, text, body);
  html += QStringLiteral("</span>");
  return html;
}

}  // namespace tzm
