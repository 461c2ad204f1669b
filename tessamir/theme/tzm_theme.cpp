/*
 * Builds complete themes from a colour scheme and derives fonts and accented variants from them.
 * fromScheme fills a fresh theme by reading Material roles out of the scheme, and withAccent
 * starts from a copy of an existing theme and recolours its primary roles. The font methods chain:
 * font() calls fontOver on a default QFont, and font(style) adds one text style's size, weight and
 * spacing on top.
 */
#include "tessamir/theme/tzm_theme.h"

#include "tessamir/theme/tonal_palette.h"

namespace tzm {
namespace {

using R = ColorRole;

TextStyle typeScale(double size, int weight, double letterSpacing, const QColor& color) {
  TextStyle style;
  style.color = color;
  style.fontSize = size;
  style.fontWeight = weight;
  style.letterSpacing = letterSpacing;
  return style;
}

}  // namespace

// Takes the base by value, so the caller's font is left alone; size and weight of the base survive
// because just the family, hint and pitch are set.
QFont TzmTheme::fontOver(QFont base) const {
  if (fontFamily) {
    base.setFamily(*fontFamily);
    base.setStyleHint(QFont::Monospace);
    base.setFixedPitch(true);
  }
  return base;
}

QFont TzmTheme::font(const TextStyle& style) const {
  QFont f = font();
  // Pixel sizes are whole numbers in QFont, so a fractional style size is rounded to the nearest
  // one.
  f.setPixelSize(qRound(style.fontSize));
  f.setWeight(static_cast<QFont::Weight>(style.fontWeight));
  f.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
  return f;
}

// Dark and light pick mirrored tones from the one palette: primary is tone 80 with text at 20 in
// the dark, and tone 40 with text at 100 in the light. The fixed roles take the same tones in
// both.
TzmTheme TzmTheme::withAccent(QRgb accent) const {
  const color::TonalPalette palette = color::TonalPalette::fromArgb(accent);
  const bool dark = brightness == Brightness::dark;
  const auto tone = [&palette](double t) { return QColor::fromRgb(palette.tone(t)); };
  TzmTheme theme = *this;
  ColorScheme& scheme = theme.colorScheme;
  // Read before the first set: the comparisons below need the old colour to tell which component
  // colours came from it. An unset buttonColor equals no colour and so stays unset.
  const QColor oldPrimary = scheme.color(R::primary);
  scheme.set(R::primary, tone(dark ? 80 : 40));
  scheme.set(R::surfaceTint, scheme.color(R::primary));
  scheme.set(R::onPrimary, tone(dark ? 20 : 100));
  scheme.set(R::primaryContainer, tone(dark ? 30 : 90));
  scheme.set(R::onPrimaryContainer, tone(dark ? 90 : 10));
  scheme.set(R::inversePrimary, tone(dark ? 40 : 80));
  scheme.set(R::primaryFixed, tone(90));
  scheme.set(R::primaryFixedDim, tone(80));
  scheme.set(R::onPrimaryFixed, tone(10));
  scheme.set(R::onPrimaryFixedVariant, tone(30));
  // Component colours the theme took from its primary roles follow them.
  if (theme.buttonColor == oldPrimary) theme.buttonColor = scheme.color(R::primary);
  if (theme.bottomNavigationBarTheme.selectedItemColor == oldPrimary) {
    theme.bottomNavigationBarTheme.selectedItemColor = scheme.color(R::primary);
  }
  // Replaced without a comparison, so a button colour that a theme had set by hand gives way to
  // the accent here.
  theme.floatingActionButtonTheme = {scheme.color(R::primaryContainer),
                                     scheme.color(R::onPrimaryContainer)};
  return theme;
}

TzmTheme TzmTheme::fromScheme(const ColorScheme& scheme, bool useThemeFont) {
  TzmTheme theme;
  theme.brightness = scheme.brightness();
  theme.colorScheme = scheme;
  theme.scaffoldBackgroundColor = scheme.color(R::surface);
  if (useThemeFont) theme.fontFamily = QString::fromLatin1(kThemeFontFamily);

  const QColor text = scheme.color(R::onSurface);
  theme.textTheme.headlineMedium = typeScale(28, 400, 0, text);
  theme.textTheme.titleLarge = typeScale(22, 400, 0, text);
  theme.textTheme.titleMedium = typeScale(16, 500, 0.15, text);
  theme.textTheme.titleSmall = typeScale(14, 500, 0.1, text);
  theme.textTheme.bodyLarge = typeScale(16, 400, 0.5, text);
  theme.textTheme.bodyMedium = typeScale(14, 400, 0.25, text);

  theme.appBarTheme.backgroundColor = scheme.color(R::surface);
  theme.appBarTheme.iconColor = scheme.color(R::onSurface);
  theme.appBarTheme.titleTextStyle = theme.textTheme.titleLarge;
  theme.bottomNavigationBarTheme = {scheme.color(R::surfaceContainer), scheme.color(R::primary),
                                    scheme.color(R::onSurfaceVariant)};
  theme.floatingActionButtonTheme = {scheme.color(R::primaryContainer),
                                     scheme.color(R::onPrimaryContainer)};
  // An ink splash in the on-surface colour until applySolidTapEffect replaces it.
  theme.highlightColor = withOpacity(scheme.color(R::onSurface), 0.1);
  theme.splashColor = withOpacity(scheme.color(R::onSurface), 0.12);
  return theme;
}

}  // namespace tzm
