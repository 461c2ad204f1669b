// The colour roles of the Material Design 3 colour system, and a scheme holding all of them.
#pragma once

#include <QColor>
#include <QRgb>
#include <QString>
#include <array>
#include <utility>
#include <vector>

namespace tzm {

enum class Brightness { light, dark };

enum class ColorRole {
  background,
  onBackground,
  surface,
  surfaceDim,
  surfaceBright,
  surfaceContainerLowest,
  surfaceContainerLow,
  surfaceContainer,
  surfaceContainerHigh,
  surfaceContainerHighest,
  onSurface,
  surfaceVariant,
  onSurfaceVariant,
  inverseSurface,
  inverseOnSurface,
  outline,
  outlineVariant,
  shadow,
  scrim,
  surfaceTint,
  primary,
  onPrimary,
  primaryContainer,
  onPrimaryContainer,
  inversePrimary,
  secondary,
  onSecondary,
  secondaryContainer,
  onSecondaryContainer,
  tertiary,
  onTertiary,
  tertiaryContainer,
  onTertiaryContainer,
  error,
  onError,
  errorContainer,
  onErrorContainer,
  primaryFixed,
  primaryFixedDim,
  onPrimaryFixed,
  onPrimaryFixedVariant,
  secondaryFixed,
  secondaryFixedDim,
  onSecondaryFixed,
  onSecondaryFixedVariant,
  tertiaryFixed,
  tertiaryFixedDim,
  onTertiaryFixed,
  onTertiaryFixedVariant,
};
inline constexpr int kColorRoleCount = static_cast<int>(ColorRole::onTertiaryFixedVariant) + 1;

// The role's name as Material writes it ("surfaceContainerHigh").
QString colorRoleName(ColorRole role);

// Colours given role by role; the roles not listed are filled by ColorScheme::fromRoles.
using RoleColors = std::vector<std::pair<ColorRole, QColor>>;

class ColorScheme {
 public:
  // A scheme given role by role. primary, onPrimary, secondary, onSecondary, error, onError,
  // surface and onSurface must be given; every other unset role takes its fallback (see
  // color_scheme.cpp). Throws std::invalid_argument when a required role is missing.
  static ColorScheme fromRoles(Brightness brightness, const RoleColors& roles);
  // Every role given: a derived scheme.
  static ColorScheme fromArgb(Brightness brightness, const std::array<QRgb, kColorRoleCount>& argb);

  Brightness brightness() const { return brightness_; }
  QColor color(ColorRole role) const { return roles_[static_cast<size_t>(role)]; }
  void set(ColorRole role, const QColor& color) { roles_[static_cast<size_t>(role)] = color; }
  // This scheme with the listed roles replaced.
  ColorScheme overriddenBy(const RoleColors& roles) const;

  friend bool operator==(const ColorScheme&, const ColorScheme&) = default;

 private:
  Brightness brightness_ = Brightness::light;
  std::array<QColor, kColorRoleCount> roles_{};
};

// The colour with its opacity replaced by `opacity` (0 to 1), rounded to 8 bits.
QColor withOpacity(QColor color, double opacity);
// `over` composited onto an opaque `under` (source-over), each channel rounded.
QColor alphaBlend(const QColor& over, const QColor& under);

}  // namespace tzm
