/*
 * Keeps the theme choice in memory and mirrors it in the preferences: init loads it, and the
 * update methods change it, store it and notify the listeners. A store that throws a standard
 * exception is logged while the change in memory stands. One hook, shared by all notifiers, runs
 * when a new theme is chosen.
 */
#include "tessamir/notify/app_notifier.h"

#include "tessamir/ui_utilz/app_init_prefs.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// Theme writes are not waited for: a failed one leaves this run's theme changed and is logged.
template <typename Store>
void storeQuietly(const char* what, Store store) {
  try {
    store(AppInitPrefs::instance());
  } catch (const std::exception& e) {
    Zlog::log()->warning(QStringLiteral("[AppNotifier] ") + what + QStringLiteral(" not stored"),
                         e);
  }
}

std::function<void()>& onThemeChosen() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void AppNotifier::setOnThemeChosen(std::function<void()> hook) {
  onThemeChosen() = std::move(hook);
}

void AppNotifier::init() {
  try {
    AppInitPrefs& prefs = AppInitPrefs::instance();
    themeOption = prefs.getTheme();
    themeMode = prefs.isDarkTheme() ? ThemeMode::dark : ThemeMode::light;
    useThemeFont = prefs.getUseThemeFont();
    accentColor = prefs.getAccentColor();
    Zlog::log()->fatal(QStringLiteral("[AppNotifier] init() theme: ") + toString(themeOption) +
                       QStringLiteral(", mode: ") + toString(themeMode) +
                       QStringLiteral(", useThemeFont: ") + (useThemeFont ? "true" : "false"));
  } catch (const std::exception& e) {
    // Fields read before the throw keep their new values and the others their old ones: if
    // getAccentColor throws, theme, mode and font are already loaded.
    Zlog::log()->error(QStringLiteral("[AppNotifier] init() error:\n") +
                       QString::fromUtf8(e.what()));
  }
  notifyListeners();
}

void AppNotifier::updateTheme(std::optional<ThemeOptions> option) {
  if (!option || *option == themeOption) return;
  themeOption = *option;
  storeQuietly("theme", [&](AppInitPrefs& p) { p.setTheme(themeOption); });
  // Choosing a theme always turns the theme's font on.
  useThemeFont = true;
  storeQuietly("theme font", [](AppInitPrefs& p) { p.setUseThemeFont(true); });
  if (accentColor) {
    accentColor.reset();
    storeQuietly("accent colour", [](AppInitPrefs& p) { p.setAccentColor(std::nullopt); });
  }
  // Runs after the theme, font and accent are settled but before the listeners hear of the change,
  // so they redraw with the hook's effects in place.
  if (onThemeChosen()) onThemeChosen()();
  notifyListeners();
}

void AppNotifier::updateThemeMode(ThemeMode mode) {
  // There is no check for an unchanged mode, unlike in updateTheme: choosing the current one
  // stores and notifies again.
  storeQuietly("theme mode", [&](AppInitPrefs& p) { p.setDarkTheme(mode == ThemeMode::dark); });
  themeMode = mode;
  notifyListeners();
}

void AppNotifier::updateAccentColor(std::optional<QRgb> color) {
  // qRgb sets alpha to 255, so 0x80112233 becomes 0xFF112233 and counts as unchanged below if that
  // colour is already in use.
  if (color) color = qRgb(qRed(*color), qGreen(*color), qBlue(*color));  // opaque
  if (color == accentColor) return;
  storeQuietly("accent colour", [&](AppInitPrefs& p) { p.setAccentColor(color); });
  accentColor = color;
  notifyListeners();
}

void AppNotifier::updateUseThemeFont(bool use) {
  storeQuietly("theme font", [&](AppInitPrefs& p) { p.setUseThemeFont(use); });
  useThemeFont = use;
  notifyListeners();
}

}  // namespace tzm
