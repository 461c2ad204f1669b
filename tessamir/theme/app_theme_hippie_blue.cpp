/*
 * Builds a light and a dark theme by handing a few key colours and a set of options to
 * keyColorTheme. Each accessor keeps its result in a function-local static, so the generator runs
 * on the first call and later calls return a reference to the same object. The light form pins six
 * roles to exact colours, while the dark form overrides none.
 */
#include "tessamir/theme/app_theme_hippie_blue.h"

#include "tessamir/theme/key_color_theme_generator.h"

namespace tzm {
namespace {

using R = ColorRole;

QColor c(QRgb argb) {
  return QColor::fromRgba(argb);
}

}  // namespace

// The overrides repeat key values, so a new primary must be entered both as the key and as the
// R::primary override, or the override keeps the old colour.
const TzmTheme& AppThemeHippieBlue::light() {
  // The base scheme sets no containers and no tertiary, so its own colours key those too.
  static const TzmTheme theme = keyColorTheme(
      {
          .primary = 0xFF6200EE,
          .primaryContainer = 0xFF6200EE,
          .secondary = 0xFF03DAC6,
          .secondaryContainer = 0xFF03DAC6,
          .tertiary = 0xFF03DAC6,
          .tertiaryContainer = 0xFF03DAC6,
          .error = 0xFFB00020,
      },
      {
          .brightness = Brightness::light,
          .preset = TonePreset::keepChroma,
          .overrides = {{R::primary, c(0xFF6200EE)},
                        {R::onPrimary, c(0xFFFFFFFF)},
                        {R::secondary, c(0xFF03DAC6)},
                        {R::onSecondary, c(0xFF000000)},
                        {R::error, c(0xFFB00020)},
                        {R::onError, c(0xFFFFFFFF)}},
          .blendLevel = 0,
          .visualDensity = VisualDensity::comfortable,
      });
  return theme;
}

const TzmTheme& AppThemeHippieBlue::dark() {
  static const TzmTheme theme = keyColorTheme(
      {
          .primary = 0xFF669DB3,
          .primaryContainer = 0xFF078282,
          .secondary = 0xFFFC6E75,
          .secondaryContainer = 0xFF92001A,
          .tertiary = 0xFFF75F67,
          .tertiaryContainer = 0xFF580810,
          .error = {},
      },
      {
          .brightness = Brightness::dark,
          .preset = TonePreset::vibrant,
          .overrides = {},
          .blendLevel = 40,
          .visualDensity = VisualDensity::comfortable,
      });
  return theme;
}

}  // namespace tzm
