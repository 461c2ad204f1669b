// Styled text and its painted shadow.
#include "tessamir/theme/styled_text.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

namespace tzm {
namespace {

// A new QImage has uninitialised pixels, so the fill is needed before anything is measured on it.
QImage transparentImage(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// The total ink of an image. The blur's weights add up to 1, so apart from rounding and ink lost
// past the edges this sum survives it.
qint64 alphaSum(const QImage& image) {
  qint64 sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) sum += qAlpha(image.pixel(x, y));
  return sum;
}

// The bounding box of the pixels with any opacity.
QRect inkBounds(const QImage& image) {
  // Uniting a null rectangle with another gives the other one, so the bounds start at the first
  // inked pixel. A blank image returns an empty rectangle.
  QRect bounds;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

// The pixel sits 20 away from each edge and the kernel reaches 6, so nothing is clipped and the
// result must be symmetric.
TEST(GaussianBlur, SpreadsOnePixelSymmetricallyWithinThreeSigmas) {
  QImage image = transparentImage(41, 41);
  image.setPixel(20, 20, qRgba(255, 255, 255, 255));
  const double sigma = 2;
  gaussianBlur(image, sigma);

  // For sigma 2 this is about 0.1995. The two passes multiply, so the centre keeps 255 * 0.1995 *
  // 0.1995, about 10.1.
  const double k0 = 1 / std::sqrt(2 * M_PI * sigma * sigma);  // the kernel's peak, about
  EXPECT_NEAR(qAlpha(image.pixel(20, 20)), 255 * k0 * k0, 1.5);
  for (int d = 1; d <= 6; ++d) {
    SCOPED_TRACE(d);
    const int a = qAlpha(image.pixel(20 + d, 20));
    EXPECT_EQ(qAlpha(image.pixel(20 - d, 20)), a);
    EXPECT_EQ(qAlpha(image.pixel(20, 20 + d)), a);
    EXPECT_EQ(qAlpha(image.pixel(20 + d, 20 + d)), qAlpha(image.pixel(20 - d, 20 - d)));
    // Four pixels out the alpha is still about 1.4 and rounds to 1. Five pixels out it is about
    // 0.45 and rounds to 0, so neither check could hold there.
    if (d <= 4) {
      EXPECT_GT(a, 0);
      EXPECT_LT(a, qAlpha(image.pixel(20 + d - 1, 20)));
    }
  }
  EXPECT_TRUE(QRect(14, 14, 13, 13).contains(inkBounds(image)));  // 3 sigmas each side
  // One pixel spread thin: the tails below half a step round away (about 8 %).
  EXPECT_NEAR(alphaSum(image), 255, 26);
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 41; ++x) {
      const QRgb p = image.pixel(x, y);
      ASSERT_LE(qRed(p), qAlpha(p));  // still premultiplied
    }
}

TEST(GaussianBlur, NoRadiusLeavesTheImage) {
  EXPECT_EQ(blurSigma(0), 0);
  EXPECT_NEAR(blurSigma(8), 8 * 0.57735 + 0.5, 1e-9);
  QImage image = transparentImage(5, 5);
  image.setPixel(2, 2, qRgba(10, 20, 30, 255));
  const QImage before = image;
  // Radius 0 gives sigma 0, which makes the blur return before it touches a pixel.
  gaussianBlur(image, blurSigma(0));
  EXPECT_EQ(image, before);
}

class StyledText : public ::testing::Test {
 protected:
  // The text painted with `style` at (20, 20) on a transparent 200x100 image.
  QImage paint(const TextStyle& style) const {
    QImage image = transparentImage(200, 100);
    QPainter painter(&image);
    paintStyledText(painter, QRectF(20, 20, 160, 60), Qt::AlignLeft | Qt::AlignTop, "Hi!", style,
                    font);
    return image;
  }

  static TextStyle plain(const QColor& color) {
    TextStyle style;
    style.color = color;
    return style;
  }
  // Only the shadow: the text itself fully transparent.
  static TextStyle shadowOnly(const QColor& color, QPointF offset, double blur) {
    // With transparent text, the ink that remains on the image is the shadow's own.
    TextStyle style = plain(Qt::transparent);
    style.shadow = TextShadow{color, offset, blur};
    return style;
  }

  QFont font = [] {
    QFont f;
    f.setPixelSize(40);
    f.setWeight(QFont::Bold);
    return f;
  }();
};

// Blur 0 means no margin and no blur, and the offset is a whole number of pixels, so the shadow
// must equal the directly painted text pixel for pixel.
TEST_F(StyledText, ShadowIsTheTextsShapeMovedByItsOffset) {
  const QColor shadow(0, 255, 255, 128);
  const QImage shadowed = paint(shadowOnly(shadow, QPointF(6, 2), 0));
  const QImage text = paint(plain(shadow));
  ASSERT_FALSE(inkBounds(text).isEmpty());
  EXPECT_EQ(inkBounds(shadowed), inkBounds(text).translated(6, 2));
  // The limits are the image's 200x100 less the offset of 6 and 2, which keeps the shifted
  // coordinate inside the image.
  for (int y = 0; y < 98; ++y)
    for (int x = 0; x < 194; ++x)
      ASSERT_EQ(shadowed.pixel(x + 6, y + 2), text.pixel(x, y)) << x << "," << y;
}

TEST_F(StyledText, BlurredShadowSpreadsTheSameInkAndTextLiesOverIt) {
  const double blur = 4;  // sigma 2.81: 9 pixels each side
  const QImage sharp = paint(shadowOnly(Qt::black, QPointF(0, 2), 0));
  const QImage blurred = paint(shadowOnly(Qt::black, QPointF(0, 2), blur));
  const QRect sharpInk = inkBounds(sharp);
  const QRect blurredInk = inkBounds(blurred);
  // The blur has to reach at least 5 pixels beyond the sharp shape and can't pass the kernel's 9.
  // Between the two, faint tails may round away to nothing.
  EXPECT_TRUE(blurredInk.contains(sharpInk.adjusted(-5, -5, 5, 5)));
  EXPECT_TRUE(sharpInk.adjusted(-9, -9, 9, 9).contains(blurredInk));
  // A tighter bound than for the single pixel above: in a solid letter shape, the faint rim that
  // rounds away is a small part of the ink.
  EXPECT_NEAR(static_cast<double>(alphaSum(blurred)) / alphaSum(sharp), 1.0, 0.03);

  // The text, opaque, over its shadow: its solid pixels are its own colour.
  TextStyle both = plain(QColor(255, 0, 0));
  both.shadow = TextShadow{Qt::black, QPointF(0, 2), blur};
  const QImage painted = paint(both);
  const QImage textOnly = paint(plain(QColor(255, 0, 0)));
  int solid = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      // Only fully opaque pixels count. At the antialiased edges the shadow rightly shows through
      // and changes the colour.
      if (textOnly.pixel(x, y) != qRgb(255, 0, 0)) continue;
      ++solid;
      ASSERT_EQ(painted.pixel(x, y), qRgb(255, 0, 0));
    }
  // Makes sure that the loop really compared pixels, which it wouldn't if the text had come out
  // blank.
  EXPECT_GT(solid, 50);
}

// The pen set here, the text and the shadow have three different colours, and the fixture's font
// is not the painter's default, so a setting left behind would show.
TEST_F(StyledText, LeavesThePaintersFontAndPen) {
  QImage image = transparentImage(50, 50);
  QPainter painter(&image);
  const QFont before = painter.font();
  painter.setPen(Qt::green);
  TextStyle style = plain(Qt::red);
  style.shadow = TextShadow{Qt::blue, {}, 2};
  paintStyledText(painter, QRectF(0, 0, 50, 50), Qt::AlignCenter, "x", style, font);
  EXPECT_EQ(painter.pen().color(), QColor(Qt::green));
  EXPECT_EQ(painter.font(), before);
}

}  // namespace
}  // namespace tzm
