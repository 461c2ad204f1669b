/*
 * Converts linear RGB to hue, chroma and lightness and back. Forward, a colour goes through XYZ to
 * cone responses, which are scaled by the adaptation factors and compressed; linrgbFromJch undoes
 * those steps in reverse order. Both directions read one shared set of viewing conditions, built
 * on first use, and they must keep the same constants or a round trip drifts.
 */
#include "tessamir/theme/cam16.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tzm::color {
namespace {

// XYZ -> CAM16 cone responses.
constexpr Matrix3 kM16 = {{
    {0.401288, 0.650173, -0.051461},
    {-0.250268, 1.204414, 0.045854},
    {-0.002079, 0.048952, 0.953127},
}};

const Matrix3& m16Inverse() {
  static const Matrix3 m = inverse(kM16);
  return m;
}

// The offsets of R'a + G'a + 21/20 B'a (0.1 each) that the offset-free responses leave out.
constexpr double kChromaOffset = 0.305;

// Post-adaptation compression of one cone response (without the +0.1 offset).
double compressed(double component, double fl) {
  // The power is taken of the absolute value, since a negative base with exponent 0.42 gives NaN;
  // copysign restores the sign. With fl * component = 100, p is 1 and the result 400 / 28.13,
  // about 14.22.
  const double p = std::pow(fl * std::abs(component) / 100.0, 0.42);
  return std::copysign(400.0 * p / (p + 27.13), component);
}

double uncompressed(double adapted, double fl) {
  const double a = std::abs(adapted);
  // Solves y = 400p / (p + 27.13) for p, so 14.22 gives back about 1. Above 400 the quotient turns
  // negative, and max keeps it out of pow.
  const double base = std::max(0.0, 27.13 * a / (400.0 - a));
  return std::copysign(100.0 / fl * std::pow(base, 1.0 / 0.42), adapted);
}

// Adapted, compressed cone responses of a linear-RGB colour.
Vec3 adaptedResponses(const Vec3& linrgb, const ViewingConditions& vc) {
  const Vec3 cone = multiply(kM16, xyzFromLinrgb(linrgb));
  return {compressed(cone[0] * vc.rgbD[0], vc.fl), compressed(cone[1] * vc.rgbD[1], vc.fl),
          compressed(cone[2] * vc.rgbD[2], vc.fl)};
}

double degreesOf(double a, double b) {
  double degrees = std::atan2(b, a) * 180.0 / std::numbers::pi;
  if (degrees < 0) degrees += 360.0;
  // Adding 360 to a tiny negative angle can round to exactly 360, which this turns into 0 to keep
  // the range half open.
  if (degrees >= 360.0) degrees -= 360.0;
  return degrees;
}

double eccentricity(double hueDegrees) {
  return 0.25 * (std::cos(hueDegrees * std::numbers::pi / 180.0 + 2.0) + 3.8);
}

// (1.64 - 0.29^n)^0.73, the background term of chroma.
double chromaBackgroundTerm(const ViewingConditions& vc) {
  return std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
}

}  // namespace

const ViewingConditions& ViewingConditions::standard() {
  static const ViewingConditions vc = [] {
    ViewingConditions v;
    const double backgroundY = yFromLstar(50.0);
    const double adaptingLuminance = 200.0 / std::numbers::pi * backgroundY / 100.0;
    const double f = 1.0;  // average surround
    v.c = 0.69;
    v.nc = f;
    const Vec3 rgbW = multiply(kM16, kWhitePointD65);
    const double d = std::clamp(
        f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0)), 0.0, 1.0);
    // Mixes full adaptation (100 / rgbW) with none (1) by d, which is about 0.85 here.
    for (int i = 0; i < 3; ++i) v.rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4f = 1.0 - k4;
    v.fl = k4 * adaptingLuminance + 0.1 * k4f * k4f * std::cbrt(5.0 * adaptingLuminance);
    v.fLRoot = std::pow(v.fl, 0.25);
    v.n = backgroundY / kWhitePointD65[1];
    v.z = 1.48 + std::sqrt(v.n);
    v.nbb = 0.725 / std::pow(v.n, 0.2);
    v.ncb = v.nbb;
    const Vec3 white = {compressed(rgbW[0] * v.rgbD[0], v.fl),
                        compressed(rgbW[1] * v.rgbD[1], v.fl),
                        compressed(rgbW[2] * v.rgbD[2], v.fl)};
    // Needs rgbD, fl and nbb from the steps above. It is the achromatic formula of fromLinrgb
    // applied to white, which is why white comes out at j = 100.
    v.aw = (2.0 * white[0] + white[1] + 0.05 * white[2]) * v.nbb;
    return v;
  }();
  return vc;
}

double Cam16::hueOfLinrgb(const Vec3& linrgb) {
  const Vec3 r = adaptedResponses(linrgb, ViewingConditions::standard());
  // a and b must match the expressions in fromLinrgb, or the two hues disagree.
  const double a = (11.0 * r[0] - 12.0 * r[1] + r[2]) / 11.0;
  const double b = (r[0] + r[1] - 2.0 * r[2]) / 9.0;
  return degreesOf(a, b);
}

Cam16 Cam16::fromLinrgb(const Vec3& linrgb) {
  const ViewingConditions& vc = ViewingConditions::standard();
  const Vec3 r = adaptedResponses(linrgb, vc);
  const double a = (11.0 * r[0] - 12.0 * r[1] + r[2]) / 11.0;
  const double b = (r[0] + r[1] - 2.0 * r[2]) / 9.0;
  // For black the responses are all 0, and the offset keeps this divisor at 0.305, so chroma
  // becomes 0 instead of 0 / 0.
  const double u = (20.0 * r[0] + 20.0 * r[1] + 21.0 * r[2]) / 20.0 + kChromaOffset;
  const double achromatic = (2.0 * r[0] + r[1] + 0.05 * r[2]) * vc.nbb;

  Cam16 cam;
  cam.hue = degreesOf(a, b);
  cam.j = 100.0 * std::pow(achromatic / vc.aw, vc.c * vc.z);
  const double t = 50000.0 / 13.0 * eccentricity(cam.hue) * vc.nc * vc.ncb * std::hypot(a, b) / u;
  cam.chroma = std::pow(t, 0.9) * std::sqrt(cam.j / 100.0) * chromaBackgroundTerm(vc);
  return cam;
}

Vec3 Cam16::linrgbFromJch(double j, double chroma, double hue) {
  const ViewingConditions& vc = ViewingConditions::standard();
  // Zero lightness would divide by zero here; an alpha of 0 makes t, gamma, a and b zero, which is
  // a neutral colour.
  const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
  const double t = std::pow(alpha / chromaBackgroundTerm(vc), 1.0 / 0.9);
  const double hRad = hue * std::numbers::pi / 180.0;
  const double p1 = eccentricity(hue) * (50000.0 / 13.0) * vc.nc * vc.ncb;
  const double achromatic = vc.aw * std::pow(j / 100.0, 1.0 / (vc.c * vc.z));
  const double p2 = achromatic / vc.nbb;
  const double hSin = std::sin(hRad);
  const double hCos = std::cos(hRad);
  // In fromLinrgb t depends on hypot(a, b) both directly and through u; gamma is that radius,
  // solved from the equation for the known t and hue.
  const double gamma =
      23.0 * (p2 + kChromaOffset) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
  const double a = gamma * hCos;
  const double b = gamma * hSin;
  const Vec3 adapted = {(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0,
                        (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                        (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
  // Compression is undone before the adaptation factors are divided out, the reverse of
  // adaptedResponses.
  const Vec3 cone = {uncompressed(adapted[0], vc.fl) / vc.rgbD[0],
                     uncompressed(adapted[1], vc.fl) / vc.rgbD[1],
                     uncompressed(adapted[2], vc.fl) / vc.rgbD[2]};
  return linrgbFromXyz(multiply(m16Inverse(), cone));
}

}  // namespace tzm::color
