// The one point where the app applies a theme choice to its widgets. The root view calls it at
// start and every time the theme notifier (AppNotifier) changes; TzmThemeApplier
// (tzm_theme_applier.h) turns a choice into palettes, style sheets and fonts, tests may record.
#pragma once

#include <QRgb>
#include <QString>
#include <optional>

#include "tessamir/theme/theme_options.h"

namespace tzm {

enum class ThemeMode { light, dark };

// "ThemeMode.dark"
QString toString(ThemeMode mode);

struct ThemeChoice {
  ThemeOptions option = ThemeOptions::tessamir;
  ThemeMode mode = ThemeMode::dark;
  bool useThemeFont = false;
  // A picked colour that takes the theme's primary roles; none keeps the theme's own.
  std::optional<QRgb> accent = std::nullopt;

  bool operator==(const ThemeChoice&) const = default;
};

class ThemeApplier {
 public:
  virtual ~ThemeApplier() = default;
  // Takes effect at once, on every open window.
  virtual void apply(const ThemeChoice& choice) = 0;
};

}  // namespace tzm
