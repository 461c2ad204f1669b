// What a theme gives Qt's standard widgets: a palette and one generated style sheet. Pure
// functions of the theme; custom-painted widgets read the theme itself.
#pragma once

#include <QPalette>
#include <initializer_list>
#include <QString>

#include "tessamir/theme/tzm_theme.h"

namespace tzm {

// Material's disabled content: 38 % of its colour.
inline constexpr double kDisabledContentOpacity = 0.38;
// What a control or icon needs against its background, and what a text needs (WCAG).
inline constexpr double kControlContrast = 3.0;
inline constexpr double kTextContrast = 4.5;

QPalette paletteFor(const TzmTheme& theme);

// Buttons, text inputs, item views, tool tips, scrollbars, combo and spin boxes, check boxes and
// radio buttons (their text; the theme's control style draws their indicators), sliders and
// tab-bar arrows, in the theme's roles. A pressed control
// shows the theme's highlight as a flat tint over its own colour: no ripple.
QString styleSheetFor(const TzmTheme& theme);
// A colour as a style sheet value, alpha included.
QString cssRgba(const QColor& color);

// The colour of a pressed button: the button colour under the highlight.
QColor pressedButtonColor(const TzmTheme& theme);
// Secondary text (field labels, hints): on-surface-variant where it reads on both the surface and
// the scaffold, else on-surface.
QColor mutedTextOf(const TzmTheme& theme);
// The filled button's text: readable on buttonColorOf.
QColor buttonTextOf(const TzmTheme& theme);
// The button colour: the theme's, else its primary; a colour no on-colour reads on gives way to
// the primary container.
QColor buttonColorOf(const TzmTheme& theme);

// The contrast ratio of two opaque colours, 1 to 21 (WCAG's relative luminance).
double contrastRatio(const QColor& a, const QColor& b);
// The first of `inks` (blended over `background`) reaching `needed` against it, else the one
// contrasting most.
QColor firstReadableOn(const QColor& background, double needed,
                       std::initializer_list<QColor> inks);
// What a text is drawn in over `background`: `preferred` when it reaches 4.5:1 there, else the
// first of the theme's on-colours that does, else black or white.
QColor textInkOn(const TzmTheme& theme, const QColor& preferred, const QColor& background);
// Icons on the filled fields (arrows of combos and spin boxes, a line edit's clear button):
// on-surface-variant where it reaches 3:1 on the field colour.
QColor fieldIconInkOf(const TzmTheme& theme);
// What a control or icon is drawn in over `background`: `preferred` when it reaches the 3:1 a
// control needs there, else on-surface-variant or on-surface, whichever contrasts more. Some
// themes' primary is too pale to mark a control on their surface.
QColor controlInkOn(const TzmTheme& theme, const QColor& preferred, const QColor& background);

}  // namespace tzm
