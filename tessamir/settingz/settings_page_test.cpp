// The settings page over a scripted worker in virtual time: the stored choices shown clamped,
// the sort applied after its reply (also after a failed request), the alert style at once, the
// theme rows, the two-step reset and its outcomes, the footer, and where its rows lead.
#include "tessamir/settingz/settings_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "tessamir/dialogs/intro_wizard_dialog.h"
#include "tessamir/profilez/chat_profiles_page.h"
#include "tessamir/profilez/reveal_w.h"
#include "tessamir/settingz/color_picker_sheet.h"
#include "tessamir/theme/tonal_palette.h"
#include "tessamir/ui_utilz/app_init_prefs.h"
#include "tessamir/ui_utilz/route.h"
#include "tessamir/ui_utilz/tzm_theme_applier.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/switch_w.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Each test pushes a real page onto the base's navigator, works its widgets as a person would, and
// then compares what the page shows with the shared app state and with the requests the fake
// worker recorded. Time moves only through advance, so a reply let go with release is looked at
// after an advance(0ms).
class SettingsPageTest : public testui::UiStoreTest {
 protected:
  // The builder captures this method's locals by reference, so it may only run while open is still
  // on the stack. The route has no transition, so a zero advance is enough. The page stays on the
  // navigator: a second open puts another page above the first.
  SettingsPage* open(SettingsPage::Navigate navigate = {}) {
    auto* notifier = state().appNotifier.get();
    SettingsPage* made = nullptr;
    win->navigator->push(std::make_unique<PageRoute>(
        QStringLiteral("/settings"), QVariant(),
        [&] { return made = new SettingsPage(notifier, {}, navigate); }, PageTransition::none));
    advance(0ms);
    return made;
  }
  // In Qt setCurrentIndex does not emit activated, which is the signal of a choice made by a
  // person. Emitting it by hand also makes choosing the index already shown count as a choice,
  // which the theme test relies on.
  static void choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
  }
  static void doubleClick(QWidget* w) { QTest::mouseDClick(w, Qt::LeftButton); }
  // Counting starts with the first call, so a test calls this once before the action it wants
  // counted. The flag keeps later calls from connecting again, which would count each change
  // twice.
  int notifications() {
    if (!_listening) {
      _listening = true;
      QObject::connect(state().appStateNotify.get(), &ChangeNotifier::changed,
                       [this] { ++_notified; });
    }
    return _notified;
  }

  int _notified = 0;
  bool _listening = false;
};

TEST_F(SettingsPageTest, StoredIndexesShowClampedAndTheFooterJoinsVersionAndBuild) {
  // 12 lies above the last sort index and is shown as the last entry, "Oldest"; -1 below lies
  // under the first alert index and is shown as entry 0, "Horizontal Flip".
  state().settingsState.userSettings.defaultSortOrder = 12;
  state().settingsState.userSettings.alertAnimation = -1;
  const struct {
    QString version, build, footer;
  } rows[] = {
      {"2026.04.01", "260401002", "2026.04.01 : 260401002"},
      {"1.4.2", "31", "1.4.2 : 31"},
  };
  for (const auto& row : rows) {
    PackageInfo info;
    info.version = row.version;
    info.buildNumber = row.build;
    // Set before the page is opened, since the footer is read straight after opening with nothing
    // to refresh it in between.
    state().packageInfo = info;
    SettingsPage* page = open();
    EXPECT_EQ(page->sortDropdown()->currentText(), QStringLiteral("Oldest"));
    EXPECT_EQ(page->alertDropdown()->currentText(), QStringLiteral("Horizontal Flip"));
    EXPECT_EQ(page->footer()->text(), row.footer);
  }
  // The text comes from the app state without a page, so it gives the row set last.
  EXPECT_EQ(SettingsPage::versionText(), QStringLiteral("1.4.2 : 31"));
}

TEST_F(SettingsPageTest, TheSortAppliesAfterItsReplyAndARefusedOneIsTakenBackAndSaid) {
  SettingsPage* page = open();
  // Called for its side effect: the count begins here, at 0, before the first choice.
  notifications();
  // The request still goes out and is recorded; only its reply waits for release. That opens a gap
  // in which the stored index is already 6 while the lists are still sorted the old way.
  testui::FakeWorkerBridge::Held held = fake->hold("storeUserSettings");
  choose(page->sortDropdown(), 6);
  EXPECT_EQ(page->sortDropdown()->currentText(), QStringLiteral("A - Z"));
  EXPECT_EQ(state().settingsState.userSettings.defaultSortOrder, 6);
  // Only the changed key is sent, so a write of the sort carries no value for the alert style.
  EXPECT_EQ(fake->lastArgs("storeUserSettings")["userSettings"].toMap(),
            (QVariantMap{{"defaultSortOrder", 6}}));
  // 1999 ms and then 1 ms more pass without a reply, 2 s in all: time alone must not apply the
  // sort, only the reply let go below.
  advance(1999ms);
  EXPECT_EQ(state().sortOption, SortOption::smart) << "the lists wait for the reply";
  EXPECT_EQ(notifications(), 0);
  advance(1ms);
  held.release(true);
  advance(0ms);
  EXPECT_EQ(state().sortOption, SortOption::alphabetical);
  EXPECT_EQ(notifications(), 1);

  // A false reply and a failed request: the row and the memory go back to what is stored, the
  // lists keep following it, and the person is told.
  for (bool thrown : {false, true}) {
    SCOPED_TRACE(thrown);
    // Each pass compares the whole alert list, so an alert left from the pass before would break
    // the comparison.
    GlobalUIAlert::clearAlertList();
    if (thrown) {
      fake->fail("storeUserSettings", "[StoreUserSettingsCmd] store closed");
    } else {
      fake->answer("storeUserSettings", false);
    }
    // The choice of 8 must fall back to 6, the value accepted above, and not to the default order.
    // Both passes start from 6 because the first one already restored it.
    choose(page->sortDropdown(), 8);
    advance(0ms);
    EXPECT_EQ(page->sortDropdown()->currentText(), QStringLiteral("A - Z"));
    EXPECT_EQ(page->defaultSortOrder(), SortOption::alphabetical);
    EXPECT_EQ(state().settingsState.userSettings.defaultSortOrder, 6);
    EXPECT_EQ(state().sortOption, SortOption::alphabetical);
    EXPECT_EQ(alerts(), QStringList{"[ERR ] The chat space sort could not be saved: it is back to "
                                    "what it was."});
  }
  // Still the 1 from the accepted choice: neither the two refused choices nor taking them back may
  // make the lists sort again.
  EXPECT_EQ(notifications(), 1) << "the lists heard of the stored order only";
}

// Writes go one at a time in the order made; a refused one that a later choice overtook is not
// taken back: the later choice's reply decides.
TEST_F(SettingsPageTest, SettingsWritesGoInTurnAndOnlyTheLatestRefusalIsTakenBack) {
  SettingsPage* page = open();
  testui::FakeWorkerBridge::Held first = fake->hold("storeUserSettings");
  // Three choices are made while the first reply is held: sort 6, alert style 2, sort 8. Only the
  // first may be on its way to the worker.
  choose(page->sortDropdown(), 6);
  choose(page->alertDropdown(), 2);
  choose(page->sortDropdown(), 8);
  advance(0ms);
  EXPECT_EQ(fake->requestsNamed("storeUserSettings").size(), 1) << "the others wait their turn";
  // Set before the release, because the two waiting writes go out as soon as the first has its
  // reply and need answers of their own.
  fake->answerAlways("storeUserSettings", true);
  // The refusal of 6 comes when the sort in memory is already 8. Taking it back now would wipe out
  // the newer choice, so the row stays at 8 and the write of 8 settles the matter.
  first.release(false);
  advance(0ms);
  const auto sent = fake->requestsNamed("storeUserSettings");
  ASSERT_EQ(sent.size(), 3);
  EXPECT_EQ(sent[1].args["userSettings"].toMap(), (QVariantMap{{"alertAnimation", 2}}));
  EXPECT_EQ(sent[2].args["userSettings"].toMap(), (QVariantMap{{"defaultSortOrder", 8}}));
  EXPECT_EQ(page->sortDropdown()->currentIndex(), 8);
  EXPECT_EQ(state().settingsState.userSettings.defaultSortOrder, 8);
  // The row's index and the enum's value are the same number, so index 8 can be cast directly.
  EXPECT_EQ(state().sortOption, static_cast<SortOption>(8));
  EXPECT_EQ(state().settingsState.userSettings.alertAnimation, 2);
  // An overtaken refusal is not reported either, since the person no longer wants that value.
  EXPECT_TRUE(alerts().isEmpty());
}

TEST_F(SettingsPageTest, TheAlertStyleTakesEffectBeforeItsReplyAndGoesBackWhenRefused) {
  SettingsPage* page = open();
  const QString before = page->alertDropdown()->currentText();
  const qint64 stored = state().settingsState.userSettings.alertAnimation;
  testui::FakeWorkerBridge::Held held = fake->hold("storeUserSettings");
  choose(page->alertDropdown(), 2);
  // The reply is still held here, so the new style is already in force for alerts, unlike the
  // sort, which waits.
  EXPECT_EQ(state().settingsState.userSettings.alertAnimation, 2);
  EXPECT_EQ(alertAnimationFromIndex(state().settingsState.userSettings.alertAnimation),
            AlertAnimation::fade);
  EXPECT_EQ(fake->lastArgs("storeUserSettings")["userSettings"].toMap(),
            (QVariantMap{{"alertAnimation", 2}}));
  held.release(false);
  advance(0ms);
  // Both the row and the memory must go back; restoring only one would leave the page showing a
  // style that is not in use.
  EXPECT_EQ(page->alertDropdown()->currentText(), before);
  EXPECT_EQ(state().settingsState.userSettings.alertAnimation, stored);
  EXPECT_EQ(alerts(), QStringList{"[ERR ] The alert style could not be saved: it is back to what "
                                  "it was."});
}

TEST_F(SettingsPageTest, ANewThemeTurnsTheThemeFontOnAndTheCurrentOneChangesNothing) {
  auto c = channel(1);
  AppNotifier& notifier = *state().appNotifier;
  // The fields are set before the page is built, so that its rows start from a known theme with
  // the theme font off.
  notifier.themeOption = ThemeOptions::tessamir;
  notifier.useThemeFont = false;
  SettingsPage* page = open();
  QComboBox* themes = page->themeDropdown();
  QStringList labels;
  for (int i = 0; i < themes->count(); ++i) labels << themes->itemText(i);
  EXPECT_EQ(labels,
            (QStringList{"Tessamir", "Hippie Blue", "Wheaties Retro", "Hacker", "Cyberpunk"}));
  EXPECT_EQ(themes->currentText(), QStringLiteral("Tessamir"));

  int changes = 0;
  QObject::connect(&notifier, &ChangeNotifier::changed, [&] { ++changes; });
  // 7 is a marker. It must still be there after the current theme is chosen again, and be replaced
  // once a different theme is chosen.
  c->me->avatarColorValue = 7;
  // Index 0 is the theme already in use. The signal arrives all the same, so it is the handler
  // that has to notice there is nothing to change.
  choose(themes, 0);
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(page->themeFontSwitch()->isChecked());
  EXPECT_EQ(c->me->avatarColorValue, 7u);

  choose(themes, 2);
  EXPECT_EQ(notifier.themeOption, ThemeOptions::retro);
  EXPECT_TRUE(notifier.useThemeFont);
  EXPECT_TRUE(page->themeFontSwitch()->isChecked());
  EXPECT_NE(c->me->avatarColorValue, 7u) << "own members get new colours";

  // The switch is put to the opposite of the present mode: from light it goes on and the mode must
  // become dark, otherwise it goes off and the mode must become light. The check holds from either
  // start.
  page->darkSwitch()->setChecked(notifier.themeMode == ThemeMode::light);
  Q_EMIT page->darkSwitch()->clicked(page->darkSwitch()->isChecked());
  EXPECT_EQ(notifier.themeMode,
            page->darkSwitch()->isChecked() ? ThemeMode::dark : ThemeMode::light);
}

TEST_F(SettingsPageTest, TheResetPanelArmsDisarmsAndScrollsToTheEnd) {
  // The window is kept small so that the content is taller than the view. Otherwise the scroll
  // range would be 0 and being at the end would prove nothing, which the ASSERT_GT below guards.
  win->window->resize(500, 500);
  SettingsPage* page = open();
  QScrollBar* bar = page->scrollArea()->verticalScrollBar();
  EXPECT_FALSE(page->resetPanel()->isOpen());
  QTest::mouseClick(page->resetRow(), Qt::LeftButton);
  EXPECT_TRUE(page->resetExpanded());
  EXPECT_TRUE(page->resetPanel()->isOpen());
  // Exactly the length of the chevron's turn, kChevronTurn.
  advance(250ms);
  EXPECT_DOUBLE_EQ(page->resetRow()->chevronTurn(), 1.0);
  // With the 250 ms before, 550 ms have passed. That covers the panel's 300 ms and the scroll's
  // 250 ms delay plus 250 ms run, which end at 500 ms.
  advance(300ms);
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum()) << "scrolled to the end";
  EXPECT_EQ(page->resetButton()->text(), QStringLiteral("Delete"));
  const int deleteX = page->resetButton()->x();

  QTest::mouseClick(page->resetButton(), Qt::LeftButton);
  EXPECT_TRUE(page->resetArmed());
  EXPECT_EQ(page->resetButton()->text(), QStringLiteral("Confirm"));
  // Gives the layout one frame to move the button before its position is read.
  advance(16ms);
  EXPECT_LT(page->resetButton()->x(), deleteX) << "Confirm moves to the other side";

  // Disarming must happen at the click and not when the closing animation ends, so it is checked
  // before any time passes.
  QTest::mouseClick(page->resetRow(), Qt::LeftButton);
  EXPECT_FALSE(page->resetArmed()) << "collapsing disarms";
  advance(300ms);
  QTest::mouseClick(page->resetRow(), Qt::LeftButton);
  EXPECT_EQ(page->resetButton()->text(), QStringLiteral("Delete"));
  // The one press on the button only armed it; nothing may reach the worker before a second press.
  EXPECT_TRUE(fake->requestsNamed("resetApp").isEmpty());
}

TEST_F(SettingsPageTest, ConfirmResetsThroughTheAppAndTellsTheTruth) {
  // The failing pass comes first because the other one ends with the quit call; quitCodes has to
  // be empty until then.
  for (bool ok : {false, true}) {
    GlobalUIAlert::clearAlertList();
    SettingsPage* page = open();
    QTest::mouseClick(page->resetRow(), Qt::LeftButton);
    advance(300ms);
    // The first press arms, the second confirms. The hold is placed before the second, whose
    // request it has to catch, so that the busy state can be seen.
    QTest::mouseClick(page->resetButton(), Qt::LeftButton);
    testui::FakeWorkerBridge::Held held = fake->hold("resetApp");
    QTest::mouseClick(page->resetButton(), Qt::LeftButton);
    EXPECT_TRUE(page->resetBusy());
    EXPECT_FALSE(page->resetButton()->isVisibleTo(page));
    EXPECT_TRUE(page->resetProgress()->isVisibleTo(page));
    held.release(ok);
    advance(0ms);
    if (!ok) {
      EXPECT_EQ(alerts(), QStringList{"[ERR ] App reset failed"});
      EXPECT_FALSE(page->resetBusy());
      EXPECT_FALSE(page->resetArmed());
      EXPECT_EQ(page->resetButton()->text(), QStringLiteral("Delete"));
      // Longer than the 5 s after which a successful reset quits, so a quit wrongly scheduled by
      // the failed one would show up here.
      advance(6s);
      EXPECT_TRUE(quitCodes.isEmpty()) << "the app runs on";
      EXPECT_EQ(fake->closeCalls, 0);
      // Takes the first page away, so the second pass works on a page of its own.
      win->navigator->pop();
      advance(0ms);
      continue;
    }
    EXPECT_EQ(alerts(), QStringList{"[WARN] App reset successfully, Terminating App NOW!"});
    // 4999 ms and then 1 ms make the 5 s in which the person can read the alert. Only at the end
    // of it is the worker closed and the program quit with code 0.
    advance(4999ms);
    EXPECT_TRUE(quitCodes.isEmpty());
    advance(1ms);
    EXPECT_EQ(fake->closesDone, 1);
    EXPECT_EQ(quitCodes, QList<int>{0});
  }
}

TEST_F(SettingsPageTest, WithoutAHostTheRowsOpenTheirPagesThemselves) {
  SettingsPage* page = open();
  QTest::mouseClick(page->chatProfilesButton(), Qt::LeftButton);
  advance(400ms);
  EXPECT_TRUE(win->root->findChild<ChatProfilesPage*>());
  // Popping uncovers the settings page, which stayed alive underneath, so the same pointer serves
  // for the next row.
  win->navigator->pop();
  advance(400ms);

  QTest::mouseClick(page->helpButton(), Qt::LeftButton);
  advance(400ms);
  EXPECT_TRUE(win->root->window()->findChild<IntroWizardDialog*>());

  // With a host, the host decides.
  QList<SettingsNavigationTarget> asked;
  // The page keeps a callback that refers to the list, so the list is declared first and has to
  // outlive the clicks. Its order is that of the three clicks.
  SettingsPage* hosted = open([&](SettingsNavigationTarget t) { asked << t; });
  doubleClick(hosted->titleLabel());
  QTest::mouseClick(hosted->chatProfilesButton(), Qt::LeftButton);
  QTest::mouseClick(hosted->helpButton(), Qt::LeftButton);
  EXPECT_EQ(asked, (QList<SettingsNavigationTarget>{SettingsNavigationTarget::testPage,
                                                    SettingsNavigationTarget::chatProfiles,
                                                    SettingsNavigationTarget::introWizard}));
}

}  // namespace
}  // namespace tzm

namespace tzm {
namespace {

// What the app does with the notifier (app.cpp): every change applies its choice. A picked colour
// is stored, becomes the primary of the look every widget draws from, survives a change of mode
// and a restart, and goes when another theme is chosen.
TEST_F(SettingsPageTest, APickedColourBecomesTheStoredAccentUntilAnotherThemeIsChosen) {
  // Palette and style sheet belong to the whole application. They are put back at the end so that
  // later tests do not start with this one's colours.
  const QPalette palette = QApplication::palette();
  const QString styleSheet = qApp->styleSheet();
  {
    TzmThemeApplier applier;
    AppNotifier& notifier = *state().appNotifier;
    notifier.themeOption = ThemeOptions::tessamir;
    notifier.themeMode = ThemeMode::dark;
    // Stands in for the app's own connection. The lambda refers to the applier in this block while
    // the notifier lives on, so the connection is cut before the block ends.
    QObject::connect(&notifier, &ChangeNotifier::changed, win->window,
                     [&] { applier.apply(notifier.choice()); });
    applier.apply(notifier.choice());
    const QColor own = KitTheme::color(ColorRole::primary);
    SettingsPage* page = open();

    // Returns the colour at the index whether it is saved or cancelled. A missing sheet gives an
    // invalid colour, because an ASSERT cannot be used in a lambda that returns a value.
    const auto pick = [&](int index, bool save) {
      page->colorPickerButton()->click();
      advance(400ms);
      auto* sheet = win->window->findChild<ColorPickerSheetContent*>();
      EXPECT_NE(sheet, nullptr);
      if (!sheet) return QColor();
      const QColor colour = sheet->colors().at(index);
      sheet->select(index);
      (save ? sheet->saveButton() : sheet->cancelButton())->click();
      advance(400ms);
      return colour;
    };
    // Rebuilds the expected colour from the picked one: primary has tone 80 in dark mode and 40 in
    // light mode, and onPrimary has tone 100 in light mode.
    const auto toneOf = [](QColor colour, double tone) {
      return QColor::fromRgb(color::TonalPalette::fromArgb(colour.rgb()).tone(tone));
    };

    const QColor picked = pick(5, true);
    ASSERT_EQ(notifier.accentColor, picked.rgb());
    EXPECT_EQ(AppInitPrefs::instance().getAccentColor(), picked.rgb());
    EXPECT_EQ(KitTheme::color(ColorRole::primary), toneOf(picked, 80));
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), toneOf(picked, 80));
    EXPECT_NE(KitTheme::color(ColorRole::primary), own);

    // Cancel keeps it; the light mode takes the light tone of the same colour.
    pick(40, false);
    EXPECT_EQ(notifier.accentColor, picked.rgb());
    notifier.updateThemeMode(ThemeMode::light);
    EXPECT_EQ(KitTheme::color(ColorRole::primary), toneOf(picked, 40));
    EXPECT_EQ(KitTheme::color(ColorRole::onPrimary), toneOf(picked, 100));

    // A restart reads it back.
    AppNotifier restarted;
    restarted.init();
    EXPECT_EQ(restarted.accentColor, picked.rgb());

    // Another theme brings its own colours.
    choose(page->themeDropdown(), 1);
    EXPECT_EQ(notifier.accentColor, std::nullopt);
    EXPECT_EQ(AppInitPrefs::instance().getAccentColor(), std::nullopt);
    // The expected look is made of the theme at index 1, the light mode set above, and a theme
    // font that is on because choosing a new theme turns it on.
    EXPECT_EQ(KitTheme::color(ColorRole::primary),
              TzmThemeApplier::themeFor({ThemeOptions::hippieblue, ThemeMode::light, true})
                  .color(ColorRole::primary));
    QObject::disconnect(&notifier, &ChangeNotifier::changed, win->window, nullptr);
  }
  qApp->setStyleSheet(styleSheet);
  QApplication::setPalette(palette);
}

TEST_F(SettingsPageTest, TheRowsFollowATheme) {
  const QPalette palette = QApplication::palette();
  const QString styleSheet = qApp->styleSheet();
  TzmThemeApplier applier;
  // One page lives through all four looks, two themes in two modes each, so its colours must be
  // taken anew on each change and not only when it is built.
  SettingsPage* page = open();
  for (ThemeOptions option : {ThemeOptions::cyberpunk, ThemeOptions::hacker}) {
    for (ThemeMode mode : {ThemeMode::dark, ThemeMode::light}) {
      applier.apply(ThemeChoice{option, mode, false});
      advance(0ms);
      EXPECT_EQ(page->resetRow()->titleLabel()->palette().color(QPalette::WindowText),
                KitTheme::color(ColorRole::error));
      // Compared through rgb(), which leaves out the alpha, so only the colour itself has to
      // match.
      EXPECT_EQ(page->footer()->palette().color(QPalette::WindowText).rgb(),
                KitTheme::color(ColorRole::onSurface).rgb());
    }
  }
  qApp->setStyleSheet(styleSheet);
  QApplication::setPalette(palette);
}

}  // namespace
}  // namespace tzm
