/*
 * Lets start-up run without a worker: create logs the directory and leaves it untouched, and no
 * task here awaits anything, so each finishes at once.
 */
#include "tessamir/proc/stand_in_bridge.h"

#include "tessamir_core/data/records/myself_data.h"
#include "tessamir_core/data/records/user_settings_data.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

QCoro::Task<std::shared_ptr<WorkerBridge>> StandInBridge::create(QString dataDir) {
  Zlog::log()->warning(
      QStringLiteral("[MAIN] No background worker in this build; data directory ") + dataDir +
      QStringLiteral(" stays unopened"));
  co_return std::make_shared<StandInBridge>();
}

QCoro::Task<IsoInitResult> StandInBridge::getIsoInitResult() {
  co_return IsoInitResult::fromObjects({}, false, false, MyselfData::blank(),
                                       UserSettingsData::blank());
}

QCoro::Task<> StandInBridge::close() {
  // With no worker to end, there is no close command to send and no 15 s wait.
  co_return;
}

QCoro::Task<> StandInBridge::appResumeDesktop() {
  co_return;
}

}  // namespace tzm
