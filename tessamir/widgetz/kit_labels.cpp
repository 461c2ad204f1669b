/*
 * Builds labels that show their text literally. Fonts and colours are set once, when the label is
 * made.
 */
#include "tessamir/widgetz/kit_labels.h"

#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

QLabel* KitLabels::text(const QString& text, QWidget* parent, const TextStyle& style,
                        const QColor& color) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(KitTheme::current().font(style));
  // A palette, not a style sheet: a sheet per label makes building long lists slow.
  QPalette palette = label->palette();
  // WindowText is the palette role in which a QLabel draws its text.
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

QLabel* KitLabels::glyph(MaterialGlyph glyph, int size, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFixedSize(size, size);
  label->setPixmap(KitIcons::tinted(glyph, size, color));
  // The pixmap no longer tells which glyph it shows, so the code point is kept as a property.
  label->setProperty("glyph", static_cast<int>(glyph));
  return label;
}

QLabel* KitLabels::plain(const QString& text, QWidget* parent, bool wrap) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  return label;
}

QFont KitLabels::pixelFont(int pixels, bool bold) {
  QFont font = KitTheme::current().font();
  // The pixel size replaces the theme font's own size; its family stays.
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

}  // namespace tzm
