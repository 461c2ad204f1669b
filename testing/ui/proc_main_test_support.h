// What the bridge's tests share: virtual time for the bridge's timers, real child processes (the
// scripted fake worker or the real one), a recording of what the bridge hands the UI, and the log.
#pragma once

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <signal.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

#include "tessamir/proc/proc_main.h"
#include "tessamir_core/utilz/zlog.h"
#include "testing/ui/virtual_time.h"
#include "testing/ui/virtual_ui_runtime.h"

namespace tzm {

// Records every call of the bridge into the UI context.
class RecordingUi : public ProcMainUi {
 public:
  bool initialized = true;
  QStringList alerts;
  int resets = 0;
  QStringList calls;  // handler names in call order
  QList<IsoSharePkgResult> sharePackages;
  int fcmRefreshes = 0;

  bool isAppInitialized() const override { return initialized; }
  void showError(const QString& text) override { alerts.append(text); }
  void resetUI() override { ++resets; }
  void inMessageProc(qint64, std::shared_ptr<MsgDataUI>) override {
    calls.append("inMessageProc");
  }
  void procNewMsgCount(const UINewMsgCountCmd&) override { calls.append("procNewMsgCount"); }
  void procSentStatus(const UISentStatusCmd&) override { calls.append("procSentStatus"); }
  void procTotalMsgCount(const UITotalMsgCountCmd&) override { calls.append("procTotalMsgCount"); }
  void procRelaySyncStart(const UIRelaySyncStartCmd&) override {
    calls.append("procRelaySyncStart");
  }
  void procRelaySyncDone(const UIRelaySyncDoneCmd&) override { calls.append("procRelaySyncDone"); }
  void procSomebodyAliasUpdate(const UISomebodyAliasUpdateCmd&) override {
    calls.append("procSomebodyAliasUpdate");
  }
  void procUIChannelReaction(const UIChannelReactionCmd&) override {
    calls.append("procUIChannelReaction");
  }
  void procUIAttachmentProgress(const UIAttachmentProgressCmd&) override {
    calls.append("procUIAttachmentProgress");
  }
  void procUIAttachmentReceived(const UIAttachmentReceivedCmd&) override {
    calls.append("procUIAttachmentReceived");
  }
  void procClearChannelMessagesCmd(const UIClearChannelMessagesCmd&) override {
    calls.append("procClearChannelMessagesCmd");
  }
  void procChannelReadOnlyCmd(const UIChannelReadOnlyCmd&) override {
    calls.append("procChannelReadOnlyCmd");
  }
  void procRelayConnectionState(const RelayConnectionStateResult&) override {
    calls.append("procRelayConnectionState");
  }
  void procIsoRelayState(const IsoRelayState&) override { calls.append("procIsoRelayState"); }
  void procIsoSharePkgResult(const IsoSharePkgResult& r) override {
    calls.append("procIsoSharePkgResult");
    sharePackages.append(r);
  }
  bool canForceRefreshFcmToken() override { return true; }
  qint64 getFcmTokenLastRefreshed() override { return 0; }
  QCoro::Task<std::optional<QString>> forceRefreshFcmToken() override {
    ++fcmRefreshes;
    co_return std::nullopt;
  }
};

// A task's outcome once it has ended: its value or its error text.
template <class T>
struct Ended {
  bool done = false;
  std::optional<T> value;
  QString error;
};

class ProcMainTestBase : public ::testing::Test {
 protected:
  // Sanitized child processes on a loaded machine take seconds to start: limits for hangs only.
  static constexpr int kRealLimitMs = 120000;

  ProcMainTestBase() {
    Zlog::clearLogList();
    Zlog::setLog(
        Zlog::logFileConsoleUI(tmp.filePath(QStringLiteral("tzm_ui.log")), {.addToLogList = true}));
  }
  ~ProcMainTestBase() override {
    if (proc) {
      // A silent worker takes the close limit and the end grace in virtual time.
      auto closed = start(proc->close());
      for (int i = 0; i < 20 && !closed->done; ++i) {
        waitReal([&] { return closed->done; }, 300);
        if (!closed->done) time.advance(std::chrono::seconds(16));
      }
      proc.reset();
    }
    // Hosts of ended workers go by deferred deletion.
    QTest::qWait(50);
    testui::VirtualTime::deliverPostedEvents();
    QCoro::waitFor(Zlog::closeFileLogger());
    Zlog::setLog(Zlog::logNormal());
    Zlog::clearLogList();
  }

  // Starts the task now; `ended` fills in when it ends.
  template <class T>
  std::shared_ptr<Ended<T>> start(QCoro::Task<T> task) {
    auto ended = std::make_shared<Ended<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<Ended<T>> out) -> QCoro::Task<> {
      try {
        out->value = co_await std::move(t);
      } catch (const std::exception& e) {
        out->error = QString::fromUtf8(e.what());
      }
      out->done = true;
    }(std::move(task), ended);
    return ended;
  }
  std::shared_ptr<Ended<bool>> start(QCoro::Task<> task) {
    return start([](QCoro::Task<> t) -> QCoro::Task<bool> {
      co_await std::move(t);
      co_return true;
    }(std::move(task)));
  }
  // Real events (the children's pipes) until `done`, virtual time standing still.
  static bool waitReal(const std::function<bool()>& done, int limitMs = kRealLimitMs) {
    return QTest::qWaitFor(done, limitMs);
  }
  // Runs the task to its end on real events.
  template <class T>
  Ended<T> run(QCoro::Task<T> task) {
    auto ended = start(std::move(task));
    waitReal([&] { return ended->done; });
    return *ended;
  }
  Ended<bool> run(QCoro::Task<> task) {
    auto ended = start(std::move(task));
    waitReal([&] { return ended->done; });
    return *ended;
  }

  static bool logged(const QString& text) {
    return Zlog::logList().join(QLatin1Char('\n')).contains(text);
  }
  static bool processGone(qint64 pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

  // The records of the current worker as they arrive, by type and id.
  QStringList seen;
  int seenCount(const QString& type, std::optional<qint64> id = {}) const {
    int n = 0;
    for (const QString& s : seen) {
      if (s.section(QLatin1Char('#'), 0, 0) == type &&
          (!id || s.section(QLatin1Char('#'), 1) == QString::number(*id))) {
        ++n;
      }
    }
    return n;
  }
  std::function<void(const IsoEnvelope&)> recorder() {
    return [this](const IsoEnvelope& r) {
      seen.append(r.type + QLatin1Char('#') + QString::number(r.id));
    };
  }

  QTemporaryDir tmp;
  testui::VirtualTime time;
  testui::VirtualUiRuntime runtime{time};
  std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>();
  std::shared_ptr<ProcMain> proc;
};

}  // namespace tzm
