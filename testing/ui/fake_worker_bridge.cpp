#include "testing/ui/fake_worker_bridge.h"

#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir_core/data/myself_data.h"
#include "tessamir_core/data/user_settings_data.h"

namespace tzm::testui {

IsoInitResult FakeWorkerBridge::blankInitResult() {
  return IsoInitResult::fromObjects({}, false, false, MyselfData::blank(),
                                    UserSettingsData::blank());
}

MiscError FakeWorkerBridge::unhandledError(const QString& error) {
  return MiscError::unhandled(error);
}

WorkerBridgeFactory FakeWorkerBridge::factory() {
  // Not a coroutine lambda: its captures would be gone while the start is suspended.
  return [self = shared_from_this()](QString dataDir) { return start(self, std::move(dataDir)); };
}

QCoro::Task<std::shared_ptr<WorkerBridge>> FakeWorkerBridge::start(
    std::shared_ptr<FakeWorkerBridge> self, QString dataDir) {
  ++self->starts;
  self->startedWith = dataDir;
  if (self->script.failStart) throw WorkerBridgeError(QStringLiteral("the worker did not start"));
  co_return self;
}

QCoro::Task<IsoInitResult> FakeWorkerBridge::getIsoInitResult() {
  std::shared_ptr<FakeWorkerBridge> keep = shared_from_this();
  if (script.startupDelayMs > 0) co_await uiDelay(std::chrono::milliseconds(script.startupDelayMs));
  switch (script.startup) {
    case Startup::answer:
      co_return script.initResult;
    case Startup::exit:
      throw WorkerBridgeError(
          QStringLiteral("Background isolate exited unexpectedly during startup"));
    case Startup::crash:
      throw WorkerBridgeError(QStringLiteral("Background isolate crashed: ") + script.crashError);
    case Startup::miscError:
      throw WorkerBridgeError(script.miscError.error);
  }
  co_return script.initResult;
}

QCoro::Task<> FakeWorkerBridge::close() {
  std::shared_ptr<FakeWorkerBridge> keep = shared_from_this();
  ++closeCalls;
  if (script.closeDelayMs > 0) co_await uiDelay(std::chrono::milliseconds(script.closeDelayMs));
  ++closesDone;
}

QCoro::Task<> FakeWorkerBridge::appResumeDesktop() {
  ++resumeProbes;
  co_return;
}

}  // namespace tzm::testui
