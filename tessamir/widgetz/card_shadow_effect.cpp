#include "tessamir/widgetz/card_shadow_effect.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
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

int CardShadowEffect::sliceMargin() const {
  // Beyond this distance from a corner, the blur no longer sees the corner's curve.
  return static_cast<int>(std::ceil(_radius + 2 * _blurRadius +
                                    std::max(std::abs(_offset.x()), std::abs(_offset.y())))) +
         1;
}

QImage CardShadowEffect::shadowFor(const QSize& size) const {
  if (size == _shadowSize) return _shadow;
  const int m = sliceMargin();
  const QSize patchSize(2 * m + 1, 2 * m + 1);
  if (size.width() <= patchSize.width() || size.height() <= patchSize.height()) {
    _shadow = renderShadow(size);
  } else {
    // A large card's shadow is its corners and, between them, the same line along each edge:
    // stretch the shadow of a card just big enough to hold the four corners.
    if (_patch.isNull()) _patch = renderShadow(patchSize);
    const QRect bounds = boundingRectFor(QRectF(QPointF(0, 0), QSizeF(size))).toAlignedRect();
    const int left = -bounds.x() + m;  // the columns before the patch's middle one
    const int top = -bounds.y() + m;
    const int growX = bounds.width() - _patch.width();
    const int growY = bounds.height() - _patch.height();
    const int right = _patch.width() - left - 1;  // the columns after it
    QImage stretched(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < stretched.height(); ++y) {
      const int sy = y < top ? y : (y >= top + growY + 1 ? y - growY : top);
      const auto* from = reinterpret_cast<const QRgb*>(_patch.constScanLine(sy));
      auto* to = reinterpret_cast<QRgb*>(stretched.scanLine(y));
      std::copy(from, from + left, to);
      std::fill(to + left, to + left + growX + 1, from[left]);
      std::copy(from + left + 1, from + left + 1 + right, to + left + growX + 1);
    }
    _shadow = stretched;
  }
  _shadowSize = size;
  return _shadow;
}

QImage CardShadowEffect::renderShadow(const QSize& size) const {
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
  return drawn;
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
