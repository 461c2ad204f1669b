// ThemeFactory's 128-colour palettes: eight anchors per theme and brightness, blended in HSL.
#include <algorithm>
#include <cmath>
#include <random>

#include "tessamir/theme/hsl.h"
#include "tessamir/theme/theme_factory.h"

namespace tzm {
namespace {

// Eight segments of 16 make the 128 entries; another value here changes the palette length.
constexpr int kColorsPerSegment = 16;

// Cubic ease-in-out of s in [0, 1).
double easeInOutCubic(double s) {
  // The halves meet at s = 0.5: 4 * 0.125 gives 0.5 here, and below f = -1 gives -0.5 + 1.
  if (s < 0.5) return 4.0 * s * s * s;
  const double f = 2.0 * s - 2.0;
  return f * f * f / 2.0 + 1.0;
}

// The table is filled and read with these same two keys; a key absent from the table would yield
// an empty list.
const QString kLight = QStringLiteral("light");
const QString kDark = QStringLiteral("dark");

}  // namespace

QList<QColor> ThemeFactory::getColors128(ThemeOptions option, Brightness brightness) {
  const Palettes& palettes = _colorPalettes();
  const auto forOption = palettes.constFind(option);
  // value() returns a temporary, so the conditional yields one in both cases, and the const
  // reference keeps it alive until the return.
  const auto& byBrightness =
      forOption != palettes.cend() ? *forOption : palettes.value(ThemeOptions::tessamir);
  return byBrightness.value(brightness == Brightness::light ? kLight : kDark);
}

QList<QColor> ThemeFactory::shuffleColors(const QList<QColor>& colors) {
  // Implicitly shared until the first swap detaches it, which leaves the caller's list and the
  // cached palette in their order.
  QList<QColor> shuffled = colors;
  std::mt19937 generator{std::random_device{}()};
  // Fisher-Yates from the end: slot i receives a random item from 0 to i, itself included, and is
  // then final. Lists of zero or one item skip the loop.
  for (qsizetype i = shuffled.size() - 1; i > 0; --i) {
    std::uniform_int_distribution<qsizetype> pick(0, i);
    shuffled.swapItemsAt(i, pick(generator));
  }
  return shuffled;
}

const ThemeFactory::Palettes& ThemeFactory::_colorPalettes() {
  // The first call builds all ten palettes; later calls return the same object, and C++ makes
  // concurrent first calls wait for that one initialisation.
  static const Palettes palettes = {
      {ThemeOptions::tessamir,
       {{kLight, _generateTesleafColors128Light()}, {kDark, _generateTesleafColors128Dark()}}},
      {ThemeOptions::hippieblue,
       {{kLight, _generateHippieBlueColors128Light()},
        {kDark, _generateHippieBlueColors128Dark()}}},
      {ThemeOptions::hacker,
       {{kLight, _generateHackerColors128Light()}, {kDark, _generateHackerColors128Dark()}}},
      {ThemeOptions::cyberpunk,
       {{kLight, _generateCyberpunkColors128Light()}, {kDark, _generateCyberpunkColors128Dark()}}},
      {ThemeOptions::retro,
       {{kLight, _generateRetroColors128Light()}, {kDark, _generateRetroColors128Dark()}}},
  };
  return palettes;
}

// The anchors are visited in the order A1, A2, A5, A3, A6, A4, A7, A8 and back to A1; each
// segment gives sixteen colours from its start anchor (included) towards its end (left to
// open the next segment).
QList<QColor> ThemeFactory::_generateColorGradient(QRgb a1, QRgb a2, QRgb a3, QRgb a4, QRgb a5,
                                                   QRgb a6, QRgb a7, QRgb a8) {
  // A5 stands before A3 here, so A5 opens at entry 32 and A3 at entry 48.
  const std::array<QRgb, 8> ring = {a1, a2, a5, a3, a6, a4, a7, a8};
  QList<QColor> colors;
  colors.reserve(static_cast<qsizetype>(ring.size()) * kColorsPerSegment);
  for (size_t i = 0; i < ring.size(); ++i) {
    const QColor from = QColor::fromRgba(ring[i]);
    // The modulo closes the ring: for i = 7 the end is ring[0], so A8 blends back to A1.
    const QColor to = QColor::fromRgba(ring[(i + 1) % ring.size()]);
    for (int j = 0; j < kColorsPerSegment; ++j) {
      // The double divisor avoids integer division, which would give 0 for each j. The last step,
      // j = 15, eases to about 0.999, just short of the end anchor.
      colors.append(_lerpColor(from, to, easeInOutCubic(j / double(kColorsPerSegment))));
    }
  }
  return colors;
}

// Linear in each HSL component, the hue without wrapping (350 to 10 passes 180).
QColor ThemeFactory::_lerpColor(const QColor& from, const QColor& to, double t) {
  const Hsl a = Hsl::fromColor(from);
  const Hsl b = Hsl::fromColor(to);
  const auto lerp = [t](double x, double y) { return x + (y - x) * t; };
  Hsl mixed;
  // QColor's alpha runs from 0 to 255, Hsl's from 0 to 1.
  mixed.alpha = lerp(from.alpha(), to.alpha()) / 255.0;
  // A grey end counts as hue 0, so white to 0xFF4B0082 (hue about 275) is near 137, a green, at
  // the middle.
  mixed.hue = lerp(a.hue, b.hue);
  mixed.saturation = lerp(a.saturation, b.saturation);
  mixed.lightness = lerp(a.lightness, b.lightness);
  return mixed.toColor();
}

QList<QColor> ThemeFactory::_generateTesleafColors128Light() {
  return _generateColorGradient(0xFF1E90FF, 0xFF00FFFF, 0xFF1F2A38, 0xFF87CEEB, 0xFF20B2AA,
                                0xFF4169E1, 0xFF7FFFD4, 0xFF4682B4);
}

// Only A3 and A5 differ from the light set, so entries 0 to 16 and 64 to 127 are the same in both.
QList<QColor> ThemeFactory::_generateTesleafColors128Dark() {
  return _generateColorGradient(0xFF1E90FF, 0xFF00FFFF, 0xFF4A6FA5, 0xFF87CEEB, 0xFFB0E0E6,
                                0xFF4169E1, 0xFF7FFFD4, 0xFF4682B4);
}

QList<QColor> ThemeFactory::_generateHippieBlueColors128Light() {
  return _generateColorGradient(0xFF5E72E4, 0xFF825EE4, 0xFFFFFDD0, 0xFF11CDEF, 0xFFCCCCFF,
                                0xFF4B0082, 0xFFEE82EE, 0xFFE6E6FA);
}

// Only A3 differs: white has hue 0, the light set's cream about 57, so the hue sweeps further
// here.
QList<QColor> ThemeFactory::_generateHippieBlueColors128Dark() {
  return _generateColorGradient(0xFF5E72E4, 0xFF825EE4, 0xFFFFFFFF, 0xFF11CDEF, 0xFFCCCCFF,
                                0xFF4B0082, 0xFFEE82EE, 0xFFE6E6FA);
}

QList<QColor> ThemeFactory::_generateHackerColors128Light() {
  return _generateColorGradient(0xFF00FF00, 0xFF00AA00, 0xFF008800, 0xFF668368, 0xFF32CD32,
                                0xFF228B22, 0xFF2E8B57, 0xFF98FB98);
}

// Only A4 differs, which opens at entry 80 and so affects just the blends on either side of it.
QList<QColor> ThemeFactory::_generateHackerColors128Dark() {
  return _generateColorGradient(0xFF00FF00, 0xFF00AA00, 0xFF008800, 0xFFF0F0E8, 0xFF32CD32,
                                0xFF228B22, 0xFF2E8B57, 0xFF98FB98);
}

QList<QColor> ThemeFactory::_generateCyberpunkColors128Light() {
  return _generateColorGradient(0xFF00FFFF, 0xFFFF00FF, 0xFFBB00FF, 0xFF0A0A14, 0xFF0099FF,
                                0xFFFF1493, 0xFF8B00FF, 0xFF440099);
}

// Only A4 differs, and both versions have hue 240: the hues follow the same path while saturation
// and lightness change.
QList<QColor> ThemeFactory::_generateCyberpunkColors128Dark() {
  return _generateColorGradient(0xFF00FFFF, 0xFFFF00FF, 0xFFBB00FF, 0xFF7777F4, 0xFF0099FF,
                                0xFFFF1493, 0xFF8B00FF, 0xFF440099);
}

QList<QColor> ThemeFactory::_generateRetroColors128Light() {
  return _generateColorGradient(0xFFFF6600, 0xFF0A2A4A, 0xFFF3DFB7, 0xFF00AEEF, 0xFFFF7F50,
                                0xFF008080, 0xFF847E69, 0xFF003D3D);
}

// A3, A7 and A8 differ from the light set. The palette test repeats the anchors, so a change here
// needs the same change there.
QList<QColor> ThemeFactory::_generateRetroColors128Dark() {
  return _generateColorGradient(0xFFFF6600, 0xFF0A2A4A, 0xFFF8DBA1, 0xFF00AEEF, 0xFFFF7F50,
                                0xFF008080, 0xFF413101, 0xFF013A3A);
}

}  // namespace tzm
