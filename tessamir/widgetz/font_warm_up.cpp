/*
 * Forces font loading by measuring and drawing sample text whose results are thrown away; what
 * stays is what Qt and the icon code cache. It needs a running QGuiApplication, as Qt's fonts do.
 */
#include "tessamir/widgetz/font_warm_up.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QString>

#include "tessamir/widgetz/emoji_text.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

void warmFontEngines() {
  const TzmTheme& theme = KitTheme::current();
  for (const TextStyle& style : {theme.textTheme.bodyMedium, theme.textTheme.bodyLarge}) {
    // The sample string mixes Latin letters and an emoji, so that both the emoji face and the body
    // family behind it are used.
    const QFontMetricsF metrics(EmojiText::emojiFont(theme.font(style)));
    (void)metrics.leading();
    (void)metrics.horizontalAdvance(QStringLiteral("Aa \U0001F600"));
  }
  (void)KitIcons::glyph(MaterialGlyph::moreVert);

  // A message's text laid out and drawn as its bubble does: the first chat then finds the
  // document layout's fonts resolved and the common glyphs measured and rasterised.
  const QFont body = theme.font(theme.textTheme.bodyMedium);
  QString html = QStringLiteral("<span style=\"white-space: pre-wrap;\">");
  QString sample;
  // The printable ASCII characters from ! to ~; appendRich() escapes them, so < and & are drawn as
  // glyphs and not read as markup.
  for (char16_t c = 0x21; c < 0x7f; ++c) sample.append(QChar(c));
  EmojiText::appendRich(html, sample + QStringLiteral(" \U0001F600 "), body);
  html += QStringLiteral("<a href=\"0\">");
  EmojiText::appendRich(html, QStringLiteral("example.com"), body);
  html += QStringLiteral("</a></span>");
  QTextDocument document;
  document.setUndoRedoEnabled(false);
  document.setDefaultFont(body);
  document.setDocumentMargin(0);
  document.setHtml(html);
  document.setTextWidth(200);
  // The document's height is fractional and the cast cuts it down, so one row is added: 41.5 gives
  // 42.
  QImage canvas(200, static_cast<int>(document.size().height()) + 1,
                QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  document.drawContents(&painter);
}

}  // namespace tzm
