#include "tessamir/ui_utilz/tzm_theme_applier.h"

#include <QApplication>
#include <QStyle>

#include "tessamir/theme/theme_factory.h"
#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/current_theme.h"
#include "tessamir/ui_utilz/theme_control_style.h"

namespace tzm {

TzmThemeApplier::TzmThemeApplier()
    : _styleName(QApplication::style()->name()),
      _palette(QApplication::palette()),
      _styleSheet(qApp->styleSheet()),
      _font(QApplication::font()),
      _previousChoice(CurrentTheme::instance().choice()),
      _previousTheme(CurrentTheme::instance().theme()) {}

TzmThemeApplier::~TzmThemeApplier() {
  if (!_applied) return;
  qApp->setStyleSheet(_styleSheet);
  if (QApplication::style()->name() != _styleName) QApplication::setStyle(_styleName);
  QApplication::setPalette(_palette);
  QApplication::setFont(_font);
  CurrentTheme::instance().set(_previousChoice, std::move(_previousTheme));
}

TzmTheme TzmThemeApplier::themeFor(const ThemeChoice& choice) {
  TzmTheme theme = choice.mode == ThemeMode::dark
                       ? ThemeFactory::getDarkTheme(choice.option, choice.useThemeFont)
                       : ThemeFactory::getTheme(choice.option, choice.useThemeFont);
  return choice.accent ? theme.withAccent(*choice.accent) : theme;
}

void TzmThemeApplier::apply(const ThemeChoice& choice) {
  if (_applied == choice) return;
  TzmTheme theme = themeFor(choice);
  // Each theme brings its own style object: the indicators it draws hold the theme's roles.
  QApplication::setStyle(new ThemeControlStyle(theme));
  // The font first, delivered at once (Qt posts it): the style sheet's polish fixes each widget's
  // font as it finds it, and a child polished before the new font arrived would keep the old one.
  QApplication::setFont(theme.fontOver(_font));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationFontChange);
  QApplication::setPalette(paletteFor(theme));
  qApp->setStyleSheet(styleSheetFor(theme));
  _applied = choice;
  CurrentTheme::instance().set(choice, std::move(theme));
}

}  // namespace tzm
