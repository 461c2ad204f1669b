// Pictures of the settings screens in the light and the dark theme, for people (saved with
// TZM_GRABS=1): the settings page with the reset panel closed, open and armed; the colour picker
// with a selection; both log pages full and empty; the chat profiles page with and without user
// profiles and its editor; the alias card in each mode.
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "tessamir/profilez/chat_profiles_page.h"
#include "tessamir/settingz/color_picker_sheet.h"
#include "tessamir/settingz/log_viewer_pages.h"
#include "tessamir/settingz/settings_page.h"
#include "tessamir/ui_utilz/route.h"
#include "tessamir/ui_utilz/tzm_theme_applier.h"
#include "tessamir/widget_chatz/alias_setup_card.h"
#include "tessamir/widget_chatz/chat_column_popup_frame.h"
#include "tessamir/widgetz/kit_theme.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Fixture that opens one page at a time for a picture. Each push() is paired with a pop(), so no
// page is left under the screens of the next theme.
class SettingsGrabsTest : public testui::UiStoreTest {
 protected:
  // The pages take different constructor arguments, so the caller passes a builder. `P` has to be
  // named at the call, since it cannot be deduced from the lambda; `F` is deduced.
  template <class P, class F>
  P* push(F build) {
    P* made = nullptr;
    win->navigator->push(std::make_unique<PageRoute>(
        QStringLiteral("/p"), QVariant(), [&] { return made = build(); }, PageTransition::none));
    advance(0ms);
    return made;
  }
  void pop() {
    win->navigator->pop();
    advance(400ms);
  }
};

TEST_F(SettingsGrabsTest, EveryScreenInBothThemes) {
  // Palette, font and style sheet belong to the whole application, and the themes applied below
  // reach beyond this window. They are kept here and put back at the end so that later tests start
  // from the same look.
  const QPalette palette = QApplication::palette();
  const QFont font = QApplication::font();
  const QString styleSheet = qApp->styleSheet();
  PackageInfo info;
  // Fixed values keep the footer the same in every run: it reads "2026.04.01 : 260401002".
  info.version = QStringLiteral("2026.04.01");
  info.buildNumber = QStringLiteral("260401002");
  state().packageInfo = info;
  ChatProfileData mine = ChatProfileData::blank();
  mine.id = QStringLiteral("user_1");
  mine.name = QStringLiteral("Night shift");

  TzmThemeApplier applier;
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeChoice choice;
    choice.mode = mode;
    applier.apply(choice);
    // The settings page reads its dark switch from the notifier and not from the applier, so the
    // mode is set in both; otherwise the dark pictures could show the switch off.
    state().appNotifier->themeMode = mode;
    advance(0ms);
    const QString theme =
        mode == ThemeMode::light ? QStringLiteral("light_") : QStringLiteral("dark_");

    auto* settings =
        push<SettingsPage>([&] { return new SettingsPage(state().appNotifier.get()); });
    testui::saveGrab(win->window, theme + "settings");
    QTest::mouseClick(settings->resetRow(), Qt::LeftButton);
    advance(600ms);
    testui::saveGrab(win->window, theme + "settings_reset_open");
    // One click only arms the reset and turns "Delete" into "Confirm". A second click would start
    // the reset itself, so the button is left alone after this.
    settings->resetButton()->click();
    advance(16ms);
    testui::saveGrab(win->window, theme + "settings_reset_armed");

    settings->colorPickerButton()->click();
    advance(400ms);
    // The sheet is looked for under the window. If it is not there, its picture is skipped and the
    // other screens are still saved.
    if (auto* sheet = win->window->findChild<ColorPickerSheetContent*>()) {
      sheet->select(37);
      advance(16ms);
      testui::saveGrab(win->window, theme + "color_picker");
      sheet->cancelButton()->click();
      advance(400ms);
    }
    pop();

    GlobalUIAlert::clearAlertList();
    auto* emptyAlerts = push<EventsViewerPage>([] { return new EventsViewerPage(); });
    testui::saveGrab(win->window, theme + "alert_log_empty");
    GlobalUIAlert::showError(QStringLiteral("Relay unreachable"));
    GlobalUIAlert::showWarning(QStringLiteral("Background service unresponsive, restarting..."));
    GlobalUIAlert::showSuccess(QStringLiteral("Saved"));
    GlobalUIAlert::showInfo(QStringLiteral("Copied to clipboard"));
    // The page took its snapshot while the list was empty, so the four new alerts appear only
    // after this refresh. The same page thus gives both the empty and the full picture.
    emptyAlerts->_refresh();
    advance(16ms);
    testui::saveGrab(win->window, theme + "alert_log");
    pop();
    Zlog::log()->info(QStringLiteral("[MAIN] ready"));
    Zlog::log()->warning(QStringLiteral("[RLY] slow answer"));
    Zlog::log()->error(QStringLiteral("[PBM] decrypt failed"));
    Zlog::log()->debug(QStringLiteral("[UI] frame"));
    push<LogViewerPage>([] { return new LogViewerPage(); });
    // Long enough for the 300 ms glide, so the picture shows the list at rest at its end.
    advance(400ms);
    testui::saveGrab(win->window, theme + "device_log");
    pop();
    advance(40s);  // the queued alerts above have gone

    fake->answer("getUserChatProfiles", QList<ChatProfileData>{});
    push<ChatProfilesPage>([] { return new ChatProfilesPage(false, {}); });
    testui::saveGrab(win->window, theme + "profiles_empty");
    pop();
    // This replaces the empty answer given above, and is set before the next page is pushed so
    // that the page finds one profile.
    fake->answer("getUserChatProfiles", QList<ChatProfileData>{mine});
    auto* profiles = push<ChatProfilesPage>([] { return new ChatProfilesPage(true, [] {}); });
    testui::saveGrab(win->window, theme + "profiles_embedded");
    profiles->_openEditor(mine);
    advance(16ms);
    testui::saveGrab(win->window, theme + "profiles_editor");
    pop();

    QWidget* page = win->pushPage({}, KitTheme::color(ColorRole::surface));
    const struct {
      const char* name;
      bool own;
      bool cannotClose;
      QStringList existing;
      bool editing;
    } cards[] = {
        {"alias_own_cannot_close", true, true, {}, false},
        {"alias_own_existing", true, false, {"Ann", "Bea"}, false},
        {"alias_member", false, false, {}, false},
        {"alias_member_editing", false, false, {}, true},
    };
    for (const auto& c : cards) {
      // A new member for each card, so the "Nick" given to a member that is not one's own cannot
      // carry over to the next card.
      SomebodyStateUI member(QStringLiteral("6f1c2d3e-member"), QStringLiteral("Their own"));
      if (!c.own) member.alias2 = QStringLiteral("Nick");
      auto* frame = new ChatColumnPopupFrame(nullptr, 0.95, page);
      auto* card =
          new AliasSetupCard(member.uuid, member, {}, 400, c.own, c.existing, c.cannotClose);
      frame->setChild(card);
      frame->setGeometry(40, 120, 420, frame->heightForWidth(420));
      frame->show();
      if (c.editing) {
        // The focus event is sent straight to the field, so the editing state does not depend on
        // the test window being the active one. The three spaces then stand for a name that is
        // blank but not empty.
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(card->aliasField(), &in);
        card->aliasField()->setText(QStringLiteral("   "));
      }
      advance(16ms);
      // The height is asked for again because the card's content may have changed since it was
      // first placed, above all in the editing case.
      frame->setGeometry(40, 120, 420, frame->heightForWidth(420));
      testui::saveGrab(win->window, theme + c.name);
      // Deleted at once, or the next card would be drawn over this one at the same place.
      delete frame;
    }
    pop();
  }
  qApp->setStyleSheet(styleSheet);
  QApplication::setPalette(palette);
  QApplication::setFont(font);
}

}  // namespace
}  // namespace tzm
