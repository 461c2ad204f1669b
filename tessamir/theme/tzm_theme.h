// A theme: the colour scheme, the scaffold, the font, the text styles and the few component
// themes the screens read. Plain values; the builders in hand_made_themes.h and the Hippie
// Blue generator make them, ThemeFactory hands them out.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <optional>

#include "tessamir/theme/color_scheme.h"

namespace tzm {

// A text shadow: painted under the text by the widget (no graphics effect).
struct TextShadow {
  QColor color;
  QPointF offset;
  double blurRadius = 0;
  friend bool operator==(const TextShadow&, const TextShadow&) = default;
};

struct TextStyle {
  QColor color;
  double fontSize = 14;      // logical pixels
  int fontWeight = 400;      // numeric weight, 100..900
  double letterSpacing = 0;  // logical pixels
  std::optional<TextShadow> shadow;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// The styles the screens use: headline medium and body medium (the ones a theme may set), and
// those MyText names, at the Material type scale's defaults.
struct TextTheme {
  TextStyle headlineMedium;
  TextStyle titleLarge;
  TextStyle titleMedium;
  TextStyle titleSmall;
  TextStyle bodyLarge;
  TextStyle bodyMedium;
  friend bool operator==(const TextTheme&, const TextTheme&) = default;
};

struct AppBarTheme {
  QColor backgroundColor;
  std::optional<double> elevation;  // unset: the app bar's own default
  QColor iconColor;
  TextStyle titleTextStyle;
  friend bool operator==(const AppBarTheme&, const AppBarTheme&) = default;
};

struct BottomNavigationBarTheme {
  QColor backgroundColor;
  QColor selectedItemColor;
  QColor unselectedItemColor;
  friend bool operator==(const BottomNavigationBarTheme&,
                         const BottomNavigationBarTheme&) = default;
};

struct FloatingActionButtonTheme {
  QColor backgroundColor;
  QColor foregroundColor;
  friend bool operator==(const FloatingActionButtonTheme&,
                         const FloatingActionButtonTheme&) = default;
};

struct DividerTheme {
  QColor color;
  double thickness = 1;
  friend bool operator==(const DividerTheme&, const DividerTheme&) = default;
};

enum class VisualDensity { standard, comfortable, compact };

struct TzmTheme {
  Brightness brightness = Brightness::light;
  ColorScheme colorScheme;
  QColor scaffoldBackgroundColor;
  // "Courier" when the theme font is on; unset keeps the application's font.
  std::optional<QString> fontFamily;
  TextTheme textTheme;
  // The legacy button theme's colour; button text takes the scheme's on-primary.
  std::optional<QColor> buttonColor;
  AppBarTheme appBarTheme;
  BottomNavigationBarTheme bottomNavigationBarTheme;
  FloatingActionButtonTheme floatingActionButtonTheme;
  std::optional<DividerTheme> dividerTheme;
  VisualDensity visualDensity = VisualDensity::standard;
  // Pressed controls: a flat highlight, or an ink splash when splashEnabled.
  QColor highlightColor;
  QColor splashColor;
  bool splashEnabled = true;

  QColor color(ColorRole role) const { return colorScheme.color(role); }
  // The base font: the theme's family with a monospace hint, so a machine without Courier
  // still draws fixed pitch; the default font when the theme sets none.
  QFont font() const { return fontOver(QFont()); }
  // `base` with the theme's family and hint; `base` itself when the theme sets none.
  QFont fontOver(QFont base) const;
  // The font of one text style (family, pixel size, weight, letter spacing).
  QFont font(const TextStyle& style) const;

  friend bool operator==(const TzmTheme&, const TzmTheme&) = default;

  // Material's defaults over a scheme: scaffold on surface, the type scale in on-surface,
  // component themes from their Material roles; the hand-made builders start here.
  static TzmTheme fromScheme(const ColorScheme& scheme, bool useThemeFont);

  // This theme with its primary roles (and what is drawn in them) from the tonal palette of
  // `accent`'s hue and chroma, at Material's tones for the brightness, so text on them keeps
  // its contrast.
  TzmTheme withAccent(QRgb accent) const;
};

inline constexpr const char* kThemeFontFamily = "Courier";

}  // namespace tzm
