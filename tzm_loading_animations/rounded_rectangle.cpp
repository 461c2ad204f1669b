#include "tzm_loading_animations/rounded_rectangle.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace tzm {

qreal RoundedRectangle::cornerRadius() const {
  const qreal asked = radiusFromWidth ? width : height;
  // QPainter would clamp each axis on its own and draw elliptic ends; clamp both alike.
  return std::max<qreal>(0, std::min({asked, width / 2, height / 2}));
}

void RoundedRectangle::paint(QPainter& painter, QPointF topLeft) const {
  if (width <= 0 || height <= 0) return;
  QPainterPath path;
  const qreal r = cornerRadius();
  path.addRoundedRect(QRectF(topLeft, QSizeF(width, height)), r, r);
  painter.fillPath(path, color);
}

}  // namespace tzm
