#include "tessamir/widgetz/card_shadow_effect.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace tzm {

CardShadowEffect::CardShadowEffect(qreal blurRadius, QPointF offset, QColor color, qreal radius,
                                   QObject* parent)
    : QGraphicsEffect(parent),
      _blurRadius(blurRadius),
      _offset(offset),
      _color(color),
      _radius(radius) {}

QRectF CardShadowEffect::boundingRectFor(const QRectF& rect) const {
  // The bounds QGraphicsDropShadowEffect reports for the same blur and offset.
  return rect.united(
      rect.translated(_offset).adjusted(-_blurRadius, -_blurRadius, _blurRadius, _blurRadius));
}

QImage CardShadowEffect::shadowFor(const QSize& size) const {
  if (size == _shadowSize) return _shadow;
  // The card's own outline, painted as the card paints its background.
  QImage mask(size, QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  {
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(mask.rect()), _radius, _radius);
    painter.setClipPath(card);
    painter.fillRect(mask.rect(), Qt::black);
  }
  // Qt's own drop shadow of that outline, over the outline itself.
  const QRect bounds = boundingRectFor(QRectF(QPointF(0, 0), QSizeF(size))).toAlignedRect();
  QImage drawn(bounds.size(), QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::transparent);
  {
    QGraphicsScene scene;
    QGraphicsPixmapItem* item = scene.addPixmap(QPixmap::fromImage(mask));
    auto* shadow = new QGraphicsDropShadowEffect();
    shadow->setBlurRadius(_blurRadius);
    shadow->setOffset(_offset);
    shadow->setColor(_color);
    item->setGraphicsEffect(shadow);
    QPainter painter(&drawn);
    scene.render(&painter, QRectF(drawn.rect()), QRectF(bounds));
  }
  // Take the outline back out: what remains is the shadow alone, as it shows through the card's
  // partly covered edge pixels. Under the card itself it never shows.
  const int dx = -bounds.x();
  const int dy = -bounds.y();
  for (int y = 0; y < drawn.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(drawn.scanLine(y));
    const int my = y - dy;
    const QRgb* maskLine = my >= 0 && my < mask.height()
                               ? reinterpret_cast<const QRgb*>(mask.constScanLine(my))
                               : nullptr;
    for (int x = 0; x < drawn.width(); ++x) {
      const int mx = x - dx;
      const int covered = maskLine && mx >= 0 && mx < mask.width() ? qAlpha(maskLine[mx]) : 0;
      if (covered == 0) continue;
      if (covered == 255) {
        line[x] = 0;
        continue;
      }
      // drawn = outline + shadow * (1 - covered), both premultiplied, the outline black.
      const double keep = 255.0 / (255 - covered);
      auto part = [&](int value) {
        return std::min(255, static_cast<int>(std::lround(value * keep)));
      };
      const QRgb px = line[x];
      const int alpha = part(std::max(0, qAlpha(px) - covered));
      line[x] = qRgba(std::min(alpha, part(qRed(px))), std::min(alpha, part(qGreen(px))),
                      std::min(alpha, part(qBlue(px))), alpha);
    }
  }
  _shadowSize = size;
  _shadow = drawn;
  return _shadow;
}

void CardShadowEffect::draw(QPainter* painter) {
  const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
  const QSize size = source.size().toSize();
  if (!size.isEmpty()) {
    const QRect bounds = boundingRectFor(QRectF(QPointF(0, 0), source.size())).toAlignedRect();
    painter->drawImage(source.topLeft() + QPointF(bounds.topLeft()), shadowFor(size));
  }
  drawSource(painter);
}

}  // namespace tzm
