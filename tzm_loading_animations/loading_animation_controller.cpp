/*
 * Maps a controller value through an interval and its easing curve to a progress, then blends the
 * tween's ends linearly by it.
 */
#include "tzm_loading_animations/loading_animation_controller.h"

#include <QtGlobal>

namespace tzm {

qreal Interval::progress(qreal controllerValue) const {
  // When begin equals end, one of these two returns is taken, so the division below cannot meet a
  // zero length.
  if (controllerValue <= begin) return 0;
  if (controllerValue >= end) return 1;
  return QEasingCurve(curve).valueForProgress((controllerValue - begin) / (end - begin));
}

qreal LoadingAnimationControllerX::eval(qreal controllerValue, Tween tween, Interval interval) {
  const qreal p = interval.progress(controllerValue);
  return tween.begin + (tween.end - tween.begin) * p;
}

}  // namespace tzm
