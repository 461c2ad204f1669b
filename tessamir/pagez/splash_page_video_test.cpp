// The splash page over a scripted worker, in virtual time: when each completion path runs (video
// and app in either order, the once-a-day rule, a fatal start, a failed load, the 15 s limit),
// what it ran on the way (intro, permission, changelog) and where it ended; the first run as a new
// user sees it and the second start; the window's showing and the note while start-up waits.
#include "tessamir/pagez/splash_page_video.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>

#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/dialogs/change_log_dialog.h"
#include "tessamir/dialogs/intro_wizard_dialog.h"
#include "tessamir/notifications/permissions.h"
#include "testing/ui/app_run_test.h"
#include "testing/ui/kit_window.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

constexpr qint64 kHourMs = 3'600'000;
// Marks a case whose video was shown 1 ms before the virtual clock's first midnight.
constexpr qint64 kBeforeMidnight = -1;

class SplashPageTest : public AppRunTest {
 protected:
  SplashPageTest() {
    saved = Permissions::platform();
    Permissions::platform().requestNotifications = [this]() -> QCoro::Task<PermissionStatus> {
      ++permissionAsks;
      co_return PermissionStatus::granted;
    };
  }
  ~SplashPageTest() override { Permissions::platform() = saved; }

  SplashPageVideo* splash() const {
    Route* route = navigator()->currentRoute();
    return route ? qobject_cast<SplashPageVideo*>(route->widget()) : nullptr;
  }
  template <class W>
  W* shownModal() const {
    for (W* w : window->findChildren<W*>()) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }
  // Runs until the start-up has left the splash for a working page (or the fatal page).
  bool leftSplash() {
    return startsUpTo(QStringLiteral("/chat_responsive")) ||
           routesSeen.names.contains(QStringLiteral("/FatalErrorPage"));
  }
  int timesRouted() const {
    int n = 0;
    for (const QString& name : routesSeen.names) {
      if (name == QStringLiteral("/chat_responsive") ||
          name == QStringLiteral("/ChannelListPage") || name == QStringLiteral("/FatalErrorPage")) {
        ++n;
      }
    }
    return n;
  }
  void storeVideoShownAt(qint64 ms) {
    QSettings(preferencesFile(), QSettings::IniFormat)
        .setValue(QStringLiteral("lastSplashVideoTS"), ms);
  }
  void forgetChangeLog() {
    QSettings(preferencesFile(), QSettings::IniFormat)
        .remove(QStringLiteral("lastChangelogVersion"));
  }
  void watchRoutes() {
    time.advance(0ms);
    navigator()->addObserver(&routesSeen);
    routesSeen.watched = true;
  }

  PermissionPlatform saved;
  int permissionAsks = 0;
};

// Each completion path, and what ran on its way. Every start is a first run with the changelog
// due: only the normal path runs the intro, the permission prompt and the changelog.
TEST_F(SplashPageTest, CompletionPaths) {
  const qint64 clockStart = time.nowMs();
  const struct {
    const char* name;
    // When the video was last shown, before the start; none: never stored.
    std::optional<qint64> videoShownAgo;
    qint64 appReadyMs;  // the worker's first answer
    std::optional<qint64> videoReadyAtMs;
    bool fatal;
    bool prefsUnwritable;  // storing the video's time throws
    // Expectations.
    qint64 completesAfterMs;  // at this virtual time or within the next 120 ms
    bool firstRunSteps;
    bool videoTimeStored;
  } cases[] = {
      {"video ready before the app", std::nullopt, 1000, 300, false, false, 1500, true, true},
      {"app ready before the video", std::nullopt, 0, 1200, false, false, 1700, true, true},
      {"video shown 23 h ago", 23 * kHourMs, 300, std::nullopt, false, false, 300, true, false},
      // The clock started at midnight: a millisecond before it was the previous calendar day.
      {"video shown on the previous calendar day", kBeforeMidnight, 300, std::nullopt, false, false,
       300, true, false},
      {"video shown a day ago", 24 * kHourMs, 300, 400, false, false, 900, true, true},
      {"a fatal start", std::nullopt, 300, 400, true, false, 900, false, true},
      {"a failed load, then 2 s", std::nullopt, 300, std::nullopt, false, true, 2300, false, false},
      {"the video never loads", std::nullopt, 300, std::nullopt, false, false, 15000, false, true},
      {"the limit and the video's delay in the same millisecond", std::nullopt, 1000, 14500, false,
       false, 15000, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run.reset();
    delete window.data();
    window = new QMainWindow();
    fake = std::make_shared<testui::FakeWorkerBridge>();
    fake->script.initResult.isFirstRun = true;
    fake->script.startupDelayMs = c.appReadyMs;
    if (c.fatal) fake->script.startup = testui::FakeWorkerBridge::Startup::miscError;
    permissionAsks = 0;
    QFile::remove(preferencesFile());
    qint64 storedBefore = 0;
    if (c.videoShownAgo) {
      storedBefore =
          *c.videoShownAgo == kBeforeMidnight ? clockStart - 1 : time.nowMs() - *c.videoShownAgo;
      storeVideoShownAt(storedBefore);
    }
    AppOptions o = options();
    if (c.prefsUnwritable) {
      // The preferences' folder is a file: reading works, writing throws.
      QFile blocker(temp.filePath(QStringLiteral("blocker")));
      ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
      o.state.preferencesFile = temp.filePath(QStringLiteral("blocker/preferences.ini"));
    }
    const qint64 began = time.elapsedMs();
    start({}, std::move(o));
    watchRoutes();
    QPointer<SplashPageVideo> page = splash();
    ASSERT_TRUE(page);
    bool introSeen = false;
    bool changeLogSeen = false;
    std::optional<qint64> completedAt;
    const qint64 end = began + c.completesAfterMs;
    while (time.elapsedMs() < end + 2500) {
      if (!completedAt && (!page || page->completed())) completedAt = time.elapsedMs();
      if (c.videoReadyAtMs && page && time.elapsedMs() == began + *c.videoReadyAtMs) {
        page->_onVideoSourceLoaded();
      }
      if (auto* intro = shownModal<IntroWizardDialog>()) {
        introSeen = true;
        testui::KitWindow::tap(intro->skipButton());
      }
      if (auto* log = shownModal<ChangeLogDialog>()) {
        changeLogSeen = true;
        testui::KitWindow::tap(log->gotItButton());
      }
      time.advance(1ms);
    }
    ASSERT_TRUE(completedAt);
    EXPECT_GE(*completedAt, end);
    EXPECT_LE(*completedAt, end + 120);
    EXPECT_EQ(timesRouted(), 1);
    EXPECT_TRUE(routesSeen.names.contains(
        QString::fromLatin1(c.fatal ? "/FatalErrorPage" : "/chat_responsive")));
    EXPECT_TRUE(page.isNull());
    EXPECT_EQ(introSeen, c.firstRunSteps);
    EXPECT_EQ(changeLogSeen, c.firstRunSteps);
    EXPECT_EQ(permissionAsks, c.firstRunSteps ? 1 : 0);
    // The first-run flag is cleared only on the way to the intro: a forced start keeps it.
    EXPECT_EQ(fake->requestsNamed(QStringLiteral("storeAppSettings")).size(),
              c.firstRunSteps ? 1 : 0);
    if (c.firstRunSteps) {
      EXPECT_EQ(fake->lastArgs(QStringLiteral("storeAppSettings")).value("settings"),
                QVariantMap({{"isFirstRun", false}}));
    }
    if (!c.prefsUnwritable) {
      AppInitPrefs check;
      check.init(preferencesFile());
      const qint64 stored = check.getLastSplashVideoTS();
      if (c.videoTimeStored) {
        EXPECT_GE(stored, clockStart + began);
        EXPECT_LE(stored, clockStart + end);
      } else {
        EXPECT_EQ(stored, storedBefore);
      }
    }
    if (c.fatal) {
      EXPECT_EQ(navigator()->currentRoute()->arguments().toString(),
                *AppState::instance().fatalError);
    }
    // The window shows whatever the path.
    EXPECT_TRUE(window->isVisible());
  }
}

// A new user's first start: the video, the intro, the permission prompt once, the changelog, then
// the list; the next start goes straight to the list.
TEST_F(SplashPageTest, FirstRunThenSecondStart) {
  QFile::remove(preferencesFile());
  fake->script.initResult.isFirstRun = true;
  {
    AppInitPrefs saved;
    saved.init(preferencesFile());
    saved.setWindowSize(600, 700);
  }
  start();
  watchRoutes();
  time.advance(300ms);
  ASSERT_TRUE(splash());
  EXPECT_FALSE(window->isVisible());  // held for the video's first frame
  splash()->_onVideoSourceLoaded();
  time.advance(0ms);
  EXPECT_TRUE(window->isVisible());
  time.advance(600ms);
  IntroWizardDialog* intro = shownModal<IntroWizardDialog>();
  ASSERT_TRUE(intro);
  EXPECT_EQ(permissionAsks, 0);
  testui::KitWindow::tap(intro->skipButton());
  time.advance(400ms);
  EXPECT_EQ(permissionAsks, 1);
  ChangeLogDialog* log = shownModal<ChangeLogDialog>();
  ASSERT_TRUE(log);
  testui::KitWindow::tap(log->gotItButton());
  ASSERT_TRUE(startsUpTo(QStringLiteral("/ChannelListPage")));
  // The saved size comes back with the first page.
  EXPECT_EQ(window->size(), QSize(600, 700));

  run.reset();
  delete window.data();
  window = new QMainWindow();
  fake = std::make_shared<testui::FakeWorkerBridge>();
  permissionAsks = 0;
  time.advance(1h);
  start();
  watchRoutes();
  ASSERT_TRUE(startsUpTo(QStringLiteral("/ChannelListPage")));
  EXPECT_EQ(shownModal<IntroWizardDialog>(), nullptr);
  EXPECT_EQ(shownModal<ChangeLogDialog>(), nullptr);
  EXPECT_EQ(permissionAsks, 0);
}

// Closing the window while the intro is open ends its dialog inside the window's teardown: the
// splash opens nothing more and routes nowhere.
TEST_F(SplashPageTest, WindowClosedDuringTheIntro) {
  fake->script.initResult.isFirstRun = true;
  forgetChangeLog();
  start();
  time.advance(300ms);
  ASSERT_TRUE(splash());
  splash()->_onVideoSourceLoaded();
  time.advance(900ms);
  ASSERT_TRUE(shownModal<IntroWizardDialog>());
  window->close();
  time.advance(1s);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(fake->closeCalls, 1);
  EXPECT_EQ(permissionAsks, 0);
}

// While the worker is slow the splash shows after 2 s with one line saying what it waits for, and
// follows start-up's progress; the window never stays hidden.
TEST_F(SplashPageTest, SlowStartShowsWhatItWaitsFor) {
  fake->script.startupDelayMs = 8000;
  start();
  time.advance(1900ms);
  ASSERT_TRUE(splash());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(splash()->waitNote(), QString());
  time.advance(200ms);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(splash()->waitNote(),
            QStringLiteral(
                "Waiting for the system keyring and the background worker to open your data…"));
  ASSERT_TRUE(startsUpTo(QStringLiteral("/chat_responsive")));
}

TEST_F(SplashPageTest, DoubleClickOpensTheAdminPage) {
  fake->script.startupDelayMs = 8000;
  start();
  watchRoutes();
  time.advance(300ms);
  SplashPageVideo* page = splash();
  ASSERT_TRUE(page);
  testui::KitWindow::tap(page);
  time.advance(300ms);
  EXPECT_EQ(currentRouteName(), QStringLiteral("/"));
  const QPoint at = page->rect().center();
  QMouseEvent press(QEvent::MouseButtonPress, at, page->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent twice(QEvent::MouseButtonDblClick, at, page->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QWidget* target = page->childAt(at) ? page->childAt(at) : page;
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &twice);
  time.advance(300ms);
  EXPECT_EQ(currentRouteName(), QStringLiteral("/TestPage"));
  // Start-up ends all the same (nothing is left waiting at the end of the test).
  time.advance(16s);
  EXPECT_TRUE(routesSeen.names.contains(QStringLiteral("/chat_responsive")));
}

// A restart in a wide window: the saved size is back before the columns lay out, so the page
// starts with the columns that width gives, shows the saved chat spaces in them, and leaves the
// stored column list as it was (a column that does not fit stays saved for a wider window).
TEST_F(SplashPageTest, AWideRestartLaysOutForTheSavedWidthAndKeepsTheSavedColumns) {
  const struct {
    int width;
    int columns;
  } cases[] = {{800, 2}, {1200, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    run.reset();
    delete window.data();
    window = new QMainWindow();
    fake = std::make_shared<testui::FakeWorkerBridge>();
    QStringList saved;
    for (qint64 dbid : {1, 2, 3}) {
      const QString uuid = QStringLiteral("saved-uuid-") + QString::number(dbid);
      fake->script.initResult.firstChannel.append(
          ChannelStateUI(dbid, SomebodyStateUI(QStringLiteral("me")),
                         QStringLiteral("chat ") + QString::number(dbid), {}, 1, uuid)
              .toMap());
      saved << Zlog::fingerprint(uuid);
    }
    {
      AppInitPrefs prefs;
      prefs.init(preferencesFile());
      prefs.setWindowSize(c.width, 700);
      prefs.setColumnChannelUuids(saved);
    }
    Zlog::clearLogList();
    start();
    ASSERT_TRUE(startsUpTo(QStringLiteral("/chat_responsive")));
    time.advance(1s);
    EXPECT_EQ(currentRouteName(), QStringLiteral("/chat_responsive"));
    EXPECT_EQ(window->size(), QSize(c.width, 700));
    const auto& columns = AppState::instance().chatColumns;
    ASSERT_EQ(static_cast<int>(columns.size()), c.columns);
    for (int i = 0; i < c.columns; ++i) {
      ASSERT_TRUE(columns[i]->channel);
      EXPECT_EQ(Zlog::fingerprint(columns[i]->channel->uuid), saved[i]);
    }
    EXPECT_EQ(AppInitPrefs::instance().getColumnChannelUuids(), saved);
    // Every layout was made for the saved width.
    const QString line = QStringLiteral("[CRP] Sync columns: ");
    for (const QString& logged : Zlog::logList()) {
      if (!logged.contains(line)) continue;
      EXPECT_TRUE(logged.contains(QStringLiteral("→ ") + QString::number(c.columns)))
          << logged.toStdString();
    }
  }
}

// With "--dataDir=" the preferences live in that directory, so two instances on two data
// directories keep their own window sizes; without it, the platform's file as before.
TEST_F(SplashPageTest, PreferencesLiveInTheDataDirectoryGiven) {
  const QString dataDir = temp.filePath(QStringLiteral("one"));
  QDir().mkpath(dataDir);
  markChangeLogSeen(dataDir + QStringLiteral("/preferences.ini"));
  start({QStringLiteral("--dataDir=") + dataDir});
  ASSERT_TRUE(startsUpTo(QStringLiteral("/chat_responsive")));
  EXPECT_EQ(AppInitPrefs::instance().fileName(), dataDir + QStringLiteral("/preferences.ini"));
  AppInitPrefs::instance().setWindowSize(910, 620);
  AppInitPrefs platform;
  platform.init(preferencesFile());
  EXPECT_EQ(platform.getWindowWidth(), 800);

  run.reset();
  delete window.data();
  window = new QMainWindow();
  fake = std::make_shared<testui::FakeWorkerBridge>();
  start();
  ASSERT_TRUE(startsUpTo(QStringLiteral("/chat_responsive")));
  EXPECT_EQ(AppInitPrefs::instance().fileName(), preferencesFile());
  EXPECT_EQ(AppInitPrefs::instance().getWindowWidth(), 800);
}

}  // namespace
}  // namespace tzm
