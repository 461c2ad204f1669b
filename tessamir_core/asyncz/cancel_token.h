// The cancel flag of one piece of work that the caller may want to stop (coroutines cannot be
// cancelled from outside: the work looks at its token at its own wait points).
//
//   CancelToken token;                       // copies share the flag
//   token.onCancel([] { stream.cancel(); }); // runs at cancel(), or at once when cancelled
//   co_await token.cancelled();              // resumes at cancel()
//   token.throwIfCancelled();                // CancelledError once cancelled
//   token.cancel();                          // the first call counts
//
// cancel(), onCancel() and waits belong to the thread that made the token (a Qt event loop
// thread); isCancelled() may be read from any thread, so a pool job can look at it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

#include "tessamir_core/asyncz/one_shot.h"

namespace tzm {

class CancelledError : public std::runtime_error {
 public:
  CancelledError() : std::runtime_error("Cancelled") {}
};

class CancelToken {
 public:
  CancelToken() : _state(std::make_shared<State>()) {}

  // False when it was cancelled already.
  bool cancel() const {
    if (_state->flag.exchange(true)) return false;
    _state->cancelled.set(true);
    return true;
  }
  [[nodiscard]] bool isCancelled() const { return _state->flag.load(); }
  void throwIfCancelled() const {
    if (isCancelled()) throw CancelledError();
  }
  void onCancel(std::function<void()> callback) const {
    _state->cancelled.then([callback = std::move(callback)](bool) { callback(); });
  }
  // Set once cancelled; `co_await token.cancelled()`, or `.waitFor(limit)`.
  [[nodiscard]] const OneShot<bool>& cancelled() const { return _state->cancelled; }

 private:
  struct State {
    std::atomic<bool> flag{false};
    OneShot<bool> cancelled;
  };
  std::shared_ptr<State> _state;
};

}  // namespace tzm
