// The list overscroll of the UI kit: content pulled past an end springs back on a damped
// spring, stiffer and more damped than the toolkit's default bounce.
#pragma once

#include <optional>

namespace tzm {

struct SpringDescription {
  double mass = 1;
  double stiffness = 100;
  double damping = 10;
};

// The motion of a mass on a damped spring from `start` with `velocity` towards `end`: the
// closed-form solution of m x'' + c x' + k (x - end) = 0, in all three damping regimes.
class SpringSimulation {
 public:
  SpringSimulation(SpringDescription spring, double start, double end, double velocity);

  double x(double seconds) const;
  double dx(double seconds) const;
  // At rest: within `distanceTolerance` of the end and slower than `velocityTolerance`.
  bool isDone(double seconds, double distanceTolerance = 1e-3,
              double velocityTolerance = 1e-3) const;

 private:
  enum class Regime { critical, over, under };
  Regime regime_;
  double end_;
  double r1_ = 0;  // critical: the double root; over: the two roots; under: the decay rate
  double r2_ = 0;  // under: the angular frequency
  double c1_ = 0;
  double c2_ = 0;
};

class LessBouncyScrollPhysics {
 public:
  static constexpr SpringDescription kSpring = {.mass = 0.5, .stiffness = 250, .damping = 20};

  SpringDescription spring() const { return kSpring; }
  // Lists scroll even when their content fits.
  bool alwaysScrollable() const { return true; }

  // The spring back to the nearest end for a position past [minExtent, maxExtent]; none
  // while the position is inside.
  std::optional<SpringSimulation> springBack(double position, double velocity, double minExtent,
                                             double maxExtent) const;
};

}  // namespace tzm
