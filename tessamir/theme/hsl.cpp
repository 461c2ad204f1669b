/*
 * Converts colours between QColor and hue, saturation and lightness held as doubles, with alpha
 * carried along. Reading starts from the 8-bit RGB channels and writing rounds back to them, so
 * fractions survive only while a colour stays in this form.
 */
#include "tessamir/theme/hsl.h"

#include <algorithm>
#include <cmath>

namespace tzm {

Hsl Hsl::fromColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  const double r = rgb.red() / 255.0;
  const double g = rgb.green() / 255.0;
  const double b = rgb.blue() / 255.0;
  const double max = std::max({r, g, b});
  const double min = std::min({r, g, b});
  const double delta = max - min;

  Hsl hsl;
  hsl.alpha = rgb.alpha() / 255.0;
  hsl.lightness = (max + min) / 2.0;
  if (delta == 0.0) return hsl;  // a grey: hue and saturation 0

  double hue;
  if (max == r) {
    // fmod keeps the sign of its dividend, so a red leaning to blue comes out negative: r 1, g 0,
    // b 0.5 gives -30, which the wrap below turns into 330.
    hue = 60.0 * std::fmod((g - b) / delta, 6.0);
  } else if (max == g) {
    hue = 60.0 * ((b - r) / delta + 2.0);
  } else {
    hue = 60.0 * ((r - g) / delta + 4.0);
  }
  if (hue < 0) hue += 360.0;
  hsl.hue = hue >= 360.0 ? 0.0 : hue;
  hsl.saturation = hsl.lightness == 1.0
                       ? 0.0
                       : std::clamp(delta / (1.0 - std::abs(2.0 * hsl.lightness - 1.0)), 0.0, 1.0);
  return hsl;
}

QColor Hsl::toColor() const {
  const double chroma = (1.0 - std::abs(2.0 * lightness - 1.0)) * saturation;
  const double sector = hue / 60.0;
  // The middle channel rises and falls across the sectors: hue 90 is sector 1.5, so red gets half
  // the chroma and green all of it.
  const double second = chroma * (1.0 - std::abs(std::fmod(sector, 2.0) - 1.0));
  const double match = lightness - chroma / 2.0;
  double r = 0, g = 0, b = 0;
  if (sector < 1) {
    r = chroma, g = second;
  } else if (sector < 2) {
    r = second, g = chroma;
  } else if (sector < 3) {
    g = chroma, b = second;
  } else if (sector < 4) {
    g = second, b = chroma;
  } else if (sector < 5) {
    r = second, b = chroma;
  } else {
    r = chroma, b = second;
  }
  const auto channel = [match](double c) {
    return std::clamp(static_cast<int>(std::lround((c + match) * 255.0)), 0, 255);
  };
  return QColor(channel(r), channel(g), channel(b),
                std::clamp(static_cast<int>(std::lround(alpha * 255.0)), 0, 255));
}

}  // namespace tzm
