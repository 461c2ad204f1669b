#include "tessamir/theme/tzm_theme.h"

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
  f.setPixelSize(qRound(style.fontSize));
  f.setWeight(static_cast<QFont::Weight>(style.fontWeight));
  f.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
  return f;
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
