// The 128-colour palettes: anchors in their places, HSL blends through greys, a cache no
// caller can disturb, and shuffles that are permutations.
#include <gtest/gtest.h>

#include <QSet>
#include <algorithm>

#include "tessamir/theme/hsl.h"
#include "tessamir/theme/theme_factory.h"

namespace tzm {

struct ThemeFactoryTestAccess {
  static QColor lerpColor(const QColor& a, const QColor& b, double t) {
    return ThemeFactory::_lerpColor(a, b, t);
  }
};

namespace {

std::string hex(const QColor& color) {
  return "0x" +
         QStringLiteral("%1").arg(color.rgba(), 8, 16, QLatin1Char('0')).toUpper().toStdString();
}

struct AnchorRow {
  ThemeOptions option;
  Brightness brightness;
  std::array<QRgb, 8> anchors;  // A1 to A8
};

const AnchorRow kAnchors[] = {
    {ThemeOptions::tessamir,
     Brightness::light,
     {0xFF1E90FF, 0xFF00FFFF, 0xFF1F2A38, 0xFF87CEEB, 0xFF20B2AA, 0xFF4169E1, 0xFF7FFFD4,
      0xFF4682B4}},
    {ThemeOptions::tessamir,
     Brightness::dark,
     {0xFF1E90FF, 0xFF00FFFF, 0xFF4A6FA5, 0xFF87CEEB, 0xFFB0E0E6, 0xFF4169E1, 0xFF7FFFD4,
      0xFF4682B4}},
    {ThemeOptions::hippieblue,
     Brightness::light,
     {0xFF5E72E4, 0xFF825EE4, 0xFFFFFDD0, 0xFF11CDEF, 0xFFCCCCFF, 0xFF4B0082, 0xFFEE82EE,
      0xFFE6E6FA}},
    {ThemeOptions::hippieblue,
     Brightness::dark,
     {0xFF5E72E4, 0xFF825EE4, 0xFFFFFFFF, 0xFF11CDEF, 0xFFCCCCFF, 0xFF4B0082, 0xFFEE82EE,
      0xFFE6E6FA}},
    {ThemeOptions::hacker,
     Brightness::light,
     {0xFF00FF00, 0xFF00AA00, 0xFF008800, 0xFF668368, 0xFF32CD32, 0xFF228B22, 0xFF2E8B57,
      0xFF98FB98}},
    {ThemeOptions::hacker,
     Brightness::dark,
     {0xFF00FF00, 0xFF00AA00, 0xFF008800, 0xFFF0F0E8, 0xFF32CD32, 0xFF228B22, 0xFF2E8B57,
      0xFF98FB98}},
    {ThemeOptions::cyberpunk,
     Brightness::light,
     {0xFF00FFFF, 0xFFFF00FF, 0xFFBB00FF, 0xFF0A0A14, 0xFF0099FF, 0xFFFF1493, 0xFF8B00FF,
      0xFF440099}},
    {ThemeOptions::cyberpunk,
     Brightness::dark,
     {0xFF00FFFF, 0xFFFF00FF, 0xFFBB00FF, 0xFF7777F4, 0xFF0099FF, 0xFFFF1493, 0xFF8B00FF,
      0xFF440099}},
    {ThemeOptions::retro,
     Brightness::light,
     {0xFFFF6600, 0xFF0A2A4A, 0xFFF3DFB7, 0xFF00AEEF, 0xFFFF7F50, 0xFF008080, 0xFF847E69,
      0xFF003D3D}},
    {ThemeOptions::retro,
     Brightness::dark,
     {0xFFFF6600, 0xFF0A2A4A, 0xFFF8DBA1, 0xFF00AEEF, 0xFFFF7F50, 0xFF008080, 0xFF413101,
      0xFF013A3A}},
};

TEST(ThemePalettes, AnchorsOpenTheirSegments) {
  // Entries 0, 16, ..., 112 are A1, A2, A5, A3, A6, A4, A7, A8.
  const int visiting[] = {0, 1, 4, 2, 5, 3, 6, 7};
  for (const AnchorRow& row : kAnchors) {
    const QList<QColor> palette = ThemeFactory::getColors128(row.option, row.brightness);
    const std::string name = toString(row.option).toStdString() +
                             (row.brightness == Brightness::light ? " light" : " dark");
    ASSERT_EQ(palette.size(), 128) << name;
    for (int segment = 0; segment < 8; ++segment) {
      EXPECT_EQ(hex(palette[segment * 16]), hex(QColor::fromRgba(row.anchors[visiting[segment]])))
          << name << " segment " << segment;
    }
    for (const QColor& c : palette) EXPECT_EQ(c.alpha(), 255) << name;
  }
}

// Greys have hue 0 (Qt would give -1): from A5 (0xFFCCCCFF, hue 240) into white the hue runs
// down through cyan, green and yellow while the saturation fades.
TEST(ThemePalettes, GreySegmentSweepsTheHue) {
  const QList<QColor> palette =
      ThemeFactory::getColors128(ThemeOptions::hippieblue, Brightness::dark);
  const int start = 32;  // A5 opens the third segment
  bool cyan = false, green = false, yellow = false;
  double previousHue = 360;
  for (int i = start; i < start + 16; ++i) {
    const Hsl hsl = Hsl::fromColor(palette[i]);
    if (hsl.saturation == 0) continue;  // rounded to a grey
    EXPECT_LE(hsl.hue, previousHue + 1.0) << i;
    previousHue = hsl.hue;
    cyan |= hsl.hue > 165 && hsl.hue < 195;
    green |= hsl.hue > 100 && hsl.hue < 140;
    // Pale yellows this near white round to hues between orange and chartreuse.
    yellow |= hsl.hue > 30 && hsl.hue < 90;
  }
  EXPECT_TRUE(cyan && green && yellow) << cyan << green << yellow;
  EXPECT_EQ(hex(palette[start + 16]), "0xFFFFFFFF");  // A3 opens the next
}

TEST(ThemePalettes, LerpInHsl) {
  const auto lerp = &ThemeFactoryTestAccess::lerpColor;
  const QColor red(255, 0, 0);
  // Ends exact.
  EXPECT_EQ(hex(lerp(red, QColor(0, 0, 255), 0)), "0xFFFF0000");
  // From hue 350 to hue 10 the hue passes 180 (no wrapping): cyan at the middle.
  const QColor h350 = Hsl{1, 350, 1, 0.5}.toColor();
  const QColor h10 = Hsl{1, 10, 1, 0.5}.toColor();
  EXPECT_NEAR(Hsl::fromColor(lerp(h350, h10, 0.5)).hue, 180, 0.5);
  // Black has hue 0: halfway to blue (240) is green (120) at half saturation.
  const Hsl mid = Hsl::fromColor(lerp(QColor(0, 0, 0), QColor(0, 0, 255), 0.5));
  EXPECT_NEAR(mid.hue, 120, 0.5);
  EXPECT_NEAR(mid.saturation, 0.5, 0.01);
  EXPECT_NEAR(mid.lightness, 0.25, 0.01);
  // Opacity interpolates too.
  EXPECT_EQ(lerp(QColor(0, 0, 0, 0), QColor(0, 0, 0, 255), 0.5).alpha(), 128);
}

TEST(ThemePalettes, HslRoundTripsEveryCornerOfTheCube) {
  for (int r = 0; r <= 255; r += 5) {
    for (int g = 0; g <= 255; g += 5) {
      for (int b = 0; b <= 255; b += 5) {
        const QColor c(r, g, b);
        const Hsl hsl = Hsl::fromColor(c);
        ASSERT_EQ(hsl.toColor(), c) << r << "," << g << "," << b;
        ASSERT_TRUE(hsl.hue >= 0 && hsl.hue < 360);
      }
    }
  }
  EXPECT_EQ(Hsl::fromColor(QColor(128, 128, 128)).hue, 0);
  EXPECT_EQ(Hsl::fromColor(QColor(255, 255, 255)).saturation, 0);
}

TEST(ThemePalettes, CacheIsSharedAndStaysAsMade) {
  const QList<QColor> first = ThemeFactory::getColors128(ThemeOptions::retro, Brightness::light);
  QList<QColor> mine = ThemeFactory::getColors128(ThemeOptions::retro, Brightness::light);
  EXPECT_EQ(first.constData(), mine.constData());  // one cached list, implicitly shared
  std::reverse(mine.begin(), mine.end());
  mine[0] = Qt::red;
  const QList<QColor> again = ThemeFactory::getColors128(ThemeOptions::retro, Brightness::light);
  EXPECT_EQ(again, first);
  EXPECT_EQ(hex(again[0]), "0xFFFF6600");
  // An option without an entry gives the first theme's palette of that brightness.
  EXPECT_EQ(ThemeFactory::getColors128(static_cast<ThemeOptions>(7), Brightness::dark),
            ThemeFactory::getColors128(ThemeOptions::tessamir, Brightness::dark));
}

TEST(ThemePalettes, ShuffleIsAPermutationAndLeavesTheCache) {
  const QList<QColor> palette = ThemeFactory::getColors128(ThemeOptions::hacker, Brightness::dark);
  const QList<QColor> kept = palette;
  const QList<QColor> once = ThemeFactory::shuffleColors(palette);
  const QList<QColor> twice = ThemeFactory::shuffleColors(palette);
  const auto sorted = [](QList<QColor> colors) {
    std::sort(colors.begin(), colors.end(),
              [](const QColor& a, const QColor& b) { return a.rgba() < b.rgba(); });
    return colors;
  };
  EXPECT_EQ(sorted(once), sorted(palette));
  EXPECT_EQ(sorted(twice), sorted(palette));
  // Two orders of 128 colours agree by chance with probability 1/128!.
  EXPECT_NE(once, twice);
  EXPECT_NE(once, palette);
  EXPECT_EQ(palette, kept);
  EXPECT_EQ(ThemeFactory::getColors128(ThemeOptions::hacker, Brightness::dark), kept);
}

}  // namespace
}  // namespace tzm
