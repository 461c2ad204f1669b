/*
 * Runs UI timers and single shots on a VirtualTime. For a timer, start() fills a shared
 * TimerState, arm() schedules a closure that refers to it weakly, and the returned handle keeps it
 * alive, so dropping the handle ends the timer. The runtime registers itself with UiRuntime on
 * construction and clears that on destruction.
 */
#include "testing/ui/virtual_ui_runtime.h"

#include <QPointer>

#include "tessamir/ui_utilz/ui_runtime.h"

namespace tzm::testui {

namespace {

struct TimerState {
  VirtualTime* time = nullptr;
  // Expires with the runtime; cancel() then leaves `time` alone, as the clock may be gone too.
  std::weak_ptr<bool> runtimeAlive;
  VirtualTime::TimerId id = 0;
  qint64 intervalMs = 0;
  bool periodic = false;
  bool active = true;
  std::function<void()> tick;
};

void arm(const std::shared_ptr<TimerState>& state) {
  state->id = state->time->schedule(state->intervalMs, [weak = std::weak_ptr<TimerState>(state)] {
    std::shared_ptr<TimerState> s = weak.lock();
    if (!s || !s->active) return;
    if (s->periodic) {
      // Arming again before the tick gives cancel() the id of the next firing, so a tick can stop
      // its own timer. An interval of 50 fires at 50, 100 and 150.
      arm(s);
    } else {
      s->active = false;
    }
    // The tick may cancel or destroy its own handle: it runs from a copy.
    std::function<void()> tick = s->tick;
    tick();
  });
}

class VirtualUiTimer final : public UiTimer {
 public:
  explicit VirtualUiTimer(std::shared_ptr<TimerState> state) : _state(std::move(state)) {}
  ~VirtualUiTimer() override { cancel(); }

  void cancel() override {
    if (!_state->active) return;
    _state->active = false;
    if (!_state->runtimeAlive.expired()) _state->time->cancel(_state->id);
  }
  bool isActive() const override { return _state->active; }

 private:
  std::shared_ptr<TimerState> _state;
};

}  // namespace

VirtualUiRuntime::VirtualUiRuntime(VirtualTime& time) : _time(time) {
  UiRuntime::install(this, this);
}

VirtualUiRuntime::~VirtualUiRuntime() {
  UiRuntime::install(nullptr, nullptr);
}

UiTimerPtr VirtualUiRuntime::start(std::chrono::milliseconds interval, Repeat repeat,
                                   std::function<void()> tick) {
  auto state = std::make_shared<TimerState>();
  state->time = &_time;
  state->runtimeAlive = _alive;
  state->intervalMs = interval.count();
  state->periodic = repeat == periodic;
  state->tick = std::move(tick);
  arm(state);
  return std::make_unique<VirtualUiTimer>(std::move(state));
}

void VirtualUiRuntime::singleShot(std::chrono::milliseconds delay, QObject* context,
                                  std::function<void()> work) {
  _time.schedule(delay.count(), [guard = QPointer<QObject>(context), work = std::move(work)] {
    // Work is dropped if `context` was destroyed before the delay passed, or was null to begin
    // with.
    if (guard) work();
  });
}

}  // namespace tzm::testui
