// The bridge the program uses until the worker bridge is built: it starts no worker and answers
// start-up with an empty IsoInitResult (no channels, a blank identity and settings).
#pragma once

#include "tessamir/proc/worker_bridge.h"

namespace tzm {

class StandInBridge final : public WorkerBridge {
 public:
  static QCoro::Task<std::shared_ptr<WorkerBridge>> create(QString dataDir);

  QCoro::Task<IsoInitResult> getIsoInitResult() override;
  QCoro::Task<> close() override;
  void pauseHealthCheck() override {}
  void resumeHealthCheck() override {}
  QCoro::Task<> appResumeDesktop() override;
  void cleanupTempAttachments() override {}
};

}  // namespace tzm
