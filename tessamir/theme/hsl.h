// HSL of our own: Qt gives greys the hue -1, which would bend every blend through a grey.
#pragma once

#include <QColor>

namespace tzm {

struct Hsl {
  double alpha = 1;       // 0..1
  double hue = 0;         // degrees, 0 <= hue < 360; 0 for a grey (white and black included)
  double saturation = 0;  // 0..1
  double lightness = 0;   // 0..1

  static Hsl fromColor(const QColor& color);
  // Each channel scaled to 0..255 and rounded to the nearest whole number.
  QColor toColor() const;
};

}  // namespace tzm
