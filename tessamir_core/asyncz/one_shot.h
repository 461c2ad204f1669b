// A value that arrives once, on one thread, for whoever waits for it there.
//
//   OneShot<bool> stored;                        // copies share the one value
//   stored.then([](bool ok) { ... });            // runs when set (at once when set already)
//   bool ok = co_await stored;                   // resumes when set
//   std::optional<bool> v = co_await stored.waitFor(2s);  // none when 2 s pass first
//   stored.set(true);                            // the first set wins; later ones are ignored
//
// Single-threaded: make, set and await it on one thread, which runs a Qt event loop for waitFor.
// Only the shared count may be touched elsewhere, so a copy may ride inside a closure that another
// thread destroys. Waiters run inside set(), in the order they began to wait. A waiter whose
// limit passed is not run again by a late set: a late value is dropped, never handed to the next
// wait. Every OneShot that a coroutine awaits without a limit must be set, or that coroutine
// never resumes.
#pragma once

#include <QObject>
#include <QHash>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tzm {

namespace detail {

// What a limited wait does when its limit passes first.
struct LimitedWait {
  virtual ~LimitedWait() = default;
  virtual void expire() = 0;
};

// The limits of the waits on one thread, as precise timers of one receiver per thread: a QTimer
// per wait would be a QObject made, connected and deleted later for every wait. A timer holds
// its wait weakly, so a wait nobody holds any more is only dropped when its limit passes.
class LimitTimers final : public QObject {
 public:
  // 0 when this thread has no event loop to time it: the wait then has no limit.
  static int start(std::chrono::milliseconds limit, std::weak_ptr<LimitedWait> wait);
  // Before the limit passed; nothing for 0 or a timer that fired already.
  static void cancel(int id);
  // Timers not yet fired nor cancelled on this thread.
  [[nodiscard]] static qsizetype pendingOnThisThread();

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  static LimitTimers* _forThisThread(bool make);
  QHash<int, std::weak_ptr<LimitedWait>> _waits;
};

}  // namespace detail

template <typename T>
class OneShot {
 public:
  OneShot() : state_(std::make_shared<State>()) {}

  static OneShot ready(T value) {
    OneShot shot;
    shot.set(std::move(value));
    return shot;
  }

  // False when a value was there already (this one is dropped).
  bool set(T value) const {
    if (state_->value) return false;
    state_->value = std::move(value);
    // A waiter may add waiters or drop the last copy of this OneShot: keep the state alive and
    // run the ones present now.
    auto keep = state_;
    auto waiters = std::move(keep->waiters);
    keep->waiters.clear();
    for (auto& waiter : waiters) waiter(*keep->value);
    return true;
  }

  [[nodiscard]] bool isSet() const { return state_->value.has_value(); }
  // The value once set.
  [[nodiscard]] const std::optional<T>& value() const { return state_->value; }

  void then(std::function<void(const T&)> waiter) const {
    if (state_->value) {
      waiter(*state_->value);
      return;
    }
    state_->waiters.push_back(std::move(waiter));
  }

  class Awaiter;
  class LimitedAwaiter;
  Awaiter operator co_await() const { return Awaiter(state_); }
  // Waits at most `limit` (a precise timer on this thread); gives none when it passes first.
  [[nodiscard]] LimitedAwaiter waitFor(std::chrono::milliseconds limit) const {
    return LimitedAwaiter(state_, limit);
  }

 private:
  struct State {
    std::optional<T> value;
    std::vector<std::function<void(const T&)>> waiters;
  };
  std::shared_ptr<State> state_;

 public:
  class Awaiter {
   public:
    explicit Awaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
    bool await_ready() const noexcept { return state_->value.has_value(); }
    void await_suspend(std::coroutine_handle<> awaiting) {
      state_->waiters.push_back([awaiting](const T&) { awaiting.resume(); });
    }
    T await_resume() { return *state_->value; }

   private:
    std::shared_ptr<State> state_;
  };

  class LimitedAwaiter {
   public:
    LimitedAwaiter(std::shared_ptr<State> state, std::chrono::milliseconds limit)
        : state_(std::move(state)), limit_(limit) {}
    bool await_ready() const noexcept { return state_->value.has_value(); }
    void await_suspend(std::coroutine_handle<> awaiting) {
      auto wait = std::make_shared<Wait>();
      wait->awaiting = awaiting;
      state_->waiters.push_back([wait](const T&) {
        if (wait->settled) return;
        wait->settled = true;
        wait->timedOut = false;
        detail::LimitTimers::cancel(wait->timerId);
        wait->awaiting.resume();
      });
      wait_ = wait;
      wait->timerId = detail::LimitTimers::start(limit_, wait);
    }
    std::optional<T> await_resume() {
      if (wait_ && wait_->timedOut) return std::nullopt;
      return state_->value;
    }

   private:
    struct Wait final : detail::LimitedWait {
      std::coroutine_handle<> awaiting;
      int timerId = 0;
      bool settled = false;
      bool timedOut = true;
      void expire() override {
        if (settled) return;
        settled = true;
        awaiting.resume();  // timed out: the value stays unread
      }
    };
    std::shared_ptr<State> state_;
    std::chrono::milliseconds limit_;
    std::shared_ptr<Wait> wait_;
  };
};

}  // namespace tzm
