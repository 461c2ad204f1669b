/*
 * Runs the alert service together with its presenters in a test window: a test reports through a
 * show call and reads the result back from the overlay or title widget, the log and the queue
 * flags. Tests that expect a report to be accepted first register a page, because a report without
 * one is dropped. Time moves in explicit steps, so a check can sit just before or just after a
 * phase ends. One test skips the service and drives the fallback banner directly.
 */
#include "tessamir/widgetz/global_ui_alert.h"

#include <gmock/gmock.h>

#include <QSet>
#include <cmath>

#include "tessamir/theme/theme_qt_style.h"
#include "tessamir/ui_utilz/current_theme.h"
#include "tessamir/ui_utilz/overlay_host.h"
#include "tessamir/ui_utilz/tzm_theme_applier.h"
#include "tessamir/widgetz/alert_face.h"
#include "tessamir/widgetz/desktop_title_alert_w.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/mobile_alert_overlay_w.h"
#include "tessamir/widgetz/mobile_top_banner_w.h"
#include "testing/ui/kit_test.h"

namespace tzm {

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// The overlay is looked up afresh at each use and no pointer to it is kept, because it goes away
// when the queue runs dry and another one appears for a later alert.
class GlobalUIAlertTest : public testui::KitTest {
 protected:
  MobileAlertOverlayW* overlay() const {
    for (OverlayEntry* e : win->overlays->entries()) {
      // Entries with other content fail the cast and are passed over, so null means that no alert
      // overlay is up.
      if (auto* o = qobject_cast<MobileAlertOverlayW*>(e->content())) return o;
    }
    return nullptr;
  }
  QString shownMessage() const {
    MobileAlertOverlayW* o = overlay();
    // The placeholder differs from an empty string, so a test that expects a blank alert cannot
    // pass when nothing is on screen.
    return o && o->currentAlert() ? o->currentAlert()->message : QStringLiteral("(none)");
  }
  // The overlay's arrival, hold and leaving of one alert of the default 3 s.
  // Animations end on a frame: each phase is advanced to its exact end.
  void playOneAlert() {
    advance(350ms);
    advance(3000ms);
    advance(350ms);
  }
};

TEST_F(GlobalUIAlertTest, WithoutAPageNothingIsLoggedOrShown) {
  GlobalUIAlert::showError(QStringLiteral("lost"));
  EXPECT_TRUE(GlobalUIAlert::alertList().isEmpty());
  EXPECT_FALSE(GlobalUIAlert::isShowing());
  EXPECT_EQ(overlay(), nullptr);
}

TEST_F(GlobalUIAlertTest, TextsAreTrimmedAndAnEmptyOneStillShows) {
  GlobalUIAlert::registerPageContext(win->pushPage());
  // Only the ends are trimmed: the space inside "relay up" stays.
  GlobalUIAlert::showInfo(QStringLiteral("  relay up \n"));
  EXPECT_EQ(shownMessage(), QStringLiteral("relay up"));
  playOneAlert();
  EXPECT_EQ(overlay(), nullptr);  // nothing followed: the overlay went

  // A text of nothing but whitespace trims to an empty one and still takes its full turn on
  // screen.
  GlobalUIAlert::showWarning(QStringLiteral(" \n\t "), 1000ms);
  EXPECT_EQ(shownMessage(), QString());
  EXPECT_TRUE(GlobalUIAlert::isShowing());
  advance(350ms);
  // After 350 ms of arrival, 990 of the 1000 ms hold have passed here, so the alert must still be
  // up. The next 10 ms end the hold and 350 ms of leaving end the alert, 1700 ms in all.
  advance(990ms);
  EXPECT_TRUE(GlobalUIAlert::isShowing());
  advance(10ms);
  advance(350ms);
  EXPECT_FALSE(GlobalUIAlert::isShowing());
  // The log keeps the trimmed text and outlives the alerts. The blank warning leaves just its tag
  // and the space after it.
  EXPECT_THAT(GlobalUIAlert::alertList(),
              ElementsAre(QStringLiteral("[INFO] relay up"), QStringLiteral("[WARN] ")));
}

TEST_F(GlobalUIAlertTest, ReportsPlayOneAfterAnotherInCallOrder) {
  GlobalUIAlert::registerPageContext(win->pushPage());
  GlobalUIAlert::showError(QStringLiteral("one"));
  GlobalUIAlert::showSuccess(QStringLiteral("two"));
  GlobalUIAlert::showInfo(QStringLiteral("three"));
  // All three lines are there before "two" or "three" has been shown, so logging happens at the
  // report and not at display. The tags are padded to four characters inside the brackets.
  EXPECT_THAT(GlobalUIAlert::alertList(),
              ElementsAre(QStringLiteral("[ERR ] one"), QStringLiteral("[OK  ] two"),
                          QStringLiteral("[INFO] three")));
  EXPECT_EQ(shownMessage(), QStringLiteral("one"));
  EXPECT_TRUE(GlobalUIAlert::hasQueuedAlerts());

  // The hold of "one" ends with alerts queued: "two" arrives from it, no leaving between.
  advance(350ms);
  // The hold of "one" ends 3350 ms after its report. A leaving phase would add 350 ms, but it is
  // played only when nothing is waiting.
  advance(3000ms);
  EXPECT_EQ(shownMessage(), QStringLiteral("two"));
  // While "two" arrives the same overlay holds both alerts. The assertion stops the test before
  // the next line reads an absent value.
  ASSERT_TRUE(overlay()->previousAlert());
  EXPECT_EQ(overlay()->previousAlert()->message, QStringLiteral("one"));
  EXPECT_TRUE(GlobalUIAlert::hasQueuedAlerts());

  advance(350ms);
  advance(3000ms);
  EXPECT_EQ(shownMessage(), QStringLiteral("three"));
  // "three" has left the queue but is on screen, so the two flags differ here: nothing waits, yet
  // the service is busy.
  EXPECT_FALSE(GlobalUIAlert::hasQueuedAlerts());
  EXPECT_TRUE(GlobalUIAlert::isShowing());
  playOneAlert();
  EXPECT_FALSE(GlobalUIAlert::isShowing());
  EXPECT_EQ(overlay(), nullptr);
}

TEST_F(GlobalUIAlertTest, ContextStackRules) {
  QWidget* a = win->pushPage(QStringLiteral("/a"));
  QWidget* b = win->pushPage(QStringLiteral("/b"));
  GlobalUIAlert::registerPageContext(a);
  GlobalUIAlert::registerPageContext(b);
  GlobalUIAlert::registerPageContext(a);  // already there: current again, not added
  // Registering a page again changes which one is current but not the list order, so the current
  // context is not simply the last entry.
  EXPECT_THAT(GlobalUIAlert::contextStack(), ElementsAre(a, b));
  EXPECT_EQ(GlobalUIAlert::currentContext(), a);

  GlobalUIAlert::unregisterPageContext(a);
  EXPECT_EQ(GlobalUIAlert::currentContext(), b);
  GlobalUIAlert::unregisterPageContext(b);
  EXPECT_EQ(GlobalUIAlert::currentContext(), nullptr);

  // A popped page is no longer mounted: the next registration drops it, and an alert falls back
  // to the page beneath it.
  GlobalUIAlert::registerPageContext(a);
  GlobalUIAlert::registerPageContext(b);
  win->navigator->pop();
  EXPECT_FALSE(isMounted(b));
  EXPECT_TRUE(isMounted(a));  // covered pages stay mounted
  GlobalUIAlert::showInfo(QStringLiteral("after pop"));
  EXPECT_EQ(GlobalUIAlert::currentContext(), a);
  EXPECT_EQ(shownMessage(), QStringLiteral("after pop"));
  // Nothing was registered since the pop: reporting the alert was enough to drop the unmounted
  // page from the stack.
  EXPECT_THAT(GlobalUIAlert::contextStack(), ElementsAre(a));
}

TEST_F(GlobalUIAlertTest, ColoursAreFixedWhenTheAlertIsReported) {
  GlobalUIAlert::registerPageContext(win->pushPage());
  const ThemeChoice dark{ThemeOptions::tessamir, ThemeMode::dark, false};
  const ThemeChoice light{ThemeOptions::tessamir, ThemeMode::light, false};
  const TzmTheme darkTheme = TzmThemeApplier::themeFor(dark);
  const TzmTheme lightTheme = TzmThemeApplier::themeFor(light);
  // If both themes had the same error colour, the final comparison could not tell which of them
  // the alert was coloured from.
  ASSERT_NE(darkTheme.color(ColorRole::error), lightTheme.color(ColorRole::error));
  CurrentTheme::instance().set(dark, darkTheme);
  GlobalUIAlert::showInfo(QStringLiteral("first"));
  GlobalUIAlert::showError(QStringLiteral("waits"));
  CurrentTheme::instance().set(light, lightTheme);  // while "waits" is queued
  advance(350ms);
  advance(3000ms);
  ASSERT_EQ(shownMessage(), QStringLiteral("waits"));
  EXPECT_EQ(
      std::pair(overlay()->currentAlert()->backgroundColor, overlay()->currentAlert()->textColor),
      GlobalUIAlert::colorsOf(darkTheme, AlertSeverity::error));
  EXPECT_EQ(overlay()->currentAlert()->backgroundColor, darkTheme.color(ColorRole::error));
}

// A warning must not pass for a success (nor an error): each severity has its own icon, and in
// every theme its colour stands apart from the others' while its text reads on it.
TEST_F(GlobalUIAlertTest, SeveritiesDifferByColourAndIconInEveryTheme) {
  GlobalUIAlert::registerPageContext(win->pushPage());
  const AlertSeverity severities[] = {AlertSeverity::error, AlertSeverity::warning,
                                      AlertSeverity::info, AlertSeverity::success};
  QSet<int> icons;
  for (AlertSeverity severity : severities) {
    // The icon is optional, so its presence is asserted before the next line dereferences it.
    ASSERT_TRUE(AlertFace::iconOf(severity)) << static_cast<int>(severity);
    icons.insert(static_cast<int>(*AlertFace::iconOf(severity)));
  }
  // The set merges equal values, so a size of 4 means that no two severities share an icon.
  EXPECT_EQ(icons.size(), 4);
  EXPECT_EQ(AlertFace::iconOf(AlertSeverity::warning), MaterialGlyph::warning);
  EXPECT_EQ(AlertFace::iconOf(AlertSeverity::success), MaterialGlyph::checkCircle);
  // Apart: the Euclidean distance of the colours, 0-441; cyan beside a slightly other cyan is ~40.
  const auto distance = [](const QColor& a, const QColor& b) {
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
  };
  for (const ThemeChoice& choice : testui::allThemeChoices()) {
    const TzmTheme theme = TzmThemeApplier::themeFor(choice);
    SCOPED_TRACE(testui::themeChoiceName(choice).toStdString());
    QList<AlertData> shown;
    for (AlertSeverity severity : severities) {
      const auto [background, text] = GlobalUIAlert::colorsOf(theme, severity);
      shown << AlertData{QStringLiteral("x"), background, text, 1s, severity};
      // 4.5:1 is the WCAG AA minimum for text of normal size.
      EXPECT_GE(contrastRatio(text, background), 4.5)
          << static_cast<int>(severity) << " " << text.name().toStdString() << " on "
          << background.name().toStdString();
    }
    // The list follows the order of the severities array: 0 is error, 1 warning and 3 success.
    // Reordering that array means changing these indexes too.
    const AlertData& warning = shown[1];
    for (const AlertData& other : {shown[0], shown[3]}) {
      // As a measure of 80: colours 46 apart in each channel reach about 79.7 and fail, 47 apart
      // reach about 81.4 and pass.
      EXPECT_GE(distance(warning.backgroundColor, other.backgroundColor), 80)
          << "warning " << warning.backgroundColor.name().toStdString() << " beside "
          << static_cast<int>(other.severity) << " " << other.backgroundColor.name().toStdString();
    }
  }
  // What the service queues carries its severity and colours to the presenter.
  resetTheme();
  GlobalUIAlert::showWarning(QStringLiteral("careful"));
  advance(350ms);
  ASSERT_EQ(shownMessage(), QStringLiteral("careful"));
  const AlertData& alert = *overlay()->currentAlert();
  EXPECT_EQ(alert.severity, AlertSeverity::warning);
  EXPECT_EQ(std::pair(alert.backgroundColor, alert.textColor),
            GlobalUIAlert::colorsOf(KitTheme::current(), AlertSeverity::warning));
}

TEST_F(GlobalUIAlertTest, ThePresenterIsChosenWhenTheAlertLeavesTheQueue) {
  QWidget* list = win->pushPage(QStringLiteral("/ChannelListPage"));
  QWidget* wide = win->pushPage(QStringLiteral("/chat_responsive"));
  // The title is a child of the wide page and dies with it. The guarded pointer turns null then,
  // which is checked after the pop. Creating the title is enough to make the service use it; the
  // test sets no mounted flag itself.
  QPointer<DesktopTitleAlertW> title = new DesktopTitleAlertW(wide);
  title->setGeometry(0, 0, 480, 56);
  GlobalUIAlert::registerPageContext(list);
  GlobalUIAlert::registerPageContext(wide);
  GlobalUIAlert::showInfo(QStringLiteral("on the title"));
  // This one waits behind the first, and its presenter is still open: had it been fixed now, it
  // would be bound to a title that is about to go.
  GlobalUIAlert::showInfo(QStringLiteral("after the title"));
  EXPECT_EQ(title->currentAlert()->message, QStringLiteral("on the title"));
  EXPECT_EQ(overlay(), nullptr);

  // The wide page goes mid-alert (the window narrowed): its title's teardown lets the alert count
  // as shown, and the queued one goes to the overlay of the page left.
  advance(500ms);
  win->navigator->pop();
  advance(16ms);
  EXPECT_TRUE(title.isNull());
  EXPECT_FALSE(GlobalUIAlert::isDesktopTitleMounted());
  EXPECT_EQ(GlobalUIAlert::currentContext(), list);
  EXPECT_EQ(shownMessage(), QStringLiteral("after the title"));
  playOneAlert();
  EXPECT_FALSE(GlobalUIAlert::isShowing());
}

TEST_F(GlobalUIAlertTest, ACoveredTitleStillTakesAlerts) {
  QWidget* wide = win->pushPage(QStringLiteral("/chat_responsive"));
  auto* title = new DesktopTitleAlertW(wide);
  GlobalUIAlert::registerPageContext(wide);
  // Unlike a pop, a page pushed on top leaves the wide page mounted. The choice rests on the title
  // being mounted, not on its being visible, so no overlay appears.
  win->pushPage(QStringLiteral("/settings"));
  GlobalUIAlert::showSuccess(QStringLiteral("saved"));
  ASSERT_TRUE(title->currentAlert());
  EXPECT_EQ(title->currentAlert()->message, QStringLiteral("saved"));
  EXPECT_EQ(overlay(), nullptr);
}

TEST_F(GlobalUIAlertTest, AnAlertWithNowhereToShowIsSkippedAndTheQueueGoesOn) {
  GlobalUIAlert::registerPageContext(win->pushPage());
  delete win->overlays.data();  // no overlay for the presenter nor for the fallback banner
  GlobalUIAlert::showError(QStringLiteral("a"));
  GlobalUIAlert::showError(QStringLiteral("b"));
  // No time is advanced after the reports: both alerts are skipped within the calls themselves.
  // Their log lines remain, as logging does not depend on a presenter.
  EXPECT_FALSE(GlobalUIAlert::isShowing());
  EXPECT_FALSE(GlobalUIAlert::hasQueuedAlerts());
  EXPECT_THAT(GlobalUIAlert::alertList(),
              ElementsAre(QStringLiteral("[ERR ] a"), QStringLiteral("[ERR ] b")));
}

TEST_F(GlobalUIAlertTest, TheFallbackBannerIsDismissedOnce) {
  win->pushPage();
  int dismissed = 0;
  auto* banner = new MobileTopBannerW({QStringLiteral("fallback"), Qt::red, Qt::white, 2000ms},
                                      GlobalUIAlert::kAppBarHeight);
  banner->onDismissed = [&] { ++dismissed; };
  win->overlays->insert(banner, &MobileTopBannerW::placement);
  // The y of 60 is the app bar height of 56 passed to the banner plus a gap of 4; the left margin
  // is 8.
  EXPECT_EQ(banner->geometry().topLeft(), QPoint(8, 60));
  advance(1000ms);
  EXPECT_EQ(dismissed, 0);
  testui::KitWindow::tap(banner);
  // Three things could dismiss the banner: either tap, or its 2000 ms running out, which the next
  // advance goes past at 3000 ms. The callback must still run once.
  testui::KitWindow::tap(banner);
  advance(2000ms);
  EXPECT_EQ(dismissed, 1);
}

TEST_F(GlobalUIAlertTest, MarkupInAnAlertShowsLiterally) {
  GlobalUIAlert::registerPageContext(win->pushPage());
  const QString markup = QStringLiteral("<b>x</b><img src=file:///etc/passwd>");
  GlobalUIAlert::showError(markup);
  // 400 ms is 50 ms past the arrival, so the picture is taken with the overlay fully in place.
  advance(400ms);
  EXPECT_EQ(shownMessage(), markup);
  // The check above sees only the stored message; the saved picture shows how the markup was
  // painted.
  testui::writeGrab(win->window, QStringLiteral("alert_overlay"));
}

}  // namespace
}  // namespace tzm
