// The app's clock and timers on a test's VirtualTime, installed in UiRuntime while this lives.
//
//   VirtualTime time;
//   VirtualUiRuntime runtime(time);   // UiRuntime::clock() and timers() now follow `time`
#pragma once

#include <memory>

#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "testing/ui/virtual_time.h"

namespace tzm::testui {

class VirtualUiRuntime final : public UiClock, public UiTimers {
 public:
  explicit VirtualUiRuntime(VirtualTime& time);
  ~VirtualUiRuntime() override;
  VirtualUiRuntime(const VirtualUiRuntime&) = delete;
  VirtualUiRuntime& operator=(const VirtualUiRuntime&) = delete;

  VirtualTime& time() const { return _time; }

  qint64 nowMs() const override { return _time.nowMs(); }
  UiTimerPtr start(std::chrono::milliseconds interval, Repeat repeat,
                   std::function<void()> tick) override;
  void singleShot(std::chrono::milliseconds delay, QObject* context,
                  std::function<void()> work) override;

 private:
  VirtualTime& _time;
  // Timer handles that outlive this runtime find it gone through this.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tzm::testui
