// The fixture of kit tests: virtual time for the app's timers and Qt's animations, an app state
// (theme choice, user settings), a window with a pushed page, and a clean alert service.
#pragma once

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <ostream>

#include "tessamir/bloc/app_state.h"
#include "tessamir/theme/theme_options.h"
#include "tessamir/ui_utilz/current_theme.h"
#include "tessamir/ui_utilz/tzm_theme_applier.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "testing/ui/grabs.h"
#include "testing/ui/kit_window.h"
#include "testing/ui/virtual_time.h"
#include "testing/ui/virtual_ui_runtime.h"

// GoogleTest shows texts as text.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace tzm::testui {

// Every theme a person can choose, light and dark.
inline QList<ThemeChoice> allThemeChoices() {
  QList<ThemeChoice> choices;
  for (ThemeOptions option : kAllThemeOptions) {
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      ThemeChoice choice;
      choice.option = option;
      choice.mode = mode;
      choices << choice;
    }
  }
  return choices;
}
// "ThemeOptions.hacker dark", for failure messages and picture names.
inline QString themeChoiceName(const ThemeChoice& choice) {
  return toString(choice.option) +
         (choice.mode == ThemeMode::dark ? QStringLiteral(" dark") : QStringLiteral(" light"));
}

class KitTest : public ::testing::Test {
 protected:
  KitTest() {
    AppState::create();
    GlobalUIAlert::resetForTesting();
    resetTheme();
  }
  ~KitTest() override {
    saveGrab(win->window);
    GlobalUIAlert::resetForTesting();
    win.reset();
    VirtualTime::deliverPostedEvents();
    AppState::destroy();
    resetTheme();
  }

  // The default choice's theme, as before any theme is applied.
  static void resetTheme() {
    CurrentTheme::instance().set(ThemeChoice{}, TzmThemeApplier::themeFor(ThemeChoice{}));
  }

  void setAlertAnimation(qint64 index) {
    AppState::instance().settingsState.userSettings.alertAnimation = index;
  }
  void advance(std::chrono::milliseconds ms) { time.advance(ms); }

  VirtualTime time;
  VirtualUiRuntime runtime{time};
  std::unique_ptr<KitWindow> win = std::make_unique<KitWindow>();
};

}  // namespace tzm::testui
