// Turns a theme choice and the theme-font flag into theme data, and hands out the themes'
// 128-colour palettes.
#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>

#include "tessamir/theme/theme_options.h"
#include "tessamir/theme/tzm_theme.h"

namespace tzm {

class ThemeFactory {
 public:
  // The light theme data of an option, through applySolidTapEffect.
  static TzmTheme getTheme(ThemeOptions option, bool useThemeFont);
  static TzmTheme getDarkTheme(ThemeOptions option, bool useThemeFont);
  // A copy without the ink splash: no splash, a transparent splash colour, and a flat
  // highlight of the primary colour at alpha 0.12 on pressed controls.
  static TzmTheme applySolidTapEffect(TzmTheme theme);

  // The cached palette of a theme and brightness. The list is implicitly shared and the
  // cache keeps its own: a caller that changes its copy detaches, the cache stays as made.
  static QList<QColor> getColors128(ThemeOptions option, Brightness brightness);
  // The colours in a uniformly random order (Fisher-Yates, a fresh non-cryptographic
  // generator); the list given is left as it was.
  static QList<QColor> shuffleColors(const QList<QColor>& colors);

 private:
  using Palettes = QMap<ThemeOptions, QMap<QString, QList<QColor>>>;
  static const Palettes& _colorPalettes();
  static QList<QColor> _generateColorGradient(QRgb a1, QRgb a2, QRgb a3, QRgb a4, QRgb a5, QRgb a6,
                                              QRgb a7, QRgb a8);
  static QColor _lerpColor(const QColor& from, const QColor& to, double t);

  static QList<QColor> _generateTesleafColors128Light();
  static QList<QColor> _generateTesleafColors128Dark();
  static QList<QColor> _generateHippieBlueColors128Light();
  static QList<QColor> _generateHippieBlueColors128Dark();
  static QList<QColor> _generateHackerColors128Light();
  static QList<QColor> _generateHackerColors128Dark();
  static QList<QColor> _generateCyberpunkColors128Light();
  static QList<QColor> _generateCyberpunkColors128Dark();
  static QList<QColor> _generateRetroColors128Light();
  static QList<QColor> _generateRetroColors128Dark();

  // Tests reach the gradient helpers directly.
  friend struct ThemeFactoryTestAccess;
};

}  // namespace tzm
