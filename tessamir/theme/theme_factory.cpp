/*
 * Maps a theme choice to finished theme data, with one switch for light and one for dark. Each
 * result passes through applySolidTapEffect on its way out, so the themes behind it don't have to
 * care about press feedback. The font flag goes to the hand-made themes; Hippie Blue takes none.
 */
#include "tessamir/theme/theme_factory.h"

#include "tessamir/theme/app_theme_hippie_blue.h"
#include "tessamir/theme/hand_made_themes.h"

namespace tzm {

TzmTheme ThemeFactory::getTheme(ThemeOptions option, bool useThemeFont) {
  switch (option) {
    case ThemeOptions::tessamir:
      return applySolidTapEffect(getCyberTesleafLight(useThemeFont));
    case ThemeOptions::hippieblue:
      return applySolidTapEffect(AppThemeHippieBlue::light());
    case ThemeOptions::hacker:
      return applySolidTapEffect(getHackerLightTheme(useThemeFont));
    case ThemeOptions::cyberpunk:
      return applySolidTapEffect(getCyberpunkLightTheme(useThemeFont));
    case ThemeOptions::retro:
      return applySolidTapEffect(getRetroLightTheme(useThemeFont));
  }
  // Reached only by a value outside the enumerators. Leaving out a default label lets the compiler
  // warn when a new option has no case.
  return applySolidTapEffect(getCyberTesleafLight(useThemeFont));
}

TzmTheme ThemeFactory::getDarkTheme(ThemeOptions option, bool useThemeFont) {
  switch (option) {
    case ThemeOptions::tessamir:
      return applySolidTapEffect(getCyberTesleafDark(useThemeFont));
    case ThemeOptions::hippieblue:
      return applySolidTapEffect(AppThemeHippieBlue::dark());
    case ThemeOptions::hacker:
      return applySolidTapEffect(getHackerDarkTheme(useThemeFont));
    case ThemeOptions::cyberpunk:
      return applySolidTapEffect(getCyberpunkDarkTheme(useThemeFont));
    case ThemeOptions::retro:
      return applySolidTapEffect(getRetroDarkTheme(useThemeFont));
  }
  return applySolidTapEffect(getCyberTesleafDark(useThemeFont));
}

// Takes the theme by value, so the shared Hippie Blue data stays unchanged. The highlight is
// derived from the primary colour, so the scheme must be complete before this runs.
TzmTheme ThemeFactory::applySolidTapEffect(TzmTheme theme) {
  theme.splashEnabled = false;
  theme.splashColor = QColor::fromRgba(0x00000000);
  theme.highlightColor = withOpacity(theme.color(ColorRole::primary), 0.12);
  return theme;
}

}  // namespace tzm
