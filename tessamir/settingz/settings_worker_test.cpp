// The settings screens with the real worker on a temp data directory: the default sort and the
// alert style survive a restart, a saved chat profile comes back from the stores, and a reset
// ends the program with 0 after the worker, leaves no box file, and the next start is a first run.
#include <QComboBox>
#include <QDirIterator>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/settingz/settings_page.h"
#include "tessamir_core/data/chat_profile_data.h"
#include "testing/ui/proc_main_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Runs the app state against a real worker process, with data, keys and preferences in one temp
// directory. A test restarts the app by calling stopApp and then startApp on that same directory.
// Two clocks are in play: time.advance moves the interface's virtual time, while waitReal waits
// for the worker, which runs in real time.
class SettingsWorkerTest : public ProcMainTestBase {
 protected:
  // Also covers a test that stopped halfway: the worker is taken out of the state, closed and
  // waited for, up to 30 s, and only then is the state destroyed. After stopApp there is no state
  // left and that part is skipped.
  ~SettingsWorkerTest() override {
    if (AppState::exists()) {
      if (auto bridge = std::dynamic_pointer_cast<ProcMain>(AppState::instance().proc)) {
        proc = bridge;
      }
      AppState::instance().proc.reset();
    }
    if (proc) {
      auto closed = start(proc->close());
      waitReal([&] { return closed->done; }, 30000);
      proc.reset();
    }
    AppState::destroy();
  }

  QString dataDir() const { return tmp.filePath(QStringLiteral("data")); }
  ProcMainOptions options() {
    ProcMainOptions o;
    o.program = QStringLiteral(TZM_WORKER_PROGRAM);
    // The keys lie beside the data in the temp directory, so a restart within a test finds both
    // again.
    o.testKeyFolder = tmp.filePath(QStringLiteral("keys"));
    o.ui = ui;
    o.onRecord = recorder();
    return o;
  }
  // A fresh app state on the data directory, started with the real worker.
  AppState& startApp() {
    if (AppState::exists()) AppState::destroy();
    // The options are copied into the bridge factory when the state is created. The quit callback
    // only records its code, so the test process goes on.
    AppState& state = AppState::create(
        {.createBridge =
             [o = options()](QString dir) -> QCoro::Task<std::shared_ptr<WorkerBridge>> {
           co_return co_await ProcMain::create(std::move(dir), o);
         },
         .packageInfo = {},
         .documentsFolder = {},
         .preferencesFile = tmp.filePath(QStringLiteral("config/preferences.ini")),
         .quit = [this](int code) { quitCodes.append(code); }});
    // Has to be in place before init runs, which is what starts the worker on the directory.
    state.args.insert(QStringLiteral("dataDir"), dataDir());
    // seenCount then counts replies since this start only.
    seen.clear();
    const auto bgDone = [] {
      return Zlog::logList().filter(QStringLiteral("[AST] initBG done")).size();
    };
    // The log may still hold the line of an earlier start, so the wait is for one more than now:
    // with 1 at hand it ends at 2.
    const qsizetype before = bgDone();
    const Ended<bool> init = run(state.init());
    EXPECT_TRUE(init.value);
    EXPECT_FALSE(state.fatalError) << state.fatalError.value_or(QString()).toStdString();
    // The state's background start-up ends before the test may drop the state.
    time.advance(0ms);
    EXPECT_TRUE(waitReal([&] { return bgDone() > before; }, 30000));
    return state;
  }
  void stopApp() {
    // The local copy keeps the bridge alive while the state lets go of it. The close is waited for
    // because the next start uses the same directory.
    auto bridge = AppState::instance().proc;
    AppState::instance().proc.reset();
    if (bridge) EXPECT_TRUE(run(bridge->close()).value);
    AppState::destroy();
  }
  QStringList boxFiles() const {
    QStringList files;
    QDirIterator it(dataDir(), {QStringLiteral("*.stowbin"), QStringLiteral("*.stowbinc")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    return files;
  }
  static void choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
  }

  QList<int> quitCodes;
};

TEST_F(SettingsWorkerTest, TheSortAndTheAlertStyleSurviveARestartAndAProfileComesBack) {
  AppState* state = &startApp();
  {
    // The page holds a plain pointer to the state's notifier, so the block ends its life before
    // stopApp destroys the state.
    SettingsPage page(state->appNotifier.get());
    choose(page.alertDropdown(), 1);
    // The alert style changes at once and would not show that it was stored, so the worker's reply
    // is awaited. The sort below is applied only after its reply, so there the state itself is the
    // sign.
    ASSERT_TRUE(
        waitReal([&] { return seenCount(QStringLiteral("StoreUserSettingsResult")) == 1; }));
    choose(page.sortDropdown(), 6);
    ASSERT_TRUE(waitReal([&] { return state->sortOption == SortOption::alphabetical; }));
  }
  ChatProfileData profile = ChatProfileData::blank();
  profile.id = QStringLiteral("user_42");
  profile.name = QStringLiteral("Night shift");
  EXPECT_TRUE(run(state->proc->saveChatProfile(profile)).value.value_or(false));
  stopApp();

  // stopApp destroyed the old state, so the pointer must be renewed before it is used.
  state = &startApp();
  EXPECT_EQ(state->settingsState.userSettings.defaultSortOrder, 6);
  EXPECT_EQ(state->settingsState.userSettings.alertAnimation, 1);
  SettingsPage page(state->appNotifier.get());
  EXPECT_EQ(page.sortDropdown()->currentText(), QStringLiteral("A - Z"));
  EXPECT_EQ(page.alertDropdown()->currentText(), QStringLiteral("Vertical Flip"));
  const Ended<QList<ChatProfileData>> user = run(state->proc->getUserChatProfiles());
  ASSERT_TRUE(user.value);
  ASSERT_EQ(user.value->size(), 1);
  EXPECT_EQ(user.value->first().name, QStringLiteral("Night shift"));
}

TEST_F(SettingsWorkerTest, AResetEndsWorkerAndProgramAndTheNextStartIsAFirstRun) {
  AppState* state = &startApp();
  EXPECT_TRUE(state->settingsState.isFirstRun);
  // What the first run's end stores.
  state->proc->storeAppSettings(QVariantMap{{QStringLiteral("isFirstRun"), false}});
  stopApp();
  state = &startApp();
  ASSERT_FALSE(state->settingsState.isFirstRun);
  // Without files at this point, finding none after the reset would prove nothing.
  ASSERT_FALSE(boxFiles().isEmpty());
  auto bridge = std::dynamic_pointer_cast<ProcMain>(state->proc);
  ASSERT_TRUE(bridge);
  const qint64 pid = bridge->workerProcessId();

  // Started without waiting, because the reset pauses for 5 s of virtual time after the worker's
  // reply. The quit list must be empty before that time is advanced and hold a single 0 after it.
  auto reset = start(AppActionsUI::resetApp());
  ASSERT_TRUE(waitReal([&] { return seenCount(QStringLiteral("ResetAppResult")) == 1; }));
  EXPECT_TRUE(quitCodes.isEmpty());
  time.advance(5s);
  ASSERT_TRUE(waitReal([&] { return reset->done; }));
  EXPECT_EQ(quitCodes, QList<int>{0});
  EXPECT_TRUE(processGone(pid)) << "no worker left";
  EXPECT_EQ(boxFiles(), QStringList());
  bridge.reset();
  state->proc.reset();
  AppState::destroy();

  state = &startApp();
  EXPECT_TRUE(state->settingsState.isFirstRun);
}

}  // namespace
}  // namespace tzm
