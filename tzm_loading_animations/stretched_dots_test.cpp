/*
 * Checks the bar geometry as a plain function of size and cycle value, then the live widget on a
 * virtual clock. The geometry tests compare edges with values worked out from the constants below.
 * The widget tests show the widget, let its animation join the clock with advanceBy(0), and sample
 * pixels from grabbed images at chosen moments.
 */
#include "tzm_loading_animations/stretched_dots.h"

#include <gtest/gtest.h>

#include "test/virtual_animation_driver.h"
#include "test/widget_sampling.h"

namespace tzm {
namespace {

// At size 26 the strip is 20 high and sits from y 3 to 23; bars are 3.25 wide, stretch to
// 20 / 1.7 and travel 20 / 4.85. At an interval's midpoint ease-in cubic gives 0.125 and
// ease-out cubic 0.875.
constexpr qreal kSize = 26;
constexpr qreal kTop = 3;
constexpr qreal kBottom = 23;
constexpr qreal kW = 3.25;
constexpr qreal kStretched = 20 / 1.7;
constexpr qreal kTravel = 20 / 4.85;
constexpr qreal kQuarterStep = (kSize - kW) / 3;  // bar i starts at i * this

// A growth of 0 gives the resting dot and 1 the full stretch; 0.125 gives 3.25 + 8.51 * 0.125,
// about 4.31.
qreal lengthAt(qreal grown) {
  return kW + (kStretched - kW) * grown;
}

TEST(StretchedDotsTest, SizesFollowTheBox) {
  EXPECT_DOUBLE_EQ(StretchedDots::dotWidth(24), 3);
  EXPECT_NEAR(StretchedDots::barHeight(24), 18.46, 0.005);
  // The step is (24 - 3) / 3 = 7, so the bars start at 0, 7, 14 and 21 and the last one ends at
  // 24.
  const auto bars = StretchedDots::barsAt(24, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(bars[i].left(), 7.0 * i) << "bar " << i;  // outer bars at the edges
    EXPECT_DOUBLE_EQ(bars[i].width(), 3);
  }
}

TEST(StretchedDotsTest, BarsHopThroughTheirFourPhases) {
  struct Case {
    int bar;
    qreal t;
    qreal top;
    qreal bottom;
    const char* what;
  };
  // Length and offset share one interval per phase, so one factor sets both. The shrinking phases
  // run their tweens backwards, and 1 - 0.875 is again 0.125, so all the midpoints use the same
  // numbers. The two cases around 0.15 take different branches of rectAt; their expected edges
  // differ by about 0.012, well above the tolerance.
  const Case cases[] = {
      {0, 0.075, kBottom - kTravel * 0.125 - lengthAt(0.125), kBottom - kTravel * 0.125,
       "phase 1 halfway: stretching while rising"},
      {0, 0.225, kTop + kTravel * 0.125, kTop + kTravel * 0.125 + lengthAt(0.125),
       "phase 2 halfway: hanging, shrinking, drop returning"},
      {0, 0.575, kTop + kTravel * 0.125, kTop + kTravel * 0.125 + lengthAt(0.125),
       "phase 3 halfway: hanging, stretching while dropping"},
      {0, 0.725, kBottom - kTravel * 0.125 - lengthAt(0.125), kBottom - kTravel * 0.125,
       "phase 4 halfway: standing, shrinking, lift returning"},
      {2, 0.175, kBottom - kTravel * 0.125 - lengthAt(0.125), kBottom - kTravel * 0.125,
       "third bar, 0.1 later"},
      {3, 0.375, kTop + kTravel * 0.125, kTop + kTravel * 0.125 + lengthAt(0.125),
       "last bar in phase 2"},
      {3, 0.875, kBottom - kTravel * 0.125 - lengthAt(0.125), kBottom - kTravel * 0.125,
       "last bar in phase 4"},
      {1, 0.05, kBottom - kW, kBottom, "second bar before its start"},
      {0, 0.15 - 1e-9, kBottom - kTravel - kStretched, kBottom - kTravel,
       "end of phase 1: fully stretched and risen"},
      {0, 0.15, kTop + kTravel, kTop + kTravel + kStretched, "start of phase 2: hanging"},
  };
  for (const Case& c : cases) {
    const QRectF bar = StretchedDots::barsAt(kSize, c.t)[c.bar];
    EXPECT_NEAR(bar.top(), c.top, 1e-6) << c.what;
    EXPECT_NEAR(bar.bottom(), c.bottom, 1e-6) << c.what;
    EXPECT_NEAR(bar.left(), c.bar * kQuarterStep, 1e-9) << c.what;
    EXPECT_NEAR(bar.width(), kW, 1e-9) << c.what;
  }
}

TEST(StretchedDotsTest, BarsRestAtTheBottomAroundTheCycleStartAndAtTheTopBetweenHops) {
  const QRectF atBottom(0, kBottom - kW, kW, kW);
  const QRectF atTop(0, kTop, kW, kW);
  // Each pair is the end of the bar's phase 2 and the start of its phase 3.
  const qreal topRests[4][2] = {{0.30, 0.50}, {0.35, 0.55}, {0.40, 0.60}, {0.45, 0.65}};
  // The last bar lands at 0.95 and the first leaves at 0, so at these values all four are down.
  for (qreal t : {0.0, 0.95, 0.97, 0.9999}) {
    const auto bars = StretchedDots::barsAt(kSize, t);
    for (int i = 0; i < 4; ++i) {
      // Shifting each bar back to the first column lets one rectangle serve for all four.
      EXPECT_EQ(bars[i].translated(-i * kQuarterStep, 0), atBottom) << "bar " << i << " t " << t;
    }
  }
  for (int i = 0; i < 4; ++i) {
    // The samples lie after phase 2 and before phase 3, so rectAt reaches its third branch with a
    // progress of 0.
    for (qreal t :
         {topRests[i][0] + 1e-6, (topRests[i][0] + topRests[i][1]) / 2, topRests[i][1] - 1e-6}) {
      const QRectF bar = StretchedDots::barsAt(kSize, t)[i].translated(-i * kQuarterStep, 0);
      EXPECT_NEAR(bar.top(), atTop.top(), 1e-4) << "bar " << i << " t " << t;
      EXPECT_NEAR(bar.height(), kW, 1e-4) << "bar " << i << " t " << t;
    }
  }
}

TEST(StretchedDotsTest, NoBarJumpsWhenOnePieceHandsOverToTheOther) {
  // Through a whole cycle in steps of 1 ms a bar's ends move less than 0.2 px per step: the
  // pieces and phases meet where the previous left off.
  for (int i = 0; i < 4; ++i) {
    QRectF previous = StretchedDots::barsAt(kSize, 0)[i];
    // A cubic's steepest slope is 3 times its average. The faster end covers 8.51 + 4.12 = 12.64
    // px in a 300 ms phase, so a step is at most 12.64 * 3 / 300, about 0.13 px, plus the 0.012 px
    // shift at a handover. That leaves the 0.2 limit some room, while a real jump would break it.
    for (int ms = 1; ms < StretchedDots::kCycleMs; ++ms) {
      const QRectF bar = StretchedDots::barsAt(kSize, qreal(ms) / StretchedDots::kCycleMs)[i];
      ASSERT_LT(std::abs(bar.top() - previous.top()), 0.2) << "bar " << i << " at " << ms << " ms";
      ASSERT_LT(std::abs(bar.bottom() - previous.bottom()), 0.2)
          << "bar " << i << " at " << ms << " ms";
      previous = bar;
    }
  }
}

// The driver is a fixture member and the widgets are locals of the test body, so the widgets are
// destroyed before the driver is uninstalled.
class StretchedDotsWidgetTest : public ::testing::Test {
 protected:
  const QColor color_{0x67, 0x50, 0xa4};
  test::VirtualAnimationDriver driver_;
};

TEST_F(StretchedDotsWidgetTest, LoopsOnItsTwoSecondCycleWhileShown) {
  StretchedDots dots(color_, 50);
  EXPECT_EQ(dots.size(), QSize(50, 50));
  EXPECT_DOUBLE_EQ(dots.boxSize(), 50);
  dots.show();
  // Joins the animation at virtual time 0, so the 800 ms below read as 800 / 2000 = 0.4.
  driver_.advanceBy(0);
  ASSERT_TRUE(dots.isAnimating());
  EXPECT_DOUBLE_EQ(dots.cycleValue(), 0);

  // Bar 1 at t = 0 rests at the bottom, at t = 0.4 at the top (the strip runs y 5.77..44.23).
  const QPointF bottomOfBar1(3.125, 42);
  // The bar is 50 / 8 = 6.25 wide, with its middle at x 3.125. At rest it covers y 5.77 to 12.02
  // at the top or 37.98 to 44.23 at the bottom, so y 8 and y 42 tell the two apart.
  const QPointF topOfBar1(3.125, 8);
  const QImage start = test::grabImage(dots);
  EXPECT_TRUE(test::paintedAt(start, bottomOfBar1, color_));
  EXPECT_FALSE(test::paintedAt(start, topOfBar1, color_));
  // x 25 falls in the gap between the second bar, which ends at 20.83, and the third, which starts
  // at 29.17.
  EXPECT_FALSE(test::paintedAt(start, {25, 25}, color_));
  test::saveGrab(start, "stretched_dots_t000");

  driver_.advanceBy(800);
  EXPECT_NEAR(dots.cycleValue(), 0.4, 1e-9);
  const QImage raised = test::grabImage(dots);
  EXPECT_FALSE(test::paintedAt(raised, bottomOfBar1, color_));
  EXPECT_TRUE(test::paintedAt(raised, topOfBar1, color_));
  test::saveGrab(raised, "stretched_dots_t040");

  driver_.advanceBy(2000);  // one whole cycle later: the same frame
  EXPECT_NEAR(dots.cycleValue(), 0.4, 1e-9);
  EXPECT_EQ(test::grabImage(dots), raised);

  dots.hide();
  EXPECT_FALSE(dots.isAnimating());
  dots.show();
  driver_.advanceBy(0);
  EXPECT_TRUE(dots.isAnimating());
  EXPECT_DOUBLE_EQ(dots.cycleValue(), 0);  // back on screen, the cycle starts over
}

TEST_F(StretchedDotsWidgetTest, FilmstripOfOneCycle) {
  StretchedDots dots(color_, 96);
  dots.show();
  driver_.advanceBy(0);
  QList<QImage> frames;
  for (int step = 0; step < 20; ++step) {
    // Every bar is drawn in every frame, where its geometry says.
    const QImage frame = test::grabImage(dots);
    // The centre of a bar stays clear of its antialiased edges, so the colour there must match
    // exactly.
    for (const QRectF& bar : StretchedDots::barsAt(96, dots.cycleValue())) {
      EXPECT_TRUE(test::paintedAt(frame, bar.center(), color_)) << "frame " << step;
    }
    frames << frame;
    // 2000 / 20 is 100 ms, so the 20 frames show the cycle from 0 to 0.95 in steps of 0.05.
    driver_.advanceBy(StretchedDots::kCycleMs / 20);
  }
  test::saveGrab(test::filmstrip(frames, 5), "stretched_dots_cycle");
}

}  // namespace
}  // namespace tzm
