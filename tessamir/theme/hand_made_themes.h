// The four themes written role by role, each in a light and a dark form. Every call makes new
// theme data; the font flag puts "Courier" in.
#pragma once

#include "tessamir/theme/tzm_theme.h"

namespace tzm {

TzmTheme getCyberTesleafLight(bool useThemeFont);
TzmTheme getCyberTesleafDark(bool useThemeFont);
TzmTheme getHackerLightTheme(bool useThemeFont);
TzmTheme getHackerDarkTheme(bool useThemeFont);
TzmTheme getCyberpunkLightTheme(bool useThemeFont);
TzmTheme getCyberpunkDarkTheme(bool useThemeFont);
TzmTheme getRetroLightTheme(bool useThemeFont);
TzmTheme getRetroDarkTheme(bool useThemeFont);

}  // namespace tzm
