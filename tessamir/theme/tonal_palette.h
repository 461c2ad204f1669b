// A tonal palette: one HCT hue and chroma at every tone from 0 (black) to 100 (white).
#pragma once

#include <QRgb>

#include "tessamir/theme/hct.h"

namespace tzm::color {

class TonalPalette {
 public:
  TonalPalette(double hue, double chroma) : hue_(hue), chroma_(chroma) {}
  // The palette of a colour's own hue and chroma.
  static TonalPalette fromArgb(QRgb argb) {
    const Hct hct = Hct::fromArgb(argb);
    return {hct.hue(), hct.chroma()};
  }

  double hue() const { return hue_; }
  double chroma() const { return chroma_; }
  QRgb tone(double tone) const { return Hct::solveToArgb(hue_, chroma_, tone); }

 private:
  double hue_;
  double chroma_;
};

}  // namespace tzm::color
