// A Material Design 3 theme made from key colours: each key colour's own hue and chroma make
// its tonal palette, a tone preset sets the chroma, and a role table reads each role from a
// palette at a tone. Hippie Blue is made this way.
#pragma once

#include <QRgb>
#include <optional>

#include "tessamir/theme/color_scheme.h"
#include "tessamir/theme/tzm_theme.h"

namespace tzm {

struct KeyColors {
  QRgb primary = 0;
  QRgb primaryContainer = 0;
  QRgb secondary = 0;
  QRgb secondaryContainer = 0;
  QRgb tertiary = 0;
  QRgb tertiaryContainer = 0;
  std::optional<QRgb> error;  // unset: Material's error hue 25 at chroma 84
};

enum class TonePreset {
  // Each palette keeps its key colour's chroma; surfaces are neutral (chroma 0); fixed roles
  // take darker text than the standard scheme's.
  keepChroma,
  // Chroma raised to at least 48 (primary palettes), 36 (secondary), 40 (tertiary); surfaces
  // lightly tinted with the primary hue (chroma 8, variant 16).
  vibrant,
};

struct KeyColorThemeOptions {
  Brightness brightness = Brightness::light;
  TonePreset preset = TonePreset::keepChroma;
  // Roles that win over the generated ones (a base scheme's colours).
  RoleColors overrides;
  // Surface blend: primary at alpha blendLevel/255 over the background roles and at half
  // that over the scaffold; 0 leaves the surfaces as generated.
  int blendLevel = 0;
  VisualDensity visualDensity = VisualDensity::standard;
};

ColorScheme keyColorScheme(const KeyColors& keys, const KeyColorThemeOptions& options);
TzmTheme keyColorTheme(const KeyColors& keys, const KeyColorThemeOptions& options);

}  // namespace tzm
