/*
 * Builds a full colour scheme from one seed colour and a brightness. The seed gives only its hue,
 * which is spread over palettes of set chroma, while a constant table assigns each role a palette
 * and a tone per brightness. tonalSpotScheme joins the two: for each role it looks up the table,
 * asks the chosen palette for that tone and stores the colour under the role's index. Nothing is
 * cached, so each call solves the colours anew.
 */
#include "tessamir/theme/tonal_spot_scheme.h"

#include "tessamir/theme/hct.h"

namespace tzm {
namespace {

using R = ColorRole;

using Palette = TonalSpotPalette;

// Role -> (palette, tone in the light scheme, tone in the dark scheme). At standard contrast
// every pair of a role and the surface it sits on already meets its contrast target, so the
// tones are used as they are; shadow and scrim are black.
struct RoleTone {
  ColorRole role;
  Palette palette;
  // Tones run from 0 to 100. A role and its on-role stay far apart in both schemes: primary and
  // onPrimary are 40 and 100 in light, 80 and 20 in dark.
  int light;
  int dark;
};
constexpr RoleTone kRoleTones[] = {
    {R::background, Palette::neutral, 98, 6},
    {R::onBackground, Palette::neutral, 10, 90},
    {R::surface, Palette::neutral, 98, 6},
    {R::surfaceDim, Palette::neutral, 87, 6},
    {R::surfaceBright, Palette::neutral, 98, 24},
    {R::surfaceContainerLowest, Palette::neutral, 100, 4},
    {R::surfaceContainerLow, Palette::neutral, 96, 10},
    {R::surfaceContainer, Palette::neutral, 94, 12},
    {R::surfaceContainerHigh, Palette::neutral, 92, 17},
    {R::surfaceContainerHighest, Palette::neutral, 90, 22},
    {R::onSurface, Palette::neutral, 10, 90},
    {R::surfaceVariant, Palette::neutralVariant, 90, 30},
    {R::onSurfaceVariant, Palette::neutralVariant, 30, 80},
    {R::inverseSurface, Palette::neutral, 20, 90},
    {R::inverseOnSurface, Palette::neutral, 95, 20},
    {R::outline, Palette::neutralVariant, 50, 60},
    {R::outlineVariant, Palette::neutralVariant, 80, 30},
    {R::shadow, Palette::neutral, 0, 0},
    {R::scrim, Palette::neutral, 0, 0},
    {R::surfaceTint, Palette::primary, 40, 80},
    {R::primary, Palette::primary, 40, 80},
    {R::onPrimary, Palette::primary, 100, 20},
    {R::primaryContainer, Palette::primary, 90, 30},
    {R::onPrimaryContainer, Palette::primary, 30, 90},
    {R::inversePrimary, Palette::primary, 80, 40},
    {R::secondary, Palette::secondary, 40, 80},
    {R::onSecondary, Palette::secondary, 100, 20},
    {R::secondaryContainer, Palette::secondary, 90, 30},
    {R::onSecondaryContainer, Palette::secondary, 30, 90},
    {R::tertiary, Palette::tertiary, 40, 80},
    {R::onTertiary, Palette::tertiary, 100, 20},
    {R::tertiaryContainer, Palette::tertiary, 90, 30},
    {R::onTertiaryContainer, Palette::tertiary, 30, 90},
    {R::error, Palette::error, 40, 80},
    {R::onError, Palette::error, 100, 20},
    {R::errorContainer, Palette::error, 90, 30},
    {R::onErrorContainer, Palette::error, 30, 90},
    {R::primaryFixed, Palette::primary, 90, 90},
    {R::primaryFixedDim, Palette::primary, 80, 80},
    {R::onPrimaryFixed, Palette::primary, 10, 10},
    {R::onPrimaryFixedVariant, Palette::primary, 30, 30},
    {R::secondaryFixed, Palette::secondary, 90, 90},
    {R::secondaryFixedDim, Palette::secondary, 80, 80},
    {R::onSecondaryFixed, Palette::secondary, 10, 10},
    {R::onSecondaryFixedVariant, Palette::secondary, 30, 30},
    {R::tertiaryFixed, Palette::tertiary, 90, 90},
    {R::tertiaryFixedDim, Palette::tertiary, 80, 80},
    {R::onTertiaryFixed, Palette::tertiary, 10, 10},
    {R::onTertiaryFixedVariant, Palette::tertiary, 30, 30},
};
// A role added to the enum without a row here stops the build. Only rows are counted, so each role
// must still be listed exactly once.
static_assert(std::size(kRoleTones) == kColorRoleCount);

}  // namespace

TonalSpotPalettes TonalSpotPalettes::of(QRgb seed) {
  // The seed's chroma and tone are dropped: a pale and a vivid seed of equal hue give the same
  // palettes.
  const double hue = color::Hct::fromArgb(seed).hue();
  // The values fill the members in declaration order, so the two orders must change together. The
  // hue shifted by 60 can pass the full circle: 330 gives 390, the same angle as 30. The last
  // palette has a hue of its own and ignores the seed.
  return {
      color::TonalPalette(hue, 36.0),
      color::TonalPalette(hue, 16.0),
      color::TonalPalette(color::sanitizeDegrees(hue + 60.0), 24.0),
      color::TonalPalette(hue, 6.0),
      color::TonalPalette(hue, 8.0),
      color::TonalPalette(25.0, 84.0),
  };
}

// The reference points into this object and must not outlive it.
const color::TonalPalette& TonalSpotPalettes::get(TonalSpotPalette which) const {
  switch (which) {
    case Palette::primary:
      return primary;
    case Palette::secondary:
      return secondary;
    case Palette::tertiary:
      return tertiary;
    case Palette::neutral:
      return neutral;
    case Palette::neutralVariant:
      return neutralVariant;
    case Palette::error:
      return error;
  }
  return primary;
}

TonalSpotTone tonalSpotTone(ColorRole role, Brightness brightness) {
  // Rows are matched by role, so their order is free.
  for (const RoleTone& r : kRoleTones) {
    if (r.role == role) return {r.palette, brightness == Brightness::light ? r.light : r.dark};
  }
  return {Palette::neutral, 0};  // not reached: the table holds every role
}

ColorScheme tonalSpotScheme(QRgb seed, Brightness brightness) {
  const TonalSpotPalettes palettes = TonalSpotPalettes::of(seed);
  std::array<QRgb, kColorRoleCount> argb{};
  // The index is cast to a role, so the enum must run from 0 without gaps.
  for (int i = 0; i < kColorRoleCount; ++i) {
    const TonalSpotTone where = tonalSpotTone(ColorRole(i), brightness);
    argb[i] = palettes.get(where.palette).tone(where.tone);
  }
  return ColorScheme::fromArgb(brightness, argb);
}

}  // namespace tzm
