// Text with colour emoji. Qt picks a font per character from a family list, so a body family that
// has a black-and-white glyph for an emoji's base character (Courier's fallbacks for a keycap or
// ❤️) draws it without colour. Views that show only emoji use emojiFont(); text that mixes
// words and emoji is built by toRichText(), which escapes every piece of the text and puts each
// emoji grapheme in a span whose family list starts with the colour emoji face.
//
//   label->setTextFormat(Qt::RichText);
//   label->setText(EmojiText::toRichText(alias, label->font()));
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringView>

namespace tzm {

class EmojiText {
 public:
  // The app's own emoji font, assets/fonts/NotoColorEmoji.ttf (made by the build from Noto's).
  static constexpr const char* kEmojiFamily = TZM_EMOJI_FAMILY;

  struct Piece {
    QString text;
    bool emoji = false;
  };

  // `base` with the colour emoji face first and `base`'s family after it.
  static QFont emojiFont(QFont base);
  // Whether one user-perceived character is an emoji drawn in colour: it has emoji presentation
  // of its own, asks for it (U+FE0F), is a keycap, a flag or a joined sequence of pictographs.
  static bool isEmojiGrapheme(QStringView grapheme);
  // The text cut into runs of words and single emoji graphemes, in order.
  static QList<Piece> split(QStringView text);
  // The text as rich text for a label whose font is `body`: escaped pieces, emoji in spans,
  // line breaks kept. Never interprets markup of the text.
  static QString toRichText(QStringView text, const QFont& body);
  // Appends `text` to `html` as toRichText() builds it, without the wrapper.
  static void appendRich(QString& html, QStringView text, const QFont& body);
  // The span that opens an emoji run for `body`.
  static QString emojiSpanOpen(const QFont& body);
  // `emoji` drawn centred in `font` on a transparent square of `size` (logical pixels at
  // `ratio`), kept in the pixmap cache: shaping a colour emoji decodes its bitmap two or three
  // times, copying a pixmap decodes nothing. For views that repaint many emoji often.
  static QPixmap pixmap(const QString& emoji, const QFont& font, QSize size, const QColor& pen,
                        qreal ratio);
};

}  // namespace tzm
