#include "tessamir/app.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QStackedWidget>

#include "platform/ui/window_host.h"
#include "tessamir/channelz/channel_list_page.h"
#include "tessamir/pagez/chat_responsive_page.h"
#include "tessamir/pagez/fatal_error_page.h"
#include "tessamir/pagez/host_pages.h"
#include "tessamir/relayz/relay_list_page.h"
#include "tessamir/settingz/log_viewer_pages.h"
#include "tessamir/settingz/settings_page.h"
#include "tessamir/devtoolz/test_attachment_progress_page.h"
#include "tessamir/ui_utilz/theme_applier.h"
#include "testing/ui/app_run_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

class RecordingThemes final : public ThemeApplier {
 public:
  void apply(const ThemeChoice& choice) override { applied.push_back(choice); }
  std::vector<ThemeChoice> applied;
};

class AppTest : public AppRunTest {
 protected:
  void startUp() {
    start();
    ASSERT_TRUE(startsUpTo(QStringLiteral("/chat_responsive")));
    // The window first shows as the splash leaves; the activation it brings is part of start-up.
    ASSERT_TRUE(time.advanceUntil(
        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
    time.advance(0ms);
  }
};

// The window's first showing waits for the splash video's first frame, or for the splash to
// leave, whichever comes first; it never stays hidden.
TEST_F(AppTest, WindowOptions) {
  start();
  EXPECT_EQ(window->size(), QSize(500, 800));
  EXPECT_EQ(window->minimumSize(), QSize(400, 400));
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Tessamir"));
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->centralWidget(), navigator()->stack()->parentWidget());
  EXPECT_TRUE(run->window()->preventsClose());
  EXPECT_TRUE(AppState::instance().isUIReady);
  ASSERT_TRUE(startsUpTo(QStringLiteral("/chat_responsive")));
  EXPECT_TRUE(window->isVisible());
}

// The close button stores the window's size, closes the worker once (a second click during the
// clean-up starts nothing), then destroys the window.
TEST_F(AppTest, CloseStoresTheSizeClosesTheWorkerOnceAndDestroysTheWindow) {
  fake->script.closeDelayMs = 1000;
  ASSERT_NO_FATAL_FAILURE(startUp());
  window->resize(620, 700);
  window->close();
  time.advance(100ms);
  window->close();
  time.advance(100ms);
  EXPECT_FALSE(window.isNull());  // still cleaning up
  EXPECT_EQ(fake->closeCalls, 1);
  time.advance(1s);
  EXPECT_EQ(fake->closesDone, 1);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(fake->closeCalls, 1);

  AppInitPrefs stored;
  stored.init(preferencesFile());
  EXPECT_EQ(stored.getWindowSize(), QSizeF(620, 700));
  EXPECT_TRUE(
      logged(QStringLiteral("[macOS] onWindowClose -> saving window size & running cleanup")));
  EXPECT_TRUE(logged(QStringLiteral("[AIP] setWindowSize: 620x700")));
}

// A clean-up that fails (here: preferences that cannot be written) still destroys the window.
TEST_F(AppTest, CloseDestroysTheWindowWhenCleanupFails) {
  QFile blocker(temp.filePath(QStringLiteral("blocker")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  AppOptions o = options();
  o.state.preferencesFile = temp.filePath(QStringLiteral("blocker/preferences.ini"));
  start({}, std::move(o));
  ASSERT_TRUE(startsUpTo(QStringLiteral("/chat_responsive")));
  window->close();
  time.advance(0ms);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(fake->closeCalls, 0);
  EXPECT_TRUE(logged(QStringLiteral("[macOS] Cleanup error: \n")));
}

TEST_F(AppTest, LifecycleStates) {
  EXPECT_EQ(lifecycleStateOf(Qt::ApplicationActive), AppLifecycleState::resumed);
  EXPECT_EQ(lifecycleStateOf(Qt::ApplicationInactive), AppLifecycleState::inactive);
  EXPECT_EQ(lifecycleStateOf(Qt::ApplicationHidden), AppLifecycleState::hidden);
  EXPECT_EQ(lifecycleStateOf(Qt::ApplicationSuspended), AppLifecycleState::paused);

  ASSERT_NO_FATAL_FAILURE(startUp());
  // Counted from here: the window's first activation at start-up resumed the app once already.
  const int pauses0 = fake->pauses, resumes0 = fake->resumes, probes0 = fake->resumeProbes;
  const struct {
    AppLifecycleState state;
    int pauses, resumes, probes;
    bool uiReady;
    const char* line;
  } cases[] = {
      {AppLifecycleState::inactive, 1, 0, 0, true, "[WTF] AppLifecycleState.inactive"},
      {AppLifecycleState::paused, 1, 0, 0, false, "[WTF] AppLifecycleState.paused"},
      {AppLifecycleState::resumed, 1, 1, 1, true, "[WTF] AppLifecycleState.resumed"},
      {AppLifecycleState::detached, 1, 1, 1, false, "[WTF] AppLifecycleState.detached"},
      {AppLifecycleState::hidden, 1, 1, 1, false,
       "[WTF] AppLifecycleState: AppLifecycleState.hidden"},
      {AppLifecycleState::resumed, 1, 2, 2, true,
       "[WTF] AppLifecycleState: AppLifecycleState.resumed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.state).toStdString());
    run->app()->didChangeAppLifecycleState(c.state);
    time.advance(0ms);
    EXPECT_EQ(fake->pauses - pauses0, c.pauses);
    EXPECT_EQ(fake->resumes - resumes0, c.resumes);
    EXPECT_EQ(fake->resumeProbes - probes0, c.probes);
    EXPECT_EQ(AppState::instance().isUIReady, c.uiReady);
    EXPECT_TRUE(logged(QString::fromUtf8(c.line)));
  }
}

// Before start-up has finished (or after it failed) the lifecycle leaves the worker alone.
TEST_F(AppTest, LifecycleBeforeStartupLeavesTheWorkerAlone) {
  fake->script.startupDelayMs = 1000;
  start();
  time.advance(100ms);
  run->app()->didChangeAppLifecycleState(AppLifecycleState::inactive);
  run->app()->didChangeAppLifecycleState(AppLifecycleState::resumed);
  EXPECT_EQ(fake->pauses + fake->resumes + fake->resumeProbes, 0);
  EXPECT_TRUE(AppState::instance().isUIReady);
  EXPECT_TRUE(startsUpTo(QStringLiteral("/chat_responsive")));
}

TEST_F(AppTest, ResizingTheWindowNotifiesMetrics) {
  ASSERT_NO_FATAL_FAILURE(startUp());  // the window shows
  QSignalSpy metrics(AppState::instance().metricsNotifier.get(), &ChangeNotifier::changed);
  window->resize(900, 700);
  time.advance(0ms);
  EXPECT_GE(metrics.count(), 1);
}

// Each name of the route table shows its page: the instant ones at once, the others after a
// 200 ms cross-fade. Names outside the table are logged and fail.
TEST_F(AppTest, RouteTable) {
  ASSERT_NO_FATAL_FAILURE(startUp());
  // One column: a page of its own is not switched to the multi-column page.
  window->resize(500, 800);
  time.advance(1s);
  const struct {
    const char* name;
    bool instant;
  } routes[] = {
      {"/TestPage", false},       {"/FatalErrorPage", false}, {"/settings", false},
      {"/RelayListPage", false},  {"/LogViewerPage", false},  {"/EventsViewerPage", false},
      {"/chat_responsive", true}, {"/ChannelListPage", true},
      {"/TestAttachmentProgressPage", false},
  };
  for (const auto& r : routes) {
    const QString name = QString::fromLatin1(r.name);
    SCOPED_TRACE(r.name);
    navigator()->pushNamed(name, QStringLiteral("why it failed"));
    time.advance(0ms);
    QWidget* page = navigator()->currentRoute()->widget();
    ASSERT_TRUE(page);
    EXPECT_EQ(navigator()->stack()->currentWidget(), page);
    EXPECT_EQ(navigator()->isTransitioning(), !r.instant);
    time.advance(199ms);
    EXPECT_EQ(navigator()->isTransitioning(), !r.instant);
    time.advance(1ms);
    EXPECT_FALSE(navigator()->isTransitioning());
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(logged(QStringLiteral("[WTF] onGenerateRoute called with route: ") + name));
    if (auto* fatal = qobject_cast<FatalErrorPage*>(page)) {
      EXPECT_EQ(fatal->errorText(), QStringLiteral("why it failed"));
    } else {
      EXPECT_TRUE(qobject_cast<TestPage*>(page) || qobject_cast<ChannelListPage*>(page) ||
                  qobject_cast<ChatResponsivePage*>(page) || qobject_cast<RelayListPage*>(page) ||
                  qobject_cast<SettingsPage*>(page) || qobject_cast<LogLinesPage*>(page) ||
                  qobject_cast<TestAttachmentProgressPage*>(page));
    }
  }

  const int before = navigator()->routes().size();
  EXPECT_THROW(navigator()->pushNamed(QStringLiteral("/chatpage")), UnknownRouteError);
  EXPECT_EQ(navigator()->routes().size(), before);
  EXPECT_TRUE(
      logged(QStringLiteral("[WTF] onGenerateRoute DEFAULT case triggered! route: /chatpage")));
}

// The theme choice reaches the applying point at start and at once on every change.
TEST_F(AppTest, ThemeChangesApplyAtOnce) {
  RecordingThemes recording;
  themes = &recording;
  start();
  ASSERT_EQ(recording.applied.size(), 1u);
  EXPECT_EQ(recording.applied.back(), ThemeChoice{});
  ASSERT_TRUE(startsUpTo(QStringLiteral("/chat_responsive")));
  const std::size_t afterInit = recording.applied.size();  // the preferences were loaded
  AppState::instance().appNotifier->updateTheme(ThemeOptions::hacker);
  ASSERT_EQ(recording.applied.size(), afterInit + 1);
  EXPECT_EQ(recording.applied.back(), (ThemeChoice{ThemeOptions::hacker, ThemeMode::dark, true}));
  AppState::instance().appNotifier->updateThemeMode(ThemeMode::light);
  EXPECT_EQ(recording.applied.back().mode, ThemeMode::light);
}

TEST_F(AppTest, DisposeClosesTheWorkerAndTheLogOnce) {
  ASSERT_NO_FATAL_FAILURE(startUp());
  const QString log = AppState::instance().dataDir + QStringLiteral("/tzm_ui.log");
  QCoro::waitFor(run->app()->dispose());
  QCoro::waitFor(run->app()->dispose());
  EXPECT_EQ(fake->closeCalls, 1);
  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("[WTF] AppLifecycleState.dispose()"));  // flushed
}

}  // namespace
}  // namespace tzm
