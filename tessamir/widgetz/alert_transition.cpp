/*
 * Supplies what the presenters need to change faces: the style to use, the eased progress, a
 * colour blend and the flip itself. paintFlip draws one face at a time and swaps them at v = 0.5,
 * when the turn is at 90° and the face is edge-on, so the swap is not seen.
 */
#include "tessamir/widgetz/alert_transition.h"

#include <QEasingCurve>
#include <QMatrix4x4>
#include <QPainter>
#include <cmath>
#include <numbers>

namespace tzm {

namespace {
// Created at first use, so a source can be installed even while other static objects are still
// being set up.
std::function<qint64()>& alertAnimationSource() {
  static std::function<qint64()> source;
  return source;
}
}  // namespace

AlertAnimation currentAlertAnimation() {
  const std::function<qint64()>& source = alertAnimationSource();
  return alertAnimationFromIndex(source ? source()
                                        : static_cast<qint64>(AlertAnimation::flipVertical));
}

void setAlertAnimationSource(std::function<qint64()> source) {
  alertAnimationSource() = std::move(source);
}

double alertEaseInOut(double t) {
  static const QEasingCurve curve = [] {
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return c;
  }();
  return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

QTransform flipTransform(AlertAnimation style, double radians, const QPointF& centre) {
  QMatrix4x4 m;
  // Set before the rotation, which then carries depth into the x and y terms of this row. Set
  // afterwards, it would be lost, as toTransform drops the z row and column.
  m(3, 2) = 0.001f;
  const float degrees = static_cast<float>(radians * 180.0 / std::numbers::pi);
  if (style == AlertAnimation::flipHorizontal) {
    m.rotate(degrees, 0, 1, 0);
  } else {
    m.rotate(degrees, 1, 0, 0);
  }
  // QTransform products apply from left to right: the centre moves to the origin, the face turns,
  // and the centre moves back.
  return QTransform::fromTranslate(-centre.x(), -centre.y()) * m.toTransform() *
         QTransform::fromTranslate(centre.x(), centre.y());
}

QColor lerpColor(const QColor& a, const QColor& b, double t) {
  // Rounds to the nearest step: from 10 to 20 at t = 0.25 gives 12.5, so 13. t is not clamped
  // here.
  auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                mix(a.alpha(), b.alpha()));
}

void paintFlip(QPainter& painter, AlertAnimation style, double v, const FacePainter& outgoing,
               const QPointF& outgoingCentre, const FacePainter& incoming,
               const QPointF& incomingCentre) {
  painter.save();
  if (v < 0.5) {
    painter.setTransform(flipTransform(style, v * std::numbers::pi, outgoingCentre), true);
    if (outgoing) outgoing(painter);
  } else {
    // Runs from -90° at v = 0.5 to 0 at v = 1, for example -45° at 0.75. The true adds the turn to
    // the painter's transform instead of replacing it.
    painter.setTransform(flipTransform(style, (v - 1) * std::numbers::pi, incomingCentre), true);
    if (incoming) incoming(painter);
  }
  painter.restore();
}

}  // namespace tzm
