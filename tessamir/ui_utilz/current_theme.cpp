/*
 * Keeps the one theme in use and signals after both choice and theme are replaced.
 */
#include "tessamir/ui_utilz/current_theme.h"

#include "tessamir/ui_utilz/tzm_theme_applier.h"

namespace tzm {

// _choice is declared before _theme, so it is ready when themeFor reads it.
CurrentTheme::CurrentTheme() : _theme(TzmThemeApplier::themeFor(_choice)) {}

CurrentTheme& CurrentTheme::instance() {
  static CurrentTheme current;
  return current;
}

void CurrentTheme::set(const ThemeChoice& choice, TzmTheme theme) {
  _choice = choice;
  _theme = std::move(theme);
  Q_EMIT changed();
}

const TzmTheme& currentTheme() {
  return CurrentTheme::instance().theme();
}

}  // namespace tzm
