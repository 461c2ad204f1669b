// Awaits a task for at most a time limit. The limit never stops the task: it runs on to its end,
// and what it gives (or throws) after the limit is dropped.
//
//   std::optional<int> n = co_await withinLimit(countThings(), 3s);  // none: 3 s passed first
//   bool finished = co_await withinLimit(closeStages(), 10s);      // for a task without value
//
// The task's own exception, when it comes within the limit, is rethrown to the awaiting
// coroutine. Everything runs on the awaiting thread.
#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "tessamir_core/asyncz/one_shot.h"

namespace tzm {

namespace detail {

// A task's outcome and the one waiter for it, shared by the detached settling coroutine, the
// waiter's awaitable and (weakly) the limit's timer.
template <typename T>
struct LimitedRun final : LimitedWait {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  bool timedOut = false;
  int timerId = 0;
  std::coroutine_handle<> awaiting;

  void expire() override {
    if (done) return;
    timedOut = true;
    std::exchange(awaiting, {}).resume();
  }
  void finish() {
    done = true;
    if (timedOut || !awaiting) return;  // the waiter has gone on, or never suspended
    LimitTimers::cancel(timerId);
    std::exchange(awaiting, {}).resume();
  }
};

// Detached: the caller keeps no handle, so the task finishes here whether or not anyone waits.
template <typename T>
QCoro::Task<> settleInto(QCoro::Task<T> task, std::shared_ptr<LimitedRun<T>> run) {
  try {
    run->value.emplace(co_await std::move(task));
  } catch (...) {
    run->error = std::current_exception();
  }
  run->finish();
}

inline QCoro::Task<> settleInto(QCoro::Task<> task, std::shared_ptr<LimitedRun<bool>> run) {
  try {
    co_await std::move(task);
    run->value = true;
  } catch (...) {
    run->error = std::current_exception();
  }
  run->finish();
}

// Awaited where it is made; a task that is done by then is not timed at all.
template <typename T, typename R>
class LimitedAwait {
 public:
  LimitedAwait(QCoro::Task<T> task, std::chrono::milliseconds limit)
      : task_(std::move(task)), limit_(limit) {}
  LimitedAwait(const LimitedAwait&) = delete;
  LimitedAwait& operator=(const LimitedAwait&) = delete;

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> awaiting) {
    run_ = std::make_shared<LimitedRun<R>>();
    settleInto(std::move(task_), run_);
    if (run_->done) return false;
    run_->awaiting = awaiting;
    run_->timerId = LimitTimers::start(limit_, run_);
    return true;
  }
  std::optional<R> await_resume() {
    if (run_->timedOut) return std::nullopt;
    if (run_->error) std::rethrow_exception(run_->error);
    return std::move(run_->value);
  }

 private:
  QCoro::Task<T> task_;
  std::chrono::milliseconds limit_;
  std::shared_ptr<LimitedRun<R>> run_;
};

// The form for a task without value: true when it finished within the limit.
class LimitedAwaitVoid : public LimitedAwait<void, bool> {
 public:
  using LimitedAwait::LimitedAwait;
  bool await_resume() { return LimitedAwait::await_resume().has_value(); }
};

}  // namespace detail

// Awaited where it is made: co_await withinLimit(task, limit).
template <typename T>
detail::LimitedAwait<T, T> withinLimit(QCoro::Task<T> task, std::chrono::milliseconds limit) {
  return detail::LimitedAwait<T, T>(std::move(task), limit);
}

// True when the task finished within the limit.
inline detail::LimitedAwaitVoid withinLimit(QCoro::Task<> task, std::chrono::milliseconds limit) {
  return detail::LimitedAwaitVoid(std::move(task), limit);
}

}  // namespace tzm
