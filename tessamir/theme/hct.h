// HCT: CAM16 hue and chroma with CIE L* as tone, the colour space of Material's tonal palettes.
#pragma once

#include <QRgb>

namespace tzm::color {

class Hct {
 public:
  static Hct fromArgb(QRgb argb);
  // The sRGB colour of this hue and tone whose chroma is nearest the one asked for: the
  // chroma itself when sRGB can show it at that hue and tone (found as Material's solver finds
  // it, so the colour is Material's to the bit), else the most it can.
  static Hct from(double hue, double chroma, double tone) {
    return fromArgb(solveToArgb(hue, chroma, tone));
  }
  static QRgb solveToArgb(double hue, double chroma, double tone);

  double hue() const { return hue_; }
  double chroma() const { return chroma_; }
  double tone() const { return tone_; }
  QRgb toArgb() const { return argb_; }

 private:
  double hue_ = 0;
  double chroma_ = 0;
  double tone_ = 0;
  QRgb argb_ = 0xFF000000;
};

// Degrees brought into 0 <= d < 360.
double sanitizeDegrees(double degrees);

}  // namespace tzm::color
