// The theme the window shows now. Custom-painted widgets read currentTheme() when they paint
// (never keep the reference: the next theme replaces it). A theme change reaches every widget as
// Qt's palette and font change events, which repaint it; changed() is for the few that keep
// something made from the theme.
#pragma once

#include <QObject>

#include "tessamir/theme/tzm_theme.h"
#include "tessamir/ui_utilz/theme_applier.h"

namespace tzm {

class CurrentTheme final : public QObject {
  Q_OBJECT

 public:
  // Until a theme is applied: the theme of the default choice.
  static CurrentTheme& instance();

  const ThemeChoice& choice() const { return _choice; }
  const TzmTheme& theme() const { return _theme; }

  // By the theme applier, once Qt's palette, style sheet and font are in place.
  void set(const ThemeChoice& choice, TzmTheme theme);

 Q_SIGNALS:
  void changed();

 private:
  CurrentTheme();

  ThemeChoice _choice;
  TzmTheme _theme;
};

// CurrentTheme::instance().theme()
const TzmTheme& currentTheme();

}  // namespace tzm
