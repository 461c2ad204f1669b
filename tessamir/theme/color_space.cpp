/*
 * Converts colours between 8-bit ARGB, linear RGB, XYZ and L*. The longer conversions are chains
 * of the short ones: ARGB is linearized per channel, multiplied into XYZ, and its Y gives L*; the
 * way back runs the inverse matrix and clamps when it returns to 8 bits. Alpha is dropped on the
 * way in and comes out as fully opaque.
 */
#include "tessamir/theme/color_space.h"

#include <algorithm>
#include <cmath>

namespace tzm::color {
namespace {

// sRGB primaries in XYZ (columns red, green, blue), derived from the D65 white point with the
// luminance row 0.2126, 0.7152, 0.0722. Material's HCT is defined over this matrix.
constexpr Matrix3 kSrgbToXyz = {{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};

// Derived from kSrgbToXyz on first use, so both directions stay in step when the matrix changes.
const Matrix3& xyzToSrgb() {
  static const Matrix3 m = inverse(kSrgbToXyz);
  return m;
}

// CIE constants of L*: epsilon = (6/29)^3, kappa = (29/3)^3.
constexpr double kEpsilon = 216.0 / 24389.0;
// kEpsilon * kKappa is 8, so the linear and cubic branches of L* meet at L* = 8.
constexpr double kKappa = 24389.0 / 27.0;

}  // namespace

Vec3 multiply(const Matrix3& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Cofactors, transposed, over the determinant. The matrix must not be singular, as a zero
// determinant is not checked for.
Matrix3 inverse(const Matrix3& a) {
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  Matrix3 r{};
  r[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
  r[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
  r[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
  r[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
  r[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
  r[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
  r[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
  r[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
  r[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
  return r;
}

double linearized(int component) {
  const double normalized = component / 255.0;
  // Component 10 (0.0392) takes the linear branch and 11 (0.0431) the power branch.
  if (normalized <= 0.04045) return normalized / 12.92 * 100.0;
  return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

int delinearized(double linear) {
  const double normalized = linear / 100.0;
  // Negative light from outside the gamut takes the linear branch, so pow never sees it, and the
  // clamp turns it into 0.
  const double encoded = normalized <= 0.0031308 ? normalized * 12.92
                                                 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
  return std::clamp(static_cast<int>(std::round(encoded * 255.0)), 0, 255);
}

Vec3 linrgbFromArgb(QRgb argb) {
  return {linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb))};
}

QRgb argbFromLinrgb(const Vec3& linrgb) {
  return qRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

Vec3 xyzFromLinrgb(const Vec3& linrgb) {
  return multiply(kSrgbToXyz, linrgb);
}

Vec3 linrgbFromXyz(const Vec3& xyz) {
  return multiply(xyzToSrgb(), xyz);
}

Vec3 xyzFromArgb(QRgb argb) {
  return xyzFromLinrgb(linrgbFromArgb(argb));
}

QRgb argbFromXyz(const Vec3& xyz) {
  return argbFromLinrgb(linrgbFromXyz(xyz));
}

double yFromLstar(double lstar) {
  const double ft = (lstar + 16.0) / 116.0;
  // At L* = 8, ft is 24 / 116 and its cube equals kEpsilon; L* = 50 gives Y of about 18.42.
  const double ft3 = ft * ft * ft;
  return 100.0 * (ft3 > kEpsilon ? ft3 : lstar / kKappa);
}

double lstarFromY(double y) {
  const double yNormalized = y / 100.0;
  const double fy =
      yNormalized <= kEpsilon ? (kKappa * yNormalized + 16.0) / 116.0 : std::cbrt(yNormalized);
  return 116.0 * fy - 16.0;
}

double lstarFromArgb(QRgb argb) {
  return lstarFromY(xyzFromArgb(argb)[1]);
}

QRgb argbFromLstar(double lstar) {
  // The luminance row of the matrix sums to 1, so a grey's linear component equals its Y and can
  // be encoded directly. L* 50 gives component 119.
  const int component = delinearized(yFromLstar(lstar));
  return qRgb(component, component, component);
}

}  // namespace tzm::color
