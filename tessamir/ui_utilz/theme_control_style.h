// The style the themes draw Qt's standard controls with: Fusion, but check boxes, radio buttons,
// arrows and the line edit's clear button in the theme's roles (Fusion derives their outline from
// the window colour, which vanishes on dark themes). The rest of each control's look is the style
// sheet's (styleSheetFor); together they leave no control to the toolkit's own palette.
#pragma once

#include <QProxyStyle>

#include "tessamir/theme/tzm_theme.h"

namespace tzm {

class ThemeControlStyle final : public QProxyStyle {
  Q_OBJECT

 public:
  explicit ThemeControlStyle(TzmTheme theme);

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  // The line edit's clear button: a cross in the field's text role (Fusion's is a dark picture).
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
  QPixmap standardPixmap(StandardPixmap icon, const QStyleOption* option = nullptr,
                         const QWidget* widget = nullptr) const override;

 private:
  // The four arrows (combo, spin box, tab-bar scroll buttons): a triangle in the fields' icon role.
  void drawArrow(PrimitiveElement element, const QStyleOption* option, QPainter* painter) const;

  TzmTheme _theme;
};

}  // namespace tzm
