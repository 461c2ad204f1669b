// CAM16 colour appearance (Li et al. 2017) under the viewing conditions HCT is defined in.
//
// The +0.1 of the post-adaptation compression and the -0.305 of the achromatic response
// cancel in A and vanish from a and b, so the responses here carry neither; the chroma
// denominator keeps its 0.305 (see Cam16::fromLinrgb).
#pragma once

#include <QRgb>

#include "tessamir/theme/color_space.h"

namespace tzm::color {

struct ViewingConditions {
  double n = 0;       // background luminance over white luminance
  double aw = 0;      // achromatic response of the white
  double nbb = 0;     // background induction factor
  double ncb = 0;     // chromatic induction factor
  double c = 0;       // impact of the surround
  double nc = 0;      // chromatic induction of the surround
  Vec3 rgbD{};        // degree-of-adaptation factors per cone response
  double fl = 0;      // luminance-level adaptation factor
  double fLRoot = 0;  // fl^0.25
  double z = 0;       // base exponential nonlinearity

  // D65 white, an adapting luminance of 200/pi cd/m2 times the mid-grey Y (L* 50) as a
  // fraction, an L* 50 background, an average surround, the illuminant not discounted.
  static const ViewingConditions& standard();
};

struct Cam16 {
  double hue = 0;  // degrees, 0 <= hue < 360
  double chroma = 0;
  double j = 0;  // lightness

  static Cam16 fromLinrgb(const Vec3& linrgb);
  static Cam16 fromArgb(QRgb argb) { return fromLinrgb(linrgbFromArgb(argb)); }
  // Only the hue of a linear-RGB colour: the cheap part of fromLinrgb.
  static double hueOfLinrgb(const Vec3& linrgb);

  // Linear RGB (0..100 scale, may fall outside the gamut) of lightness j, chroma and hue.
  static Vec3 linrgbFromJch(double j, double chroma, double hue);
};

}  // namespace tzm::color
