// The bridge with the real worker: the program started with its internal argument on a temp
// data directory, its data key in a test key folder. Start-up through AppState::init, a frozen
// and a killed worker replaced on the same stores, and a clean reopen after close.
#include <signal.h>

#include <QRegularExpression>

#include "tessamir/bloc/app_state.h"
#include "testing/ui/proc_main_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// AppState's own answer, as the app binds it, with the pushes recorded.
class AppStateUi : public RecordingUi {
 public:
  bool isAppInitialized() const override { return ProcMainUi::isAppInitialized(); }
};

class ProcMainWorkerTest : public ProcMainTestBase {
 protected:
  ~ProcMainWorkerTest() override {
    if (AppState::exists()) {
      if (proc) {
        auto closed = start(proc->close());
        for (int i = 0; i < 10 && !closed->done; ++i) {
          waitReal([&] { return closed->done; }, 5000);
          if (!closed->done) time.advance(16s);
        }
        proc.reset();
      }
      AppState::destroy();
    }
  }

  QString dataDir() const { return tmp.filePath(QStringLiteral("data")); }
  ProcMainOptions options() {
    ProcMainOptions o;
    o.program = QStringLiteral(TZM_WORKER_PROGRAM);
    o.testKeyFolder = tmp.filePath(QStringLiteral("keys"));
    o.ui = ui;
    o.onRecord = recorder();
    return o;
  }
  // A replaced worker has opened the stores again once it sends KnockKnockResult id 0.
  bool replacedAndReady(int readySignals) {
    return waitReal([&] {
      return proc->isConnected() &&
             seenCount(QStringLiteral("KnockKnockResult"), 0) == readySignals;
    });
  }
};

TEST_F(ProcMainWorkerTest, StartsThroughAppStateReplacesFrozenAndKilledWorkersAndReopens) {
  ui = std::make_shared<AppStateUi>();
  AppState& state = AppState::create(
      {.createBridge = [o = options()](QString dir) -> QCoro::Task<std::shared_ptr<WorkerBridge>> {
         co_return co_await ProcMain::create(std::move(dir), o);
       },
       .packageInfo = {},
       .documentsFolder = {},
       .preferencesFile = tmp.filePath(QStringLiteral("config/preferences.ini"))});
  state.args.insert(QStringLiteral("dataDir"), dataDir());
  const Ended<bool> init = run(state.init());
  ASSERT_TRUE(init.value);
  ASSERT_FALSE(state.fatalError) << state.fatalError->toStdString();
  ASSERT_TRUE(state.isAppInitialized);
  proc = std::dynamic_pointer_cast<ProcMain>(state.proc);
  ASSERT_TRUE(proc);
  ASSERT_TRUE(waitReal([&] { return ui->calls.contains("procIsoRelayState"); }));
  const QStringList startup = seen.filter(QRegularExpression("^Iso"));
  EXPECT_EQ(startup.mid(0, 3),
            QStringList({"IsoPortReady#0", "IsoInitResult#0", "IsoRelayState#0"}));

  // Frozen: the probe goes unanswered, the worker is killed after the grace and replaced.
  const qint64 frozen = proc->workerProcessId();
  ASSERT_EQ(::kill(frozen, SIGSTOP), 0);
  time.advance(15s);
  time.advance(3s);
  EXPECT_EQ(ui->alerts, QStringList({"Background service unresponsive, restarting..."}));
  time.advance(3s);
  ASSERT_TRUE(replacedAndReady(1));
  EXPECT_TRUE(processGone(frozen));

  // Killed: seen as an exit at once, replaced at the next tick.
  const qint64 killed = proc->workerProcessId();
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  ASSERT_TRUE(waitReal([&] { return !proc->isConnected(); }));
  EXPECT_TRUE(logged(QStringLiteral(
      "[MAIN] Background isolate ERROR: the worker process was killed by signal 9")));
  time.advance(15s);
  ASSERT_TRUE(replacedAndReady(2));
  EXPECT_EQ(ui->alerts.size(), 2);

  // Closed: the stores are let go, and a new worker opens them cleanly.
  const qint64 closedPid = proc->workerProcessId();
  const Ended<bool> closed = run(proc->close());
  ASSERT_TRUE(closed.value);
  EXPECT_TRUE(logged(QStringLiteral("[MAIN] Background service closed successfully")));
  EXPECT_TRUE(processGone(closedPid));
  proc.reset();
  state.proc.reset();

  seen.clear();
  const auto reopened = run(ProcMain::create(dataDir(), options()));
  ASSERT_TRUE(reopened.value) << reopened.error.toStdString();
  proc = *reopened.value;
  const Ended<IsoInitResult> again = run(proc->getIsoInitResult());
  ASSERT_TRUE(again.value) << again.error.toStdString();
  // The same stores: the same identity.
  ASSERT_TRUE(state.myself && state.myself->user);
  EXPECT_EQ(again.value->myselfData().user->uuid, state.myself->user->uuid);
}

}  // namespace
}  // namespace tzm
