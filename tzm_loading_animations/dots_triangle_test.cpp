#include "tzm_loading_animations/dots_triangle.h"

#include <gtest/gtest.h>

#include <QLineF>
#include <QtMath>

#include "test/virtual_animation_driver.h"
#include "test/widget_sampling.h"

namespace tzm {
namespace {

// At size 50: dots 6.25, sides L = 25; the area is 44.2 high from y 2.9, so the bottom row's
// centre line is at 43.975 and the top row's at 6.025. The end dots' centres are 43.75 apart.
constexpr qreal kSize = 50;
constexpr qreal kD = 6.25;
constexpr qreal kL = 25;
constexpr qreal kReach = kSize - kD;

struct Side {
  QPointF from;  // the corner its dot leaves
  QPointF to;    // the corner it reaches
};

// The corners as the layout places them: the base along the bottom row, the right-hand side
// turned clockwise by 60 degrees about its right end, the left-hand side starting at the top
// row's centre and turned by 120 degrees.
std::array<Side, 3> expectedSides() {
  const QPointF bottomLeft(kD / 2, 43.975);
  const QPointF bottomRight(kSize - kD / 2, 43.975);
  const QPointF apex(kSize / 2, 6.025);
  const qreal c60 = 0.5, s60 = std::sqrt(3.0) / 2;
  return {Side{bottomLeft, bottomRight},
          Side{bottomRight, bottomRight + kReach * QPointF(-c60, -s60)},
          Side{apex, apex + kReach * QPointF(-c60, s60)}};
}

// The bar of a side in the box: its centre, and its axis as a line along the side.
struct PlacedBar {
  QPointF centre;
  QLineF axis;
  qreal thickness;
};

PlacedBar place(const BuildSides& side, qreal t) {
  const QRectF bar = side.barAt(t);
  const QTransform toBox = side.rowToBox();
  const qreal mid = bar.center().y();
  return {toBox.map(bar.center()), toBox.map(QLineF(bar.left(), mid, bar.right(), mid)),
          bar.height()};
}

TEST(DotsTriangleTest, SizesFollowTheBox) {
  const auto sides = DotsTriangle::sides(kSize);
  EXPECT_DOUBLE_EQ(sides[0].dotSize(), 6.25);
  EXPECT_DOUBLE_EQ(sides[0].sideLength(), 25);
}

TEST(DotsTriangleTest, EachDotRunsItsSideFromCornerToCornerThenPauses) {
  struct Case {
    qreal t;
    qreal along;   // how far along the side the dot's centre is
    qreal length;  // the bar's length
  };
  const Case cases[] = {
      {0.0, 0.0, kD},
      {0.1, 0.125, kD + (kL - kD) * 0.25},
      {0.2, 0.25, (kL + kD) / 2},
      {0.4 - 1e-9, 0.5, kL},
      {0.4, 0.5, kL},  // the other end's bar takes over, fully stretched
      {0.6, 0.75, (kL + kD) / 2},
      {0.8, 1.0, kD},
      {0.9, 1.0, kD},
      {0.9999, 1.0, kD},
  };
  const auto sides = DotsTriangle::sides(kSize);
  const auto expected = expectedSides();
  const char* names[] = {"base", "right-hand side", "left-hand side"};
  for (int i = 0; i < 3; ++i) {
    const QLineF sideLine(expected[i].from, expected[i].to);
    for (const Case& c : cases) {
      const PlacedBar bar = place(sides[i], c.t);
      const QPointF centre = sideLine.pointAt(c.along);
      // The two rotated sides end within 0.1 px of the corners (0.884 rounds sqrt(3) / 2).
      EXPECT_NEAR(bar.centre.x(), centre.x(), 0.1) << names[i] << " t " << c.t;
      EXPECT_NEAR(bar.centre.y(), centre.y(), 0.1) << names[i] << " t " << c.t;
      EXPECT_NEAR(bar.axis.length(), c.length, 1e-6) << names[i] << " t " << c.t;
      EXPECT_NEAR(bar.thickness, kD, 1e-9) << names[i] << " t " << c.t;
      if (c.length > kD) {
        // Lies along the side.
        EXPECT_NEAR(std::sin(qDegreesToRadians(bar.axis.angleTo(sideLine))), 0, 1e-6)
            << names[i] << " t " << c.t;
      }
    }
  }
}

TEST(DotsTriangleTest, StillDuringTheLastFifthOfTheCycle) {
  // 0.2 of the 1.2 s cycle: the last 240 ms.
  const auto sides = DotsTriangle::sides(kSize);
  for (const BuildSides& side : sides) {
    const QRectF rest = side.barAt(0.8);
    for (int ms = 960; ms < DotsTriangle::kCycleMs; ms += 10) {
      EXPECT_EQ(side.barAt(qreal(ms) / DotsTriangle::kCycleMs), rest) << ms << " ms";
    }
    EXPECT_NE(side.barAt(0.79), rest);
  }
}

class DotsTriangleWidgetTest : public ::testing::Test {
 protected:
  const QColor color_{0x67, 0x50, 0xa4};
  test::VirtualAnimationDriver driver_;
};

TEST_F(DotsTriangleWidgetTest, DotsLeaveTheCornersAndComeBackStill) {
  DotsTriangle triangle(color_, kSize);
  triangle.show();
  driver_.advanceBy(0);
  ASSERT_TRUE(triangle.isAnimating());

  const auto sides = expectedSides();
  auto expectAt = [&](const QImage& image, qreal along, bool painted, const char* when) {
    for (const Side& side : sides) {
      const QPointF point = QLineF(side.from, side.to).pointAt(along);
      EXPECT_EQ(test::paintedAt(image, point, color_), painted)
          << when << " at " << point.x() << "," << point.y();
    }
  };

  const QImage start = test::grabImage(triangle);
  expectAt(start, 0, true, "start, corners");
  expectAt(start, 0.5, false, "start, midpoints");
  EXPECT_FALSE(test::paintedAt(start, {25, 31}, color_));  // inside the triangle
  test::saveGrab(start, "dots_triangle_t000");

  driver_.advanceBy(480);
  EXPECT_NEAR(triangle.cycleValue(), 0.4, 1e-9);
  const QImage halfway = test::grabImage(triangle);
  expectAt(halfway, 0, false, "halfway, corners");
  expectAt(halfway, 0.5, true, "halfway, midpoints");
  test::saveGrab(halfway, "dots_triangle_t040");

  driver_.advanceBy(492);  // 0.81 of the cycle
  const QImage paused = test::grabImage(triangle);
  expectAt(paused, 1, true, "paused, corners");
  expectAt(paused, 0.5, false, "paused, midpoints");
  test::saveGrab(paused, "dots_triangle_t081");
  driver_.advanceBy(216);  // 0.99
  EXPECT_EQ(test::grabImage(triangle), paused);
}

TEST_F(DotsTriangleWidgetTest, FilmstripOfOneCycle) {
  DotsTriangle triangle(color_, 96);
  triangle.show();
  driver_.advanceBy(0);
  QList<QImage> frames;
  for (int step = 0; step < 12; ++step) {
    // Every side's bar is drawn in every frame, where its geometry says.
    const QImage frame = test::grabImage(triangle);
    for (const BuildSides& side : DotsTriangle::sides(96)) {
      const QPointF centre = side.rowToBox().map(side.barAt(triangle.cycleValue()).center());
      EXPECT_TRUE(test::paintedAt(frame, centre, color_)) << "frame " << step;
    }
    frames << frame;
    driver_.advanceBy(DotsTriangle::kCycleMs / 12);
  }
  test::saveGrab(test::filmstrip(frames, 5), "dots_triangle_cycle");
}

}  // namespace
}  // namespace tzm
