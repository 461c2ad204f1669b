// What a theme gives Qt's standard widgets: a palette and one generated style sheet. Pure
// functions of the theme; custom-painted widgets read the theme itself.
#pragma once

#include <QPalette>
#include <QString>

#include "tessamir/theme/tzm_theme.h"

namespace tzm {

QPalette paletteFor(const TzmTheme& theme);

// Buttons, text inputs, item views and tool tips in the theme's roles. A pressed control
// shows the theme's highlight as a flat tint over its own colour: no ripple.
QString styleSheetFor(const TzmTheme& theme);
// A colour as a style sheet value, alpha included.
QString cssRgba(const QColor& color);

// The colour of a pressed button: the button colour under the highlight.
QColor pressedButtonColor(const TzmTheme& theme);
// The button colour: the theme's, else Material's elevated-button container.
QColor buttonColorOf(const TzmTheme& theme);

}  // namespace tzm
