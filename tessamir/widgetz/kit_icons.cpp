/*
 * Makes single-colour icons by keeping shape and colour apart: a shape is a black picture, drawn
 * from a path or from the icon font, and paintTinted recolours it when it is painted. The inked
 * icons ask for their colour at each paint, which is how they follow the theme. The font has to be
 * loaded before a glyph is requested. Finished shapes and tinted copies are kept in two caches
 * shared by all callers.
 */
#include "tessamir/widgetz/kit_icons.h"

#include <QFontDatabase>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/widgetz/kit_theme.h"

namespace tzm {

namespace {

// Icons are drawn on a 24-unit grid, as the Material set is.
QIcon fromPath(const QPainterPath& path, bool stroke) {
  QPixmap pixmap(96, 96);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Four pixels per grid unit: the point (6, 6) lands on pixel (24, 24), and the 2-unit pen gives
  // an 8-pixel line.
  p.scale(4, 4);
  if (stroke) {
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
  }
  p.drawPath(path);
  p.end();
  return QIcon(pixmap);
}

class InkedIconEngine final : public QIconEngine {
 public:
  InkedIconEngine(QIcon shape, std::function<QColor()> ink)
      : _shape(std::move(shape)), _ink(std::move(ink)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    QColor color = _ink();
    if (mode == QIcon::Disabled) {
      // The ink's own alpha is scaled, not replaced: at 38 %, an ink of opacity 0.5 comes out at
      // 0.19.
      color = withOpacity(color, color.alphaF() * kDisabledContentOpacity);
    }
    KitIcons::paintTinted(*painter, _shape, rect, color);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    // The picture has size times scale pixels but is painted in logical units: 24x24 at scale 2 is
    // 48x48 pixels, and the rectangle painted stays 24x24.
    QPixmap pixmap(size * scale);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(scale);
    QPainter p(&pixmap);
    paint(&p, QRect(QPoint(), size), mode, state);
    return pixmap;
  }
  QIconEngine* clone() const override { return new InkedIconEngine(_shape, _ink); }

 private:
  QIcon _shape;
  std::function<QColor()> _ink;
};

}  // namespace

QIcon KitIcons::inked(const QIcon& shape, std::function<QColor()> ink) {
  // A null shape stays a null icon, so isNull still tells the caller that there is nothing to
  // draw.
  if (shape.isNull()) return {};
  return QIcon(new InkedIconEngine(shape, std::move(ink)));
}

QIcon KitIcons::inkedOn(MaterialGlyph glyph, ColorRole ink, ColorRole background) {
  // The roles are captured, not their colours, so both are looked up in the theme of the moment at
  // each paint.
  return inked(glyph, [ink, background] {
    const TzmTheme& theme = KitTheme::current();
    return controlInkOn(theme, theme.color(ink), theme.color(background));
  });
}

QIcon KitIcons::onSurface(const QIcon& shape) {
  return inked(shape, [] { return KitTheme::color(ColorRole::onSurfaceVariant); });
}

QIcon KitIcons::glyph(MaterialGlyph glyph) {
  static QHash<char16_t, QIcon> cache;
  const auto code = static_cast<char16_t>(glyph);
  if (auto it = cache.constFind(code); it != cache.constEnd()) return *it;
  const QString family = QString::fromLatin1(kMaterialFamily);
  // The empty result is not cached, so the same glyph works once the font has been loaded.
  if (!QFontDatabase::families().contains(family)) return {};
  // The font's em is the icon's 24-unit grid.
  QPixmap pixmap(96, 96);
  pixmap.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is copied into the icon.
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(family);
    font.setPixelSize(96);
    // Without this, Qt could take a character that the family lacks from another font.
    font.setStyleStrategy(QFont::NoFontMerging);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QString(QChar(code)));
  }
  QIcon icon(pixmap);
  cache.insert(code, icon);
  return icon;
}

bool KitIcons::loadMaterialFont(const QString& assetsFolder) {
  if (QFontDatabase::families().contains(QString::fromLatin1(kMaterialFamily))) return true;
  // Qt returns -1 when the font cannot be loaded, and an id from 0 up otherwise.
  return QFontDatabase::addApplicationFont(assetsFolder + QLatin1Char('/') +
                                           QString::fromLatin1(kMaterialFontFile)) >= 0;
}

QIcon KitIcons::close() {
  QPainterPath path;
  path.moveTo(6, 6);
  path.lineTo(18, 18);
  path.moveTo(18, 6);
  path.lineTo(6, 18);
  return fromPath(path, true);
}

QIcon KitIcons::arrowBack() {
  QPainterPath path;
  path.moveTo(20, 12);
  path.lineTo(5, 12);
  path.moveTo(12, 5);
  path.lineTo(5, 12);
  path.lineTo(12, 19);
  return fromPath(path, true);
}

QIcon KitIcons::check() {
  QPainterPath path;
  path.moveTo(5, 12.5);
  path.lineTo(9.5, 17);
  path.lineTo(19, 7.5);
  return fromPath(path, true);
}

void KitIcons::paintTinted(QPainter& painter, const QIcon& icon, const QRect& rect,
                           const QColor& color) {
  if (icon.isNull() || rect.isEmpty()) return;
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // Buttons repaint their icon on every hover and frame: the scaled, tinted copy is kept.
  const QString key = QStringLiteral("tzm-tinted/%1/%2x%3/%4/%5")
                          .arg(icon.cacheKey())
                          .arg(rect.width())
                          .arg(rect.height())
                          .arg(dpr)
                          .arg(color.rgba());
  QPixmap pixmap;
  if (!QPixmapCache::find(key, &pixmap)) {
    pixmap = icon.pixmap(rect.size(), dpr);
    {
      QPainter tint(&pixmap);
      // SourceIn takes the colour from the fill and scales it by the alpha already there: clear
      // pixels stay clear, and a half-covered edge pixel gets half the colour's opacity.
      tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
      tint.fillRect(pixmap.rect(), color);
    }
    QPixmapCache::insert(key, pixmap);
  }
  // Drawing into the rectangle also stretches a copy that came out smaller than asked, as Qt does
  // not enlarge an icon's pixmap.
  painter.drawPixmap(rect, pixmap);
}

QPixmap KitIcons::tinted(MaterialGlyph glyph, int size, const QColor& color) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  // With the font not loaded the glyph is empty and the square stays transparent.
  paintTinted(p, KitIcons::glyph(glyph), pixmap.rect(), color);
  return pixmap;
}

}  // namespace tzm
