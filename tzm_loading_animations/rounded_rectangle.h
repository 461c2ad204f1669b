#pragma once

#include <QColor>
#include <QPointF>

class QPainter;

namespace tzm {

// A filled box whose corner radius is one whole side (the width or the height). Radii too large
// for the box shrink together, so the short ends come out as half circles.
struct RoundedRectangle {
  qreal width = 0;
  qreal height = 0;
  QColor color;
  bool radiusFromWidth = false;

  // The radius actually drawn, on both axes of every corner.
  qreal cornerRadius() const;
  void paint(QPainter& painter, QPointF topLeft) const;
};

}  // namespace tzm
