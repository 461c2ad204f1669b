// Material Design 3's tonal-spot scheme at standard contrast: every colour role of a seed
// colour, read from six tonal palettes.
#pragma once

#include <QRgb>

#include "tessamir/theme/color_scheme.h"
#include "tessamir/theme/tonal_palette.h"

namespace tzm {

enum class TonalSpotPalette { primary, secondary, tertiary, neutral, neutralVariant, error };

struct TonalSpotPalettes {
  color::TonalPalette primary;
  color::TonalPalette secondary;
  color::TonalPalette tertiary;
  color::TonalPalette neutral;
  color::TonalPalette neutralVariant;
  color::TonalPalette error;

  // The seed's hue at chroma 36, 16 and 6 (neutral), 8 (neutral variant); tertiary 60
  // degrees on at chroma 24; error hue 25 at chroma 84.
  static TonalSpotPalettes of(QRgb seed);
  const color::TonalPalette& get(TonalSpotPalette which) const;
};

// Where a role of the scheme comes from: a palette and a tone.
struct TonalSpotTone {
  TonalSpotPalette palette;
  int tone;
};
TonalSpotTone tonalSpotTone(ColorRole role, Brightness brightness);

ColorScheme tonalSpotScheme(QRgb seed, Brightness brightness);

}  // namespace tzm
