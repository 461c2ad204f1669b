// sRGB, CIE XYZ and CIE L*: the conversions under HCT.
//
// Linear RGB and XYZ are on a 0..100 scale (Y = 100 is the D65 white); colours are 32-bit ARGB.
#pragma once

#include <QRgb>
#include <array>

namespace tzm::color {

using Vec3 = std::array<double, 3>;
using Matrix3 = std::array<Vec3, 3>;  // rows

Vec3 multiply(const Matrix3& m, const Vec3& v);
Matrix3 inverse(const Matrix3& m);

// D65 white in XYZ (Y = 100).
inline constexpr Vec3 kWhitePointD65 = {95.047, 100.0, 108.883};

// 8-bit sRGB component -> linear light 0..100.
double linearized(int component);
// Linear light 0..100 -> 8-bit sRGB component, rounded and clamped to 0..255.
int delinearized(double linear);

Vec3 linrgbFromArgb(QRgb argb);
QRgb argbFromLinrgb(const Vec3& linrgb);
Vec3 xyzFromLinrgb(const Vec3& linrgb);
Vec3 linrgbFromXyz(const Vec3& xyz);
Vec3 xyzFromArgb(QRgb argb);
QRgb argbFromXyz(const Vec3& xyz);

// CIE L* (0..100) <-> relative luminance Y (0..100).
double yFromLstar(double lstar);
double lstarFromY(double y);
double lstarFromArgb(QRgb argb);
// The grey of lightness L*.
QRgb argbFromLstar(double lstar);

}  // namespace tzm::color
