/*
 * Draws three bars that stretch and shrink along the sides of a triangle. For each frame,
 * paintFrame rebuilds the sides from the box size, asks each for its bar at the cycle value and
 * paints it through that side's transform. No state carries over between frames.
 */
#include "tzm_loading_animations/dots_triangle.h"

#include <QPainter>
#include <QtMath>

#include "tzm_loading_animations/loading_animation_controller.h"
#include "tzm_loading_animations/rounded_rectangle.h"

namespace tzm {

namespace {

constexpr Interval kFirstHalf{0.0, 0.4, QEasingCurve::Linear};
constexpr Interval kSecondHalf{0.4, 0.8, QEasingCurve::Linear};
// The triangle's area is the box's width and this share of it high.
constexpr qreal kAreaHeight = 0.884;

}  // namespace

BuildSides::BuildSides(qreal size, QPointF rowCentre, qreal angle, QPointF origin,
                       Direction direction)
    : size_(size), rowCentre_(rowCentre), angle_(angle), origin_(origin), direction_(direction) {}

QRectF BuildSides::firstBar(qreal stretch) const {
  const qreal d = dotSize();
  const qreal l = sideLength();
  return {stretch * l / 2, 0, d + (l - d) * stretch, d};
}

// Mirrors firstBar about the row's centre. At stretch 1 both give the same rectangle, x 12.5 to
// 37.5 for size 50, so the handover in barAt shows no jump.
QRectF BuildSides::secondBar(qreal stretch) const {
  const qreal d = dotSize();
  const qreal l = sideLength();
  const qreal length = d + (l - d) * stretch;
  return {size_ - length - stretch * l / 2, 0, length, d};
}

QRectF BuildSides::barAt(qreal v) const {
  using LoadingAnimationControllerX::eval;
  const bool firstHalf = v < kSecondHalf.begin;
  const qreal stretch = firstHalf ? eval(v, {0, 1}, kFirstHalf) : eval(v, {1, 0}, kSecondHalf);
  const bool leavingFirstEnd = direction_ == Direction::Forward;
  // A backward side gets secondBar in the first half and firstBar afterwards.
  return firstHalf == leavingFirstEnd ? firstBar(stretch) : secondBar(stretch);
}

QTransform BuildSides::rowToBox() const {
  QTransform t;
  // QTransform applies the last call first: the pivot moves to zero, the row turns, then the pivot
  // lands at its place in the box.
  t.translate(rowCentre_.x() + origin_.x(), rowCentre_.y() + origin_.y());
  t.rotateRadians(angle_);
  t.translate(-origin_.x() - size_ / 2, -origin_.y() - dotSize() / 2);
  return t;
}

DotsTriangle::DotsTriangle(const QColor& color, qreal size, QWidget* parent)
    : LoadingAnimationWidget(kCycleMs, color, size, parent) {}

std::array<BuildSides, 3> DotsTriangle::sides(qreal size) {
  const qreal d = size / 8;
  const qreal areaTop = size * (1 - kAreaHeight) / 2;
  const qreal bottomRow = areaTop + size * kAreaHeight - d / 2;
  const qreal topRow = areaTop + d / 2;
  // The end dots' centres are (size - d) / 2 from the row's centre.
  const qreal toEnd = (size - d) / 2;
  using D = BuildSides::Direction;
  // The turned sides pivot on the bottom right corner and the apex. The directions chain the dots:
  // bottom left to bottom right, to the apex, to bottom left.
  return {BuildSides(size, {size / 2, bottomRow}, 0, {0, 0}, D::Forward),
          BuildSides(size, {size / 2, bottomRow}, M_PI / 3, {toEnd, 0}, D::Backward),
          BuildSides(size, {size / 2 + toEnd, topRow}, 2 * M_PI / 3, {-toEnd, 0}, D::Forward)};
}

void DotsTriangle::paintFrame(QPainter& painter, qreal cycleValue) const {
  for (const BuildSides& side : sides(boxSize())) {
    const QRectF bar = side.barAt(cycleValue);
    // Replaces the previous side's transform instead of adding to it.
    painter.setTransform(side.rowToBox());
    RoundedRectangle{bar.width(), bar.height(), color(), false}.paint(painter, bar.topLeft());
  }
}

}  // namespace tzm
