#pragma once

#include <QRectF>
#include <QTransform>
#include <array>

#include "tzm_loading_animations/loading_animation_widget.h"

namespace tzm {

// One side of DotsTriangle: a row as wide as the triangle's box and d high, with a bar at each
// end. Over the first 0.8 of the cycle a dot travels from one end to the other, stretching to
// L in the middle: in the first half the bar it leaves grows while sliding inwards, in the
// second the bar it reaches shrinks while sliding back. A forward side runs from the row's
// first end to its second, a backward side the other way. The last 0.2 is a pause.
class BuildSides {
 public:
  enum class Direction { Forward, Backward };

  // `rowCentre` places the unrotated row in the box; it then turns clockwise by `angle`
  // (radians) about the point `origin` away from its centre.
  BuildSides(qreal size, QPointF rowCentre, qreal angle, QPointF origin, Direction direction);

  qreal sideLength() const { return size_ / 2; }
  qreal dotSize() const { return size_ / 8; }

  // The visible bar in the row's own coordinates: x from 0 (first end) to size, y from 0 to d.
  QRectF barAt(qreal cycleValue) const;
  // Maps the row's own coordinates into the box.
  QTransform rowToBox() const;

 private:
  // The bar at the first end (slides towards +x) or at the second end (towards -x), given how
  // far it is stretched (0 = a round dot, 1 = length L).
  QRectF firstBar(qreal stretch) const;
  QRectF secondBar(qreal stretch) const;

  qreal size_;
  QPointF rowCentre_;
  qreal angle_;
  QPointF origin_;
  Direction direction_;
};

// A dot that runs around the sides of a triangle: three dots travel at once, each along one
// side to the next corner, then all pause.
class DotsTriangle : public LoadingAnimationWidget {
  Q_OBJECT

 public:
  static constexpr int kCycleMs = 1200;

  DotsTriangle(const QColor& color, qreal size, QWidget* parent = nullptr);

  // Base, right-hand side, left-hand side.
  static std::array<BuildSides, 3> sides(qreal size);

 protected:
  void paintFrame(QPainter& painter, qreal cycleValue) const override;
};

}  // namespace tzm
