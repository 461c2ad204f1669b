// The UI context's way to the background worker, as the app shell uses it: start it, wait for its
// first reply, follow the window's focus, close it. The bridge (ProcMain) implements it; tests
// script a fake (testing/ui/fake_worker_bridge.h).
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

#include "tessamir_core/iso_records/iso_startup_records.h"

namespace tzm {

// How a bridge call fails; the text is what the person sees on the fatal error page.
class WorkerBridgeError : public std::runtime_error {
 public:
  explicit WorkerBridgeError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

class WorkerBridge {
 public:
  virtual ~WorkerBridge() = default;

  // The worker's first reply after a fresh start. Fails with WorkerBridgeError when the worker
  // exits ("Background isolate exited unexpectedly during startup"), reports an error
  // ("Background isolate crashed: " and the error) or answers with a MiscError (its text) first.
  virtual QCoro::Task<IsoInitResult> getIsoInitResult() = 0;
  // Sends the close command, waits at most 15 s for its answer and ends the worker.
  virtual QCoro::Task<> close() = 0;
  // The liveness check stops while the application is inactive and restarts on resume.
  virtual void pauseHealthCheck() = 0;
  virtual void resumeHealthCheck() = 0;
  // One immediate probe on resume; a silent worker is replaced.
  virtual QCoro::Task<> appResumeDesktop() = 0;
  // Asks the worker to delete its temporary attachment files; no answer.
  virtual void cleanupTempAttachments() = 0;
};

// Starts a worker on a data directory and gives its bridge once the worker's port is known
// (ProcMain::create). Fails when the worker cannot be started.
using WorkerBridgeFactory =
    std::function<QCoro::Task<std::shared_ptr<WorkerBridge>>(QString dataDir)>;

}  // namespace tzm
