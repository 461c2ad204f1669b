/*
 * Turns partial or complete lists of role colours into a ColorScheme, and holds two small colour
 * helpers. fromRoles collects the given colours, rejects a list without the required roles, then
 * fills the gaps from the fallback table in one pass. The enum value of a role is its index in the
 * name table, the working array and the finished scheme, so these must keep the same order.
 */
#include "tessamir/theme/color_scheme.h"

#include <cmath>
#include <optional>
#include <stdexcept>

namespace tzm {
namespace {

using R = ColorRole;

// Must follow the order of ColorRole. The array size catches a surplus name at compile time, but a
// missing one would leave a null pointer at the end and a swapped pair would go unnoticed.
constexpr std::array<const char*, kColorRoleCount> kRoleNames = {
    "background",
    "onBackground",
    "surface",
    "surfaceDim",
    "surfaceBright",
    "surfaceContainerLowest",
    "surfaceContainerLow",
    "surfaceContainer",
    "surfaceContainerHigh",
    "surfaceContainerHighest",
    "onSurface",
    "surfaceVariant",
    "onSurfaceVariant",
    "inverseSurface",
    "inverseOnSurface",
    "outline",
    "outlineVariant",
    "shadow",
    "scrim",
    "surfaceTint",
    "primary",
    "onPrimary",
    "primaryContainer",
    "onPrimaryContainer",
    "inversePrimary",
    "secondary",
    "onSecondary",
    "secondaryContainer",
    "onSecondaryContainer",
    "tertiary",
    "onTertiary",
    "tertiaryContainer",
    "onTertiaryContainer",
    "error",
    "onError",
    "errorContainer",
    "onErrorContainer",
    "primaryFixed",
    "primaryFixedDim",
    "onPrimaryFixed",
    "onPrimaryFixedVariant",
    "secondaryFixed",
    "secondaryFixedDim",
    "onSecondaryFixed",
    "onSecondaryFixedVariant",
    "tertiaryFixed",
    "tertiaryFixedDim",
    "onTertiaryFixed",
    "onTertiaryFixedVariant",
};

// These are where the fallback chains end: outline, for instance, goes to onBackground, then to
// onSurface. None of them has a fallback entry of its own.
constexpr std::array<ColorRole, 8> kRequiredRoles = {R::primary,     R::onPrimary, R::secondary,
                                                     R::onSecondary, R::error,     R::onError,
                                                     R::surface,     R::onSurface};

// The fallback of a role a scheme given role by role leaves unset: the role whose colour it
// takes. Listed so that every source is settled before a role that falls back to it.
struct Fallback {
  ColorRole role;
  ColorRole from;
};
// With just the required roles given, tertiary first becomes secondary and tertiaryContainer then
// copies it. In the opposite order tertiaryContainer would copy an empty value and end up black.
constexpr Fallback kFallbacks[] = {
    // A container takes its main colour, an on-container its on-colour; fixed roles alike.
    {R::primaryContainer, R::primary},
    {R::onPrimaryContainer, R::onPrimary},
    {R::primaryFixed, R::primary},
    {R::primaryFixedDim, R::primary},
    {R::onPrimaryFixed, R::onPrimary},
    {R::onPrimaryFixedVariant, R::onPrimary},
    {R::secondaryContainer, R::secondary},
    {R::onSecondaryContainer, R::onSecondary},
    {R::secondaryFixed, R::secondary},
    {R::secondaryFixedDim, R::secondary},
    {R::onSecondaryFixed, R::onSecondary},
    {R::onSecondaryFixedVariant, R::onSecondary},
    // Tertiary takes secondary.
    {R::tertiary, R::secondary},
    {R::onTertiary, R::onSecondary},
    {R::tertiaryContainer, R::tertiary},
    {R::onTertiaryContainer, R::onTertiary},
    {R::tertiaryFixed, R::tertiary},
    {R::tertiaryFixedDim, R::tertiary},
    {R::onTertiaryFixed, R::onTertiary},
    {R::onTertiaryFixedVariant, R::onTertiary},
    {R::errorContainer, R::error},
    {R::onErrorContainer, R::onError},
    // Surfaces and surface containers take surface.
    {R::surfaceDim, R::surface},
    {R::surfaceBright, R::surface},
    {R::surfaceContainerLowest, R::surface},
    {R::surfaceContainerLow, R::surface},
    {R::surfaceContainer, R::surface},
    {R::surfaceContainerHigh, R::surface},
    {R::surfaceContainerHighest, R::surface},
    {R::surfaceVariant, R::surfaceContainerHighest},
    {R::onSurfaceVariant, R::onSurface},
    {R::background, R::surface},
    {R::onBackground, R::onSurface},
    {R::outline, R::onBackground},
    {R::outlineVariant, R::onBackground},
    {R::inverseSurface, R::onSurface},
    {R::inverseOnSurface, R::surface},
    {R::inversePrimary, R::onPrimary},
    {R::surfaceTint, R::primary},
};
// shadow and scrim fall back to black.

size_t indexOf(ColorRole role) {
  return static_cast<size_t>(role);
}

}  // namespace

QString colorRoleName(ColorRole role) {
  return QString::fromLatin1(kRoleNames[indexOf(role)]);
}

ColorScheme ColorScheme::fromRoles(Brightness brightness, const RoleColors& roles) {
  std::array<std::optional<QColor>, kColorRoleCount> given;
  // A role listed twice keeps its last colour.
  for (const auto& [role, color] : roles) given[indexOf(role)] = color;
  for (ColorRole role : kRequiredRoles) {
    // Checked before the fallbacks run, since an empty source would otherwise spread silently; the
    // exception names the first missing role in kRequiredRoles order.
    if (!given[indexOf(role)]) {
      throw std::invalid_argument("colour scheme without " + colorRoleName(role).toStdString());
    }
  }
  for (const Fallback& f : kFallbacks) {
    if (!given[indexOf(f.role)]) given[indexOf(f.role)] = given[indexOf(f.from)];
  }
  ColorScheme scheme;
  scheme.brightness_ = brightness;
  for (int i = 0; i < kColorRoleCount; ++i) {
    // After the pass above, shadow and scrim are the only roles that can still be empty.
    scheme.roles_[i] = given[i].value_or(QColor(Qt::black));
  }
  return scheme;
}

ColorScheme ColorScheme::fromArgb(Brightness brightness,
                                  const std::array<QRgb, kColorRoleCount>& argb) {
  ColorScheme scheme;
  scheme.brightness_ = brightness;
  for (int i = 0; i < kColorRoleCount; ++i) scheme.roles_[i] = QColor::fromRgba(argb[i]);
  return scheme;
}

// Works on a copy and does not rerun the fallbacks: replacing surface leaves surfaceContainer as
// it was. For a repeated role the last entry wins.
ColorScheme ColorScheme::overriddenBy(const RoleColors& roles) const {
  ColorScheme scheme = *this;
  for (const auto& [role, color] : roles) scheme.set(role, color);
  return scheme;
}

QColor withOpacity(QColor color, double opacity) {
  // Replaces the alpha the colour already had rather than multiplying it; 0.5 gives 127.5, which
  // rounds to 128.
  color.setAlpha(static_cast<int>(std::lround(255.0 * opacity)));
  return color;
}

QColor alphaBlend(const QColor& over, const QColor& under) {
  // The alpha of `under` is not read and the result is opaque. Black with alpha 128 over white
  // gives 127 in each channel.
  const double a = over.alpha() / 255.0;
  const auto channel = [a](int o, int u) {
    return static_cast<int>(std::lround(o * a + u * (1.0 - a)));
  };
  return QColor(channel(over.red(), under.red()), channel(over.green(), under.green()),
                channel(over.blue(), under.blue()));
}

}  // namespace tzm
