// The app's theme applier: turns a theme choice into the look of every widget. Qt's standard
// widgets get the theme's palette and its one generated style sheet under the Fusion style (the
// style that draws from the palette on every platform; the native Windows styles ignore much of
// it), the application font follows the theme's font, and custom-painted widgets read the theme
// itself (current_theme.h).
#pragma once

#include <QFont>
#include <QPalette>
#include <QString>
#include <optional>

#include "tessamir/theme/tzm_theme.h"
#include "tessamir/ui_utilz/theme_applier.h"

namespace tzm {

class TzmThemeApplier final : public ThemeApplier {
 public:
  // Needs a QApplication; notes the style, palette, style sheet, font and current theme it
  // finds.
  TzmThemeApplier();
  // Puts back what it found.
  ~TzmThemeApplier() override;
  TzmThemeApplier(const TzmThemeApplier&) = delete;
  TzmThemeApplier& operator=(const TzmThemeApplier&) = delete;

  // A choice equal to the one applied last changes nothing.
  void apply(const ThemeChoice& choice) override;

  // ThemeFactory's light or dark theme of the choice's option, with its font flag and the
  // choice's accent colour.
  static TzmTheme themeFor(const ThemeChoice& choice);

 private:
  std::optional<ThemeChoice> _applied;
  QString _styleName;
  QPalette _palette;
  QString _styleSheet;
  QFont _font;
  ThemeChoice _previousChoice;
  TzmTheme _previousTheme;
};

}  // namespace tzm
