/*
 * Builds a full colour scheme from a few key colours. Each key becomes a tonal palette, a table
 * picks a palette and tone for each role, the caller's overrides replace generated roles, and a
 * blend then lays primary over the background roles. The two public functions share these steps;
 * the theme one also tints the scaffold from the scheme as it stood before the blend.
 */
#include "tessamir/theme/key_color_theme_generator.h"

#include <algorithm>

#include "tessamir/theme/hct.h"
#include "tessamir/theme/tonal_palette.h"

namespace tzm {
namespace {

using R = ColorRole;
using color::Hct;
using color::TonalPalette;

// The values index the vector palettesOf returns, so the order here and the order there must
// change together. The last value marks the end and has no palette.
enum class Slot {
  primary,
  primaryContainer,
  secondary,
  secondaryContainer,
  tertiary,
  tertiaryContainer,
  error,
  neutral,
  neutralVariant,
  count,
};

// Role -> (palette, tone in light, tone in dark). Containers read their own key colour's
// palette. Light fixed roles carry darker text (5 and 20) than the standard 10 and 30.
struct RoleTone {
  ColorRole role;
  Slot slot;
  int light;
  int dark;
};
constexpr RoleTone kRoleTones[] = {
    {R::background, Slot::neutral, 98, 6},
    {R::onBackground, Slot::neutral, 10, 90},
    {R::surface, Slot::neutral, 98, 6},
    {R::surfaceDim, Slot::neutral, 87, 6},
    {R::surfaceBright, Slot::neutral, 98, 24},
    {R::surfaceContainerLowest, Slot::neutral, 100, 4},
    {R::surfaceContainerLow, Slot::neutral, 96, 10},
    {R::surfaceContainer, Slot::neutral, 94, 12},
    {R::surfaceContainerHigh, Slot::neutral, 92, 17},
    {R::surfaceContainerHighest, Slot::neutral, 90, 22},
    {R::onSurface, Slot::neutral, 10, 90},
    {R::surfaceVariant, Slot::neutralVariant, 90, 30},
    {R::onSurfaceVariant, Slot::neutralVariant, 30, 80},
    {R::inverseSurface, Slot::neutral, 20, 90},
    {R::inverseOnSurface, Slot::neutral, 95, 20},
    {R::outline, Slot::neutralVariant, 50, 60},
    {R::outlineVariant, Slot::neutralVariant, 80, 30},
    {R::shadow, Slot::neutral, 0, 0},
    {R::scrim, Slot::neutral, 0, 0},
    {R::surfaceTint, Slot::primary, 40, 80},
    {R::primary, Slot::primary, 40, 80},
    {R::onPrimary, Slot::primary, 100, 20},
    {R::primaryContainer, Slot::primaryContainer, 90, 30},
    {R::onPrimaryContainer, Slot::primaryContainer, 10, 90},
    {R::inversePrimary, Slot::primary, 80, 40},
    {R::secondary, Slot::secondary, 40, 80},
    {R::onSecondary, Slot::secondary, 100, 20},
    {R::secondaryContainer, Slot::secondaryContainer, 90, 30},
    {R::onSecondaryContainer, Slot::secondaryContainer, 10, 90},
    {R::tertiary, Slot::tertiary, 40, 80},
    {R::onTertiary, Slot::tertiary, 100, 20},
    {R::tertiaryContainer, Slot::tertiaryContainer, 90, 30},
    {R::onTertiaryContainer, Slot::tertiaryContainer, 10, 90},
    {R::error, Slot::error, 40, 80},
    {R::onError, Slot::error, 100, 20},
    {R::errorContainer, Slot::error, 90, 30},
    {R::onErrorContainer, Slot::error, 10, 90},
    {R::primaryFixed, Slot::primary, 90, 90},
    {R::primaryFixedDim, Slot::primary, 80, 80},
    {R::onPrimaryFixed, Slot::primary, 5, 10},
    {R::onPrimaryFixedVariant, Slot::primary, 20, 30},
    {R::secondaryFixed, Slot::secondary, 90, 90},
    {R::secondaryFixedDim, Slot::secondary, 80, 80},
    {R::onSecondaryFixed, Slot::secondary, 5, 10},
    {R::onSecondaryFixedVariant, Slot::secondary, 20, 30},
    {R::tertiaryFixed, Slot::tertiary, 90, 90},
    {R::tertiaryFixedDim, Slot::tertiary, 80, 80},
    {R::onTertiaryFixed, Slot::tertiary, 5, 10},
    {R::onTertiaryFixedVariant, Slot::tertiary, 20, 30},
};
// This compares lengths only. A role listed twice in place of another would still pass, and the
// one left out would keep the zero its array element starts with.
static_assert(std::size(kRoleTones) == kColorRoleCount);

// The roles a surface blend tints.
constexpr ColorRole kBackgroundRoles[] = {
    R::background,
    R::surface,
    R::surfaceDim,
    R::surfaceBright,
    R::surfaceContainerLowest,
    R::surfaceContainerLow,
    R::surfaceContainer,
    R::surfaceContainerHigh,
    R::surfaceContainerHighest,
    R::surfaceVariant,
};

// The minimum only raises chroma: with a floor of 48, a key of chroma 30 gets 48 and one of 60
// keeps 60. The key's own tone is dropped, since the role table supplies tones.
TonalPalette keyPalette(QRgb key, double minimumChroma) {
  const Hct hct = Hct::fromArgb(key);
  return {hct.hue(), std::max(hct.chroma(), minimumChroma)};
}

// Returns the palettes in Slot order. Containers share the chroma floor of their main colour but
// keep their own hue. A given error key has no floor under either preset, and both neutral
// palettes borrow the primary key's hue.
std::vector<TonalPalette> palettesOf(const KeyColors& keys, TonePreset preset) {
  const bool vibrant = preset == TonePreset::vibrant;
  const double primaryMin = vibrant ? 48 : 0;
  const double secondaryMin = vibrant ? 36 : 0;
  const double tertiaryMin = vibrant ? 40 : 0;
  const double primaryHue = Hct::fromArgb(keys.primary).hue();
  return {
      keyPalette(keys.primary, primaryMin),
      keyPalette(keys.primaryContainer, primaryMin),
      keyPalette(keys.secondary, secondaryMin),
      keyPalette(keys.secondaryContainer, secondaryMin),
      keyPalette(keys.tertiary, tertiaryMin),
      keyPalette(keys.tertiaryContainer, tertiaryMin),
      keys.error ? keyPalette(*keys.error, 0) : TonalPalette(25.0, 84.0),
      TonalPalette(primaryHue, vibrant ? 8.0 : 0.0),
      TonalPalette(primaryHue, vibrant ? 16.0 : 0.0),
  };
}

// Primary at alpha `alpha`/255 laid over a role.
QColor tintedWithPrimary(const ColorScheme& scheme, const QColor& under, int alpha) {
  // The primary is read from the scheme passed in, so an overridden primary is also the tint.
  // Alpha 0 would leave the role's colour showing and 255 would cover it.
  QColor tint = scheme.color(R::primary);
  tint.setAlpha(alpha);
  return alphaBlend(tint, under);
}

// Overrides go in after the table is applied and before any blend, so an overridden surface is
// still tinted later, while an overridden role outside the background list reaches the result as
// given.
ColorScheme unblendedScheme(const KeyColors& keys, const KeyColorThemeOptions& options) {
  const std::vector<TonalPalette> palettes = palettesOf(keys, options.preset);
  std::array<QRgb, kColorRoleCount> argb{};
  for (const RoleTone& r : kRoleTones) {
    const int tone = options.brightness == Brightness::light ? r.light : r.dark;
    argb[static_cast<size_t>(r.role)] = palettes[static_cast<size_t>(r.slot)].tone(tone);
  }
  return ColorScheme::fromArgb(options.brightness, argb).overriddenBy(options.overrides);
}

// Works on its own copy of the scheme and rewrites it role by role. Primary is not among the
// background roles, so the tint stays the same through the loop; if it were added, roles after it
// would take a different tint.
ColorScheme blended(ColorScheme scheme, int blendLevel) {
  if (blendLevel <= 0) return scheme;
  for (ColorRole role : kBackgroundRoles) {
    scheme.set(role, tintedWithPrimary(scheme, scheme.color(role), blendLevel));
  }
  return scheme;
}

}  // namespace

ColorScheme keyColorScheme(const KeyColors& keys, const KeyColorThemeOptions& options) {
  return blended(unblendedScheme(keys, options), options.blendLevel);
}

TzmTheme keyColorTheme(const KeyColors& keys, const KeyColorThemeOptions& options) {
  // The unblended scheme is kept because the scaffold is tinted from its surface. Starting from
  // the blended surface would apply primary twice.
  const ColorScheme base = unblendedScheme(keys, options);
  TzmTheme theme = TzmTheme::fromScheme(blended(base, options.blendLevel), false);
  // The halving is whole-number division: level 10 tints surfaces at alpha 10 and the scaffold at
  // 5, while level 1 gives the scaffold alpha 0, the plain surface. At 0 or below, the scaffold
  // colour from fromScheme stays.
  if (options.blendLevel > 0) {
    theme.scaffoldBackgroundColor =
        tintedWithPrimary(base, base.color(R::surface), options.blendLevel / 2);
  }
  theme.visualDensity = options.visualDensity;
  return theme;
}

}  // namespace tzm
