// The spring against a numerical integration of m x'' + c x' + k (x - end) = 0.
#include "tessamir/theme/less_bouncy_scroll_physics.h"

#include <gtest/gtest.h>

namespace tzm {
namespace {

struct State {
  double x, v;
};

// Classic fourth-order Runge-Kutta, steps of 1e-4 s: far finer than any of these springs.
std::vector<State> integrate(SpringDescription s, double start, double end, double velocity,
                             double seconds, double step) {
  const auto accel = [&](double x, double v) {
    return (-s.damping * v - s.stiffness * (x - end)) / s.mass;
  };
  std::vector<State> states = {{start, velocity}};
  State y{start, velocity};
  for (double t = 0; t < seconds - step / 2; t += step) {
    const double k1x = y.v, k1v = accel(y.x, y.v);
    const double k2x = y.v + step / 2 * k1v,
                 k2v = accel(y.x + step / 2 * k1x, y.v + step / 2 * k1v);
    const double k3x = y.v + step / 2 * k2v,
                 k3v = accel(y.x + step / 2 * k2x, y.v + step / 2 * k2v);
    const double k4x = y.v + step * k3v, k4v = accel(y.x + step * k3x, y.v + step * k3v);
    y.x += step / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
    y.v += step / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
    states.push_back(y);
  }
  return states;
}

TEST(SpringSimulation, MatchesTheOscillatorInEveryRegime) {
  const SpringDescription springs[] = {
      LessBouncyScrollPhysics::kSpring,              // under-damped (ratio 0.89)
      {.mass = 1, .stiffness = 100, .damping = 20},  // critically damped
      {.mass = 1, .stiffness = 100, .damping = 50},  // over-damped
  };
  const double step = 1e-4;
  for (const SpringDescription& s : springs) {
    for (double velocity : {0.0, 800.0, -1500.0}) {
      const SpringSimulation sim(s, -120.0, 0.0, velocity);
      const std::vector<State> states = integrate(s, -120.0, 0.0, velocity, 1.0, step);
      for (size_t i = 0; i < states.size(); i += 100) {
        const double t = i * step;
        ASSERT_NEAR(sim.x(t), states[i].x, 1e-6) << s.damping << " " << velocity << " t=" << t;
        ASSERT_NEAR(sim.dx(t), states[i].v, 1e-4) << s.damping << " " << velocity << " t=" << t;
      }
    }
  }
}

TEST(LessBouncyScrollPhysics, SpringsBackToTheNearestEnd) {
  const LessBouncyScrollPhysics physics;
  EXPECT_EQ(physics.spring().mass, 0.5);
  EXPECT_EQ(physics.spring().stiffness, 250);
  EXPECT_EQ(physics.spring().damping, 20);
  EXPECT_TRUE(physics.alwaysScrollable());

  EXPECT_FALSE(physics.springBack(50, 0, 0, 100).has_value());
  // Pulled 80 past the top of a list that fits (no extent to scroll): back to 0.
  const auto top = physics.springBack(-80, 0, 0, 0);
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->x(0), -80);
  EXPECT_FALSE(top->isDone(0.1));
  EXPECT_TRUE(top->isDone(1.5));
  EXPECT_NEAR(top->x(1.5), 0, 1e-3);
  // Past the bottom with speed still outwards: further first, then back to the end.
  const auto bottom = physics.springBack(130, 400, 0, 100);
  ASSERT_TRUE(bottom.has_value());
  EXPECT_GT(bottom->x(0.02), 130);
  EXPECT_NEAR(bottom->x(2.0), 100, 1e-3);
}

}  // namespace
}  // namespace tzm
