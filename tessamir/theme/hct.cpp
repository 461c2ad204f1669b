#include "tessamir/theme/hct.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "tessamir/theme/cam16.h"
#include "tessamir/theme/color_space.h"

namespace tzm::color {
namespace {

// Luminance of linear RGB: the Y row of the sRGB -> XYZ matrix.
constexpr Vec3 kLuminance = {0.2126, 0.7152, 0.0722};

double luminanceOf(const Vec3& linrgb) {
  return kLuminance[0] * linrgb[0] + kLuminance[1] * linrgb[1] + kLuminance[2] * linrgb[2];
}

Vec3 lerp(const Vec3& a, const Vec3& b, double s) {
  return {a[0] + (b[0] - a[0]) * s, a[1] + (b[1] - a[1]) * s, a[2] + (b[2] - a[2]) * s};
}

// The corners of the section of the sRGB cube by the plane of luminance y (where the plane
// meets the cube's twelve edges), in order around the section.
std::vector<Vec3> sectionCorners(double y) {
  std::vector<Vec3> corners;
  for (int axis = 0; axis < 3; ++axis) {
    const int u = (axis + 1) % 3;
    const int v = (axis + 2) % 3;
    for (double cu : {0.0, 100.0}) {
      for (double cv : {0.0, 100.0}) {
        const double along = (y - kLuminance[u] * cu - kLuminance[v] * cv) / kLuminance[axis];
        if (along < 0 || along > 100) continue;
        Vec3 p{};
        p[axis] = along;
        p[u] = cu;
        p[v] = cv;
        const bool seen = std::any_of(corners.begin(), corners.end(), [&p](const Vec3& q) {
          return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) < 1e-12;
        });
        if (!seen) corners.push_back(p);
      }
    }
  }
  Vec3 centre{};
  for (const Vec3& p : corners) {
    for (int i = 0; i < 3; ++i) centre[i] += p[i] / static_cast<double>(corners.size());
  }
  // Two directions spanning planes of constant luminance are enough to order by angle.
  const auto angle = [&centre](const Vec3& p) {
    const Vec3 d = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    return std::atan2(d[0] + d[1] - 2.0 * d[2], d[0] - d[1]);
  };
  std::sort(corners.begin(), corners.end(),
            [&angle](const Vec3& a, const Vec3& b) { return angle(a) < angle(b); });
  return corners;
}

// Signed hue difference in (-180, 180].
double hueDelta(double from, double to) {
  const double d = sanitizeDegrees(to - from);
  return d > 180.0 ? d - 360.0 : d;
}

// The most chromatic colour sRGB has at luminance y and CAM16 hue `hue`: where the hue meets
// the edge of the section at y.
//
// Under these viewing conditions sRGB's greys are not achromatic (white has chroma near 3),
// so near white the section can miss the achromatic point. Its hues then cover only part of
// the circle: a hue can meet the edge twice (the farther point, of more chroma, is the answer)
// or not at all (then the corner where the section's hues end, the largest hue, as
// Material's own solver answers).
Vec3 gamutBoundary(double y, double hue) {
  const std::vector<Vec3> corners = sectionCorners(y);
  const auto offTarget = [hue](const Vec3& p) { return hueDelta(hue, Cam16::hueOfLinrgb(p)); };
  constexpr int kSteps = 32;  // fine enough that no edge's hue turns back within one step

  std::vector<Vec3> crossings;
  for (size_t i = 0; i < corners.size(); ++i) {
    const Vec3& a = corners[i];
    const Vec3& b = corners[(i + 1) % corners.size()];
    double before = offTarget(a);
    for (int step = 1; step <= kSteps; ++step) {
      double lo = (step - 1) / static_cast<double>(kSteps);
      double hi = step / static_cast<double>(kSteps);
      const double after = offTarget(lerp(a, b, hi));
      // A sign change across +-180 is the opposite hue, not this one.
      const bool crosses = (before <= 0) != (after <= 0) && std::abs(after - before) < 90.0;
      if (crosses) {
        const bool risingThroughTarget = before <= 0;
        for (int k = 0; k < 64; ++k) {
          const double mid = (lo + hi) / 2.0;
          if ((offTarget(lerp(a, b, mid)) <= 0) == risingThroughTarget) {
            lo = mid;
          } else {
            hi = mid;
          }
        }
        crossings.push_back(lerp(a, b, (lo + hi) / 2.0));
      }
      before = after;
    }
  }
  if (crossings.empty()) {
    return *std::max_element(corners.begin(), corners.end(), [](const Vec3& p, const Vec3& q) {
      return Cam16::hueOfLinrgb(p) < Cam16::hueOfLinrgb(q);
    });
  }
  return *std::max_element(crossings.begin(), crossings.end(), [](const Vec3& p, const Vec3& q) {
    return Cam16::fromLinrgb(p).chroma < Cam16::fromLinrgb(q).chroma;
  });
}

// Material's answer inside the gamut: Newton steps on J from sqrt(y) * 11, at most five,
// taking the first whose luminance is within 0.002 of y. It stops short of the exact root, and
// its colour can round one 8-bit step away from the exact one's; the palettes are Material's,
// so its steps are ours. None when a step leaves the gamut.
std::optional<Vec3> newtonLightness(double y, double chroma, double hue) {
  constexpr int kRounds = 5;
  constexpr double kTolerance = 0.002;
  double j = std::sqrt(y) * 11.0;
  for (int round = 0; round < kRounds; ++round) {
    const Vec3 linrgb = Cam16::linrgbFromJch(j, chroma, hue);
    if (std::any_of(linrgb.begin(), linrgb.end(), [](double c) { return c < 0; })) {
      return std::nullopt;
    }
    const double fnj = luminanceOf(linrgb);
    if (fnj <= 0) return std::nullopt;
    if (round == kRounds - 1 || std::abs(fnj - y) < kTolerance) {
      if (std::any_of(linrgb.begin(), linrgb.end(), [](double c) { return c > 100.01; })) {
        return std::nullopt;
      }
      return linrgb;
    }
    j -= (fnj - y) * j / (2 * fnj);
  }
  return std::nullopt;
}

}  // namespace

double sanitizeDegrees(double degrees) {
  degrees = std::fmod(degrees, 360.0);
  if (degrees < 0) degrees += 360.0;
  return degrees >= 360.0 ? 0.0 : degrees;
}

Hct Hct::fromArgb(QRgb argb) {
  const Cam16 cam = Cam16::fromArgb(argb);
  Hct hct;
  hct.hue_ = cam.hue;
  hct.chroma_ = cam.chroma;
  hct.tone_ = lstarFromArgb(argb);
  hct.argb_ = argb | 0xFF000000u;
  return hct;
}

QRgb Hct::solveToArgb(double hue, double chroma, double tone) {
  if (chroma < 1e-4 || tone < 1e-4 || tone > 100.0 - 1e-4) return argbFromLstar(tone);
  hue = sanitizeDegrees(hue);
  const double y = yFromLstar(tone);
  if (const std::optional<Vec3> inside = newtonLightness(y, chroma, hue)) {
    return argbFromLinrgb(*inside);
  }
  // Beyond what sRGB shows at this hue and tone: the most it can.
  return argbFromLinrgb(gamutBoundary(y, hue));
}

}  // namespace tzm::color
