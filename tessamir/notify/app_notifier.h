// The theme state the root view builds the application's look from: theme, light or dark, and the
// theme's font. Loaded from the preferences at start; every change is stored and notified.
#pragma once

#include <functional>
#include <optional>

#include "tessamir/theme/theme_options.h"
#include "tessamir/ui_utilz/change_notifier.h"
#include "tessamir/ui_utilz/theme_applier.h"

namespace tzm {

class AppNotifier : public ChangeNotifier {
  Q_OBJECT

 public:
  using ChangeNotifier::ChangeNotifier;

  ThemeOptions themeOption = ThemeOptions::tessamir;
  ThemeMode themeMode = ThemeMode::dark;
  bool useThemeFont = false;
  std::optional<QRgb> accentColor;

  ThemeChoice choice() const { return {themeOption, themeMode, useThemeFont, accentColor}; }

  // Reads the three fields from AppInitPrefs (initialised) and notifies, also after an error.
  void init();
  // None or the theme in use: nothing. Otherwise sets and stores it, turns the theme's font on
  // and drops a picked accent colour (a theme brings its own).
  void updateTheme(std::optional<ThemeOptions> option);
  void updateThemeMode(ThemeMode mode);
  void updateUseThemeFont(bool use);
  void updateAccentColor(std::optional<QRgb> color);

  // What choosing a theme changes beyond the theme: the connection state installs the
  // recolouring of the own avatars (it lies above this layer). None: nothing more.
  static void setOnThemeChosen(std::function<void()> hook);
};

}  // namespace tzm
