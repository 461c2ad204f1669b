// The five named themes in their fixed order; the index is what the preference "appTheme" stores.
#pragma once

#include <QString>

namespace tzm {

enum class ThemeOptions { tessamir, hippieblue, hacker, cyberpunk, retro };

inline constexpr int kThemeOptionsCount = 5;

// "ThemeOptions.hacker"
QString toString(ThemeOptions option);

enum class ThemeMode { light, dark };

// "ThemeMode.dark"
QString toString(ThemeMode mode);

}  // namespace tzm
