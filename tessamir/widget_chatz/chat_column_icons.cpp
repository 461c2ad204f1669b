/*
 * Renders a glyph of the icon font into a black, transparent-backed 96-pixel icon and caches it by
 * code point.
 */
#include "tessamir/widget_chatz/chat_column_icons.h"

#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace tzm {

QIcon chatColumnIcon(ChatColumnGlyph glyph) {
  static QHash<char16_t, QIcon> cache;
  const auto code = static_cast<char16_t>(glyph);
  if (auto it = cache.constFind(code); it != cache.constEnd()) return *it;
  const QString family = QStringLiteral("Material Icons");
  // Returns before the cache is written, so a later call succeeds once the font is loaded.
  if (!QFontDatabase::families().contains(family)) return {};
  QPixmap pixmap(96, 96);
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(family);
    font.setPixelSize(96);
    // Stops another font from supplying a missing glyph.
    font.setStyleStrategy(QFont::NoFontMerging);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QString(QChar(code)));
  }
  QIcon icon(pixmap);
  cache.insert(code, icon);
  return icon;
}

}  // namespace tzm
