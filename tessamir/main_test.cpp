#include "tessamir/main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>

#include "tessamir/pagez/fatal_error_page.h"
#include "testing/ui/app_run_test.h"
#include "testing/ui/kit_window.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using testui::FakeWorkerBridge;

TEST(ParseArgs, DataDirOption) {
  const struct {
    QStringList arguments;
    std::optional<QString> dataDir;
  } cases[] = {
      {{}, std::nullopt},
      {{QStringLiteral("--dataDir=/srv/a")}, QStringLiteral("/srv/a")},
      {{QStringLiteral("--dataDir=C:\\a"), QStringLiteral("--dataDir=C:\\b")},
       QStringLiteral("C:\\b")},
      // Everything after the option's "=": a path may hold "=" itself.
      {{QStringLiteral("--dataDir=C:\\x=y")}, QStringLiteral("C:\\x=y")},
      {{QStringLiteral("--dataDir=/a=b=c")}, QStringLiteral("/a=b=c")},
      // An empty value counts as absent, also after a given one.
      {{QStringLiteral("--dataDir=")}, std::nullopt},
      {{QStringLiteral("--dataDir=/kept"), QStringLiteral("--dataDir=")}, QStringLiteral("/kept")},
      // Another letter case, one hyphen, no "=", a look-alike: ignored.
      {{QStringLiteral("--datadir=/x"), QStringLiteral("-dataDir=/x"), QStringLiteral("--dataDir"),
        QStringLiteral("--dataDirX=/x"), QStringLiteral("x--dataDir=/x")},
       std::nullopt},
      {{QStringLiteral("--other"), QStringLiteral("--dataDir=/d"), QStringLiteral("plain")},
       QStringLiteral("/d")},
  };
  for (const auto& c : cases) {
    QMap<QString, QString> args;
    _parseArgs(c.arguments, args);
    const std::optional<QString> got = args.contains(QStringLiteral("dataDir"))
                                           ? std::optional(args.value(QStringLiteral("dataDir")))
                                           : std::nullopt;
    EXPECT_EQ(got, c.dataDir) << c.arguments.join(' ').toStdString();
    EXPECT_LE(args.size(), 1);
  }
}

// Only a port goes on to the worker.
TEST(ParseArgs, TestShareRelayPort) {
  const struct {
    const char* argument;
    const char* port;  // none: not stored
  } cases[] = {
      {"--test-share-relay=4242", "4242"},
      {"--test-share-relay=0", nullptr},
      {"--test-share-relay=65536", nullptr},
      {"--test-share-relay=12ab", nullptr},
      {"--test-share-relay=", nullptr},
  };
  for (const auto& c : cases) {
    QMap<QString, QString> args;
    _parseArgs({QString::fromLatin1(c.argument)}, args);
    EXPECT_EQ(args.value(QStringLiteral("testShareRelay"), QStringLiteral("none")),
              c.port ? QString::fromLatin1(c.port) : QStringLiteral("none"))
        << c.argument;
  }
}

using StartupTest = AppRunTest;

// Without the option the data directory is the documents folder and "tzm0"; the UI log's first
// line is the one start-up writes once it is open (nothing before it reaches the file).
TEST_F(StartupTest, OpensTheUiLogInTheDefaultDataDirectoryAndShowsTheFirstPage) {
  start();
  ASSERT_TRUE(startsUpTo(QStringLiteral("/chat_responsive")));
  testui::saveGrab(window, QStringLiteral("first_page"));
  const QString dataDir = documents() + QStringLiteral("/tzm0");
  EXPECT_EQ(fake->startedWith, dataDir);
  EXPECT_EQ(AppState::instance().dataDir, dataDir);
  EXPECT_FALSE(AppState::instance().fatalError);
  EXPECT_EQ(AppState::instance().getProcInitSafe(), fake);
  EXPECT_EQ(navigator()->routes().size(), 1);  // the splash page was replaced
  EXPECT_TRUE(firstLine(dataDir + QStringLiteral("/tzm_ui.log"))
                  .endsWith(QStringLiteral("***** Log Device Mode UI ENABLED *****")));
}

// The first working page follows the saved window width: fewer than two chat columns give the
// chat-space list, more give that many empty chat columns and the responsive chat page. A fresh
// install reads 800, two columns.
TEST_F(StartupTest, SavedWindowWidthChoosesTheFirstPage) {
  const struct {
    std::optional<double> savedWidth;
    const char* page;
    int columns;  // AppState::chatColumns after the splash
  } cases[] = {
      {747, "/ChannelListPage", 0},
      {748, "/chat_responsive", 2},
      {std::nullopt, "/chat_responsive", 2},
      {1500, "/chat_responsive", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page + QString::number(c.savedWidth.value_or(-1)).toStdString());
    run.reset();
    delete window.data();
    window = new QMainWindow();
    fake = std::make_shared<FakeWorkerBridge>();
    QFile::remove(preferencesFile());
    markChangeLogSeen();
    if (c.savedWidth) {
      AppInitPrefs saved;
      saved.init(preferencesFile());
      saved.setWindowSize(*c.savedWidth, 600);
    }
    start();
    // The window as the saved size would make it, so the first page keeps its layout.
    window->resize(static_cast<int>(c.savedWidth.value_or(800)), 600);
    ASSERT_TRUE(startsUpTo(QString::fromLatin1(c.page)));
    EXPECT_EQ(navigator()->routes().size(), 1);  // the splash page was replaced
    const std::vector<std::shared_ptr<ChatColumnState>>& columns = AppState::instance().chatColumns;
    ASSERT_EQ(static_cast<int>(columns.size()), c.columns);
    for (int i = 0; i < c.columns; ++i) {
      EXPECT_EQ(columns[i]->index, i);
      EXPECT_FALSE(columns[i]->channel);
    }
    // The saved size comes back.
    EXPECT_EQ(window->width(), static_cast<int>(c.savedWidth.value_or(800)));
  }
}

TEST_F(StartupTest, DataDirOptionAndStoredSuffixChooseTheDirectory) {
  QDir().mkpath(QFileInfo(preferencesFile()).absolutePath());
  QFile prefs(preferencesFile());
  ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
  prefs.write("[General]\nyourmom=tzm7\n");
  prefs.close();

  const QString chosen = temp.filePath(QStringLiteral("chosen=dir"));
  markChangeLogSeen(chosen + QStringLiteral("/preferences.ini"));
  start({QStringLiteral("--dataDir=") + chosen});
  ASSERT_TRUE(startsUpTo(QStringLiteral("/chat_responsive")));
  EXPECT_EQ(fake->startedWith, chosen);
  EXPECT_TRUE(QFile::exists(chosen + QStringLiteral("/tzm_ui.log")));
  EXPECT_FALSE(QFile::exists(documents() + QStringLiteral("/tzm7")));
}

TEST_F(StartupTest, StoredSuffixNamesTheDefaultDirectory) {
  QDir().mkpath(QFileInfo(preferencesFile()).absolutePath());
  QFile prefs(preferencesFile());
  ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
  prefs.write("[General]\nyourmom=tzm7\n");
  prefs.close();
  start();
  ASSERT_TRUE(startsUpTo(QStringLiteral("/chat_responsive")));
  EXPECT_EQ(fake->startedWith, documents() + QStringLiteral("/tzm7"));
}

// However the worker fails during start-up, the fatal error page names the data directory and
// the error; closing the window then leaves the worker alone.
TEST_F(StartupTest, WorkerFailureShowsTheFatalErrorPage) {
  const struct {
    FakeWorkerBridge::Startup startup;
    bool failStart;
    const char* error;
  } cases[] = {
      {FakeWorkerBridge::Startup::exit, false,
       "Background isolate exited unexpectedly during startup"},
      {FakeWorkerBridge::Startup::crash, false, "Background isolate crashed: Segmentation fault"},
      {FakeWorkerBridge::Startup::miscError, false,
       "[PBGi] Unhandled isolate error: stores locked"},
      {FakeWorkerBridge::Startup::answer, true, "the worker did not start"},
  };
  const QString dataDir = temp.filePath(QStringLiteral("data"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    run.reset();
    delete window.data();
    window = new QMainWindow();
    fake = std::make_shared<FakeWorkerBridge>();
    fake->script.startup = c.startup;
    fake->script.failStart = c.failStart;
    fake->script.startupDelayMs = 300;
    start({QStringLiteral("--dataDir=") + dataDir});
    ASSERT_TRUE(startsUpTo(QStringLiteral("/FatalErrorPage")));
    auto* page = qobject_cast<FatalErrorPage*>(navigator()->currentRoute()->widget());
    ASSERT_TRUE(page);
    time.advance(200ms);  // past the cross-fade
    testui::saveGrab(window, QString::number(c.failStart ? 9 : static_cast<int>(c.startup)));
    EXPECT_EQ(page->errorText(), QStringLiteral("Data directory: ") + dataDir +
                                     QStringLiteral("\n\nError: ") + QString::fromUtf8(c.error) +
                                     QStringLiteral("\n\n"));
    EXPECT_EQ(AppState::instance().getProcInitSafe(), nullptr);
    EXPECT_TRUE(AppState::instance().isAppInitialized);

    window->close();
    time.advance(0ms);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(fake->closeCalls, 0);
  }
}

// The fatal page's "Copy" takes exactly the text shown; "Close App" closes the worker once and
// only then ends the process with 0.
TEST_F(StartupTest, FatalPageCopiesItsTextAndClosesTheWorkerBeforeExit) {
  QList<int> quitCodes;
  AppOptions o = options();
  o.state.quit = [&quitCodes](int code) { quitCodes.append(code); };
  fake->script.startup = FakeWorkerBridge::Startup::miscError;
  fake->script.closeDelayMs = 300;
  start({}, std::move(o));
  ASSERT_TRUE(startsUpTo(QStringLiteral("/FatalErrorPage")));
  time.advance(200ms);
  auto* page = qobject_cast<FatalErrorPage*>(navigator()->currentRoute()->widget());
  ASSERT_TRUE(page);
  testui::KitWindow::tap(page->copyButton());
  EXPECT_EQ(QApplication::clipboard()->text(), *AppState::instance().fatalError);
  EXPECT_EQ(QApplication::clipboard()->text(), page->errorText());
  const int closesBefore = fake->closeCalls;
  testui::KitWindow::tap(page->closeButton());
  time.advance(100ms);
  EXPECT_EQ(fake->closeCalls, closesBefore + 1);
  EXPECT_TRUE(quitCodes.isEmpty());
  time.advance(500ms);
  EXPECT_EQ(quitCodes, QList<int>{0});
  EXPECT_EQ(fake->closeCalls, closesBefore + 1);
}

TEST_F(StartupTest, ErrorBeforeTheDataDirectoryIsKnownNamesItUnknown) {
  AppOptions o = options();
  o.state.documentsFolder = [] { return std::optional<QString>(); };
  start({}, std::move(o));
  ASSERT_TRUE(startsUpTo(QStringLiteral("/FatalErrorPage")));
  EXPECT_TRUE(AppState::instance().fatalError->startsWith(
      QStringLiteral("Data directory: (unknown)\n\nError: ")));
  EXPECT_EQ(fake->starts, 0);
}

// The UI log cannot be made (the data directory's path runs through a file): fatal.
TEST_F(StartupTest, UnusableDataDirectoryIsFatal) {
  QFile blocker(temp.filePath(QStringLiteral("file")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  const QString dataDir = temp.filePath(QStringLiteral("file/data"));
  start({QStringLiteral("--dataDir=") + dataDir});
  ASSERT_TRUE(startsUpTo(QStringLiteral("/FatalErrorPage")));
  EXPECT_TRUE(AppState::instance().fatalError->startsWith(QStringLiteral("Data directory: ") +
                                                          dataDir + QStringLiteral("\n\nError: ")));
  EXPECT_EQ(fake->starts, 0);
}

// The splash page goes while start-up still runs: its start-up coroutine finds it gone and
// routes nowhere.
TEST_F(StartupTest, SplashGoneDuringStartupIsLeftAlone) {
  fake->script.startupDelayMs = 500;
  start();
  time.advance(100ms);
  ASSERT_EQ(currentRouteName(), QStringLiteral("/"));
  delete navigator()->currentRoute()->widget();
  time.advance(1s);
  EXPECT_TRUE(AppState::instance().isAppInitialized);
  EXPECT_TRUE(navigator()->routes().isEmpty());
}

TEST_F(StartupTest, InitTwiceOnlyLogs) {
  start();
  ASSERT_TRUE(startsUpTo(QStringLiteral("/chat_responsive")));
  QCoro::waitFor(AppState::instance().init());
  EXPECT_EQ(fake->starts, 1);
  EXPECT_TRUE(
      logged(QStringLiteral("[AST] init() already in progress, or app initialized, returning")));
}

}  // namespace
}  // namespace tzm
