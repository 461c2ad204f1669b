// Lets the thread's event loop run what is waiting (a liveness probe, a queued call) before a
// coroutine goes on, so long synchronous work never holds the loop for long.
//
//   co_await yieldToLoop();                  // resumes once the loop has had its turn
//
//   LoopSlice slice(20ms);                   // yield only when 20 ms of work have passed
//   for (const auto& key : keys) {
//     load(key);
//     co_await slice.yieldIfDue();
//   }
//
// The coroutine resumes on the same thread, which must run a Qt event loop.
#pragma once

#include <QElapsedTimer>
#include <chrono>
#include <coroutine>

namespace tzm {

class LoopYield {
 public:
  explicit LoopYield(bool skip = false) : _skip(skip) {}
  bool await_ready() const noexcept { return _skip; }
  bool await_suspend(std::coroutine_handle<> awaiting);
  void await_resume() const noexcept {}

 private:
  bool _skip;
};

inline LoopYield yieldToLoop() {
  return LoopYield();
}

class LoopSlice {
 public:
  explicit LoopSlice(std::chrono::milliseconds slice) : _slice(slice) { _clock.start(); }

  [[nodiscard]] bool due() const { return _clock.elapsed() >= _slice.count(); }
  // Yields when the slice is used up, and starts the next slice.
  LoopYield yieldIfDue() {
    if (!due()) return LoopYield(/*skip=*/true);
    _clock.restart();
    return LoopYield();
  }

 private:
  std::chrono::milliseconds _slice;
  QElapsedTimer _clock;
};

}  // namespace tzm
