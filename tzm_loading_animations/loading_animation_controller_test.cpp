#include "tzm_loading_animations/loading_animation_controller.h"

#include <gtest/gtest.h>

namespace tzm {
namespace {

TEST(LoadingAnimationControllerTest, EvalFollowsTheIntervalAndItsCurve) {
  struct Case {
    qreal value;
    Interval interval;
    qreal expected;
  };
  const Tween tween{10, 20};
  const Case cases[] = {
      {0.00, {0.1, 0.3, QEasingCurve::Linear}, 10},         // before the interval
      {0.10, {0.1, 0.3, QEasingCurve::Linear}, 10},         // at its start
      {0.20, {0.1, 0.3, QEasingCurve::Linear}, 15},         // halfway, linear
      {0.30, {0.1, 0.3, QEasingCurve::Linear}, 20},         // at its end
      {0.90, {0.1, 0.3, QEasingCurve::Linear}, 20},         // after it
      {0.20, {0.1, 0.3, QEasingCurve::InCubic}, 11.25},     // 0.5^3
      {0.20, {0.1, 0.3, QEasingCurve::OutCubic}, 18.75},    // 1 - 0.5^3
      {0.15, {0.1, 0.3, QEasingCurve::InCubic}, 10.15625},  // 0.25^3
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(LoadingAnimationControllerX::eval(c.value, tween, c.interval), c.expected, 1e-9)
        << "value " << c.value << " curve " << c.interval.curve;
  }
  // A falling tween runs the other way.
  EXPECT_NEAR(LoadingAnimationControllerX::eval(0.2, {1, 0}, {0.1, 0.3}), 0.5, 1e-9);
}

}  // namespace
}  // namespace tzm
