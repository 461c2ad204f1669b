#include "tzm_loading_animations/rounded_rectangle.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace tzm {
namespace {

TEST(RoundedRectangleTest, RadiusIsTheWholeSideShrunkToHalfCircleEnds) {
  struct Case {
    RoundedRectangle box;
    qreal radius;
  };
  const Case cases[] = {
      {{4, 12, Qt::red, true}, 2},   // upright bar: round top and bottom
      {{4, 12, Qt::red, false}, 2},  // a height radius is shrunk by the narrow width
      {{20, 6, Qt::red, false}, 3},  // lying bar
      {{6, 6, Qt::red, true}, 3},    // a dot
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(c.box.cornerRadius(), c.radius) << c.box.width << "x" << c.box.height;
  }
}

TEST(RoundedRectangleTest, EndsAreHalfCircles) {
  // An upright 20 x 60 bar: a half circle of radius 10 caps it, so a point 10 below the top
  // on the centre line is inside and the box's corner is not; 1 px in from the corner at the
  // height of the circle's centre is inside (an elliptic end would leave it out).
  QImage image(40, 80, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    RoundedRectangle{20, 60, Qt::blue, true}.paint(painter, {10, 10});
  }
  EXPECT_EQ(image.pixelColor(19, 12), QColor(Qt::blue));
  EXPECT_EQ(image.pixelColor(10, 10).alpha(), 0);
  EXPECT_EQ(image.pixelColor(10, 20), QColor(Qt::blue));
  EXPECT_EQ(image.pixelColor(10, 55), QColor(Qt::blue));
}

}  // namespace
}  // namespace tzm
