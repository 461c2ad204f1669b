#pragma once

#include <QEasingCurve>

namespace tzm {

// A value that runs from `begin` to `end` as its progress runs from 0 to 1.
struct Tween {
  qreal begin = 0;
  qreal end = 1;
};

// A stretch [begin, end] of the controller's 0..1 cycle with the curve the progress follows
// inside it; before the stretch the progress is 0, after it 1.
struct Interval {
  qreal begin = 0;
  qreal end = 1;
  QEasingCurve::Type curve = QEasingCurve::Linear;

  qreal progress(qreal controllerValue) const;
};

namespace LoadingAnimationControllerX {

// The tween's value at the controller's value seen through the interval.
qreal eval(qreal controllerValue, Tween tween, Interval interval);

}  // namespace LoadingAnimationControllerX

}  // namespace tzm
