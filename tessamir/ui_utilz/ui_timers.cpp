/*
 * Backs the UI timers with precise QTimers. Each handle owns one heap QTimer, which starts in the
 * handle's constructor and is stopped and released through the event loop in its destructor.
 * uiDelay() goes through UiRuntime, so it follows whichever timers are installed.
 */
#include "tessamir/ui_utilz/ui_timers.h"

#include <QTimer>

namespace tzm {

namespace {

class QtUiTimer final : public UiTimer {
 public:
  QtUiTimer(std::chrono::milliseconds interval, UiTimers::Repeat repeat, std::function<void()> tick)
      : _timer(new QTimer()) {
    _timer->setTimerType(Qt::PreciseTimer);
    _timer->setSingleShot(repeat == UiTimers::once);
    QObject::connect(_timer, &QTimer::timeout, _timer, std::move(tick));
    _timer->start(interval);
  }
  // A tick may destroy its own handle: the QTimer goes later, never inside its own signal.
  ~QtUiTimer() override {
    _timer->stop();
    _timer->disconnect();
    _timer->deleteLater();
  }
  void cancel() override { _timer->stop(); }
  bool isActive() const override { return _timer->isActive(); }

 private:
  QTimer* _timer;
};

}  // namespace

UiTimerPtr QtUiTimers::start(std::chrono::milliseconds interval, Repeat repeat,
                             std::function<void()> tick) {
  return std::make_unique<QtUiTimer>(interval, repeat, std::move(tick));
}

void QtUiTimers::singleShot(std::chrono::milliseconds delay, QObject* context,
                            std::function<void()> work) {
  QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(work));
}

QCoro::Task<> uiDelay(std::chrono::milliseconds delay) {
  OneShot<bool> done;
  // The handle lives in the coroutine's frame. It must stay a named local, since a discarded one
  // would cancel the timer before the wait begins.
  UiTimerPtr timer = UiRuntime::timers().start(delay, UiTimers::once, [done] { done.set(true); });
  co_await done;
}

}  // namespace tzm
