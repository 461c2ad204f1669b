// Timers of the UI context. Every UI delay, poll and time limit starts here, never on a bare
// QTimer, so tests step them in virtual time (testing/ui/virtual_time.h).
//
//   UiTimerPtr poll = UiRuntime::timers().start(100ms, UiTimers::periodic, [&] { ... });
//   poll.reset();                                  // or poll->cancel(): no further tick
//   uiSingleShot(0ms, page, [page] { ... });       // dropped when `page` is gone first
//   co_await uiDelay(2s);
//   std::optional<bool> v = co_await uiWaitFor(shot, 15s);   // none when 15 s pass first
//
// Ticks run on the UI thread from its event loop, never inside start().
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir_core/asyncz/one_shot.h"

namespace tzm {

// A started timer. Destroying the handle cancels it; a tick may cancel or destroy its own handle.
class UiTimer {
 public:
  virtual ~UiTimer() = default;
  virtual void cancel() = 0;
  virtual bool isActive() const = 0;
};
using UiTimerPtr = std::unique_ptr<UiTimer>;

class UiTimers {
 public:
  enum Repeat { once, periodic };

  virtual ~UiTimers() = default;
  // A periodic timer ticks every `interval` until cancelled; a one-shot ticks once.
  virtual UiTimerPtr start(std::chrono::milliseconds interval, Repeat repeat,
                           std::function<void()> tick) = 0;
  // Runs `work` once after `delay` unless `context` is gone by then; nothing to keep.
  virtual void singleShot(std::chrono::milliseconds delay, QObject* context,
                          std::function<void()> work) = 0;
};

// QTimer-backed timers (precise, so short limits are kept).
class QtUiTimers final : public UiTimers {
 public:
  UiTimerPtr start(std::chrono::milliseconds interval, Repeat repeat,
                   std::function<void()> tick) override;
  void singleShot(std::chrono::milliseconds delay, QObject* context,
                  std::function<void()> work) override;
};

inline void uiSingleShot(std::chrono::milliseconds delay, QObject* context,
                         std::function<void()> work) {
  UiRuntime::timers().singleShot(delay, context, std::move(work));
}

// Resumes the awaiting coroutine after `delay`.
QCoro::Task<> uiDelay(std::chrono::milliseconds delay);

// The shot's value, or none when `limit` passes first. A late value is dropped.
template <typename T>
QCoro::Task<std::optional<T>> uiWaitFor(OneShot<T> shot, std::chrono::milliseconds limit) {
  OneShot<std::optional<T>> outcome;
  shot.then([outcome](const T& value) { outcome.set(value); });
  UiTimerPtr timer =
      UiRuntime::timers().start(limit, UiTimers::once, [outcome] { outcome.set(std::nullopt); });
  co_return co_await outcome;
}

}  // namespace tzm
