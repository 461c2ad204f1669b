/*
 * Shows an SVG in one colour on a filled circle, as a widget of fixed size. paintEvent looks for
 * the finished picture in the QPixmapCache, which widgets with the same path, colours and diameter
 * share, and calls image to render it on a miss.
 */
#include "tessamir/widgetz/avatar_svg.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace tzm {

AvatarSVG::AvatarSVG(QString assetPath, QColor tint, QColor background, int diameter,
                     QWidget* parent)
    : QWidget(parent),
      _assetPath(std::move(assetPath)),
      _tint(std::move(tint)),
      _background(std::move(background)),
      _diameter(diameter) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(diameter, diameter);
}

QString AvatarSVG::resolve(const QString& assetPath) {
  if (assetPath.startsWith(QLatin1Char(':')) || assetPath.startsWith(QLatin1Char('/'))) {
    return assetPath;
  }
  // A relative path is taken from the resource root: "assets/a.svg" becomes ":/assets/a.svg".
  return QStringLiteral(":/") + assetPath;
}

QImage AvatarSVG::image() const {
  const QSize size(_diameter, _diameter);
  QImage art(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, and the tint below goes by the alpha it finds, so the
  // image must be cleared first.
  art.fill(Qt::transparent);
  {
    QSvgRenderer renderer(resolve(_assetPath));
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, _diameter, _diameter));
    // Source-in: the tint wherever the asset painted, at the asset's coverage.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(art.rect(), _tint);
  }
  QImage out(size, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, _diameter, _diameter));
  // Set before the fill and the drawing, so that both are cut to the circle.
  p.setClipPath(circle);
  p.fillRect(out.rect(), _background);
  p.drawImage(0, 0, art);
  return out;
}

void AvatarSVG::paintEvent(QPaintEvent*) {
  // Lists draw the same few avatars in many rows, frame after frame: each picture is rendered
  // from its SVG once.
  const QString key = QStringLiteral("avatar-svg:%1:%2:%3:%4")
                          .arg(_assetPath)
                          .arg(_tint.rgba(), 8, 16)
                          .arg(_background.rgba(), 8, 16)
                          .arg(_diameter);
  QPixmap pixmap;
  // The key has to name each input of image; two avatars that differed in something left out of it
  // would share one picture.
  if (!QPixmapCache::find(key, &pixmap)) {
    pixmap = QPixmap::fromImage(image());
    QPixmapCache::insert(key, pixmap);
  }
  QPainter(this).drawPixmap(0, 0, pixmap);
}

}  // namespace tzm
