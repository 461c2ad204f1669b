// A worker bridge that a test scripts: how start-up ends (the worker's first reply, its exit, its
// crash, a MiscError) and after how many virtual ms, and what it was asked.
//
//   auto fake = std::make_shared<FakeWorkerBridge>();
//   fake->script.startup = FakeWorkerBridge::Startup::exit;
//   options.createBridge = fake->factory();
#pragma once

#include <QString>
#include <memory>

#include "tessamir/proc/worker_bridge.h"

namespace tzm::testui {

class FakeWorkerBridge final : public WorkerBridge,
                               public std::enable_shared_from_this<FakeWorkerBridge> {
 public:
  enum class Startup {
    answer,     // the script's IsoInitResult
    exit,       // the worker's exit notification
    crash,      // the worker's error notification with crashError
    miscError,  // the script's MiscError
  };

  struct Script {
    bool failStart = false;  // the worker cannot be started
    Startup startup = Startup::answer;
    qint64 startupDelayMs = 0;
    IsoInitResult initResult = blankInitResult();
    QString crashError = QStringLiteral("Segmentation fault");
    MiscError miscError = unhandledError(QStringLiteral("stores locked"));
    qint64 closeDelayMs = 0;
  };

  // No channels, a blank identity and blank user settings.
  static IsoInitResult blankInitResult();
  // A MiscError as the worker sends it for an error no handler caught.
  static MiscError unhandledError(const QString& error);

  Script script;

  // What the app asked.
  QString startedWith;
  int starts = 0;
  int closeCalls = 0;
  int closesDone = 0;
  int pauses = 0;
  int resumes = 0;
  int resumeProbes = 0;
  int cleanups = 0;

  // Gives this bridge for the app's start-up.
  WorkerBridgeFactory factory();

  QCoro::Task<IsoInitResult> getIsoInitResult() override;
  QCoro::Task<> close() override;
  void pauseHealthCheck() override { ++pauses; }
  void resumeHealthCheck() override { ++resumes; }
  QCoro::Task<> appResumeDesktop() override;
  void cleanupTempAttachments() override { ++cleanups; }

 private:
  static QCoro::Task<std::shared_ptr<WorkerBridge>> start(std::shared_ptr<FakeWorkerBridge> self,
                                                          QString dataDir);
};

}  // namespace tzm::testui
