/*
 * Moves an out-of-range scroll position back to the nearer limit along the exact solution of a
 * damped spring. The constructor works out the constants once, after which position and velocity
 * can be asked for at any time t in any order, with no stepping and no state changed.
 */
#include "tessamir/theme/less_bouncy_scroll_physics.h"

#include <cmath>

namespace tzm {

// The sign of the discriminant picks the form of the solution, and the constants are fitted so
// that x(0) is start and dx(0) is velocity. With mass 1, stiffness 3, damping 4, distance 10 and
// velocity 0, the discriminant is 4, the rates are -3 and -1, c2_ is 15 and c1_ is -5.
SpringSimulation::SpringSimulation(SpringDescription spring, double start, double end,
                                   double velocity)
    : end_(end) {
  const double distance = start - end;
  const double discriminant =
      spring.damping * spring.damping - 4.0 * spring.mass * spring.stiffness;
  if (discriminant == 0.0) {
    regime_ = Regime::critical;
    r1_ = -spring.damping / (2.0 * spring.mass);
    c1_ = distance;
    c2_ = velocity - r1_ * distance;
  } else if (discriminant > 0.0) {
    regime_ = Regime::over;
    r1_ = (-spring.damping - std::sqrt(discriminant)) / (2.0 * spring.mass);
    r2_ = (-spring.damping + std::sqrt(discriminant)) / (2.0 * spring.mass);
    c2_ = (velocity - r1_ * distance) / (r2_ - r1_);
    c1_ = distance - c2_;
  } else {
    regime_ = Regime::under;
    r1_ = -spring.damping / (2.0 * spring.mass);
    // Here r2_ is the angular frequency of the swing, not a decay rate as in the overdamped case.
    r2_ = std::sqrt(-discriminant) / (2.0 * spring.mass);
    c1_ = distance;
    c2_ = (velocity - r1_ * distance) / r2_;
  }
}

double SpringSimulation::x(double t) const {
  switch (regime_) {
    case Regime::critical:
      return end_ + (c1_ + c2_ * t) * std::exp(r1_ * t);
    case Regime::over:
      return end_ + c1_ * std::exp(r1_ * t) + c2_ * std::exp(r2_ * t);
    case Regime::under:
      return end_ + std::exp(r1_ * t) * (c1_ * std::cos(r2_ * t) + c2_ * std::sin(r2_ * t));
  }
  return end_;
}

double SpringSimulation::dx(double t) const {
  switch (regime_) {
    case Regime::critical: {
      const double power = std::exp(r1_ * t);
      return r1_ * (c1_ + c2_ * t) * power + c2_ * power;
    }
    case Regime::over:
      return c1_ * r1_ * std::exp(r1_ * t) + c2_ * r2_ * std::exp(r2_ * t);
    case Regime::under: {
      const double power = std::exp(r1_ * t);
      const double cosine = std::cos(r2_ * t);
      const double sine = std::sin(r2_ * t);
      return power * (c2_ * r2_ * cosine - c1_ * r2_ * sine) +
             r1_ * power * (c2_ * sine + c1_ * cosine);
    }
  }
  return 0;
}

// Both tests are needed: an underdamped spring crosses the end at speed, and stands still for an
// instant at the far point of each swing.
bool SpringSimulation::isDone(double t, double distanceTolerance, double velocityTolerance) const {
  return std::abs(x(t) - end_) < distanceTolerance && std::abs(dx(t)) < velocityTolerance;
}

// A position exactly on a limit counts as in range and gets no spring, whatever its velocity.
std::optional<SpringSimulation> LessBouncyScrollPhysics::springBack(double position,
                                                                    double velocity,
                                                                    double minExtent,
                                                                    double maxExtent) const {
  if (position < minExtent) return SpringSimulation(kSpring, position, minExtent, velocity);
  if (position > maxExtent) return SpringSimulation(kSpring, position, maxExtent, velocity);
  return std::nullopt;
}

}  // namespace tzm
