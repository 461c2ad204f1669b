#pragma once
// Runs one job on a thread pool and awaits its value from a coroutine, within a time limit.
//
// The coroutine resumes on the thread that awaits, exactly once: the job's answer arrives as a
// single queued call on that thread and the limit is a timer there, so whichever comes first
// wins and the other finds the awaiter settled. A late answer is dropped; the job itself is
// never stopped. One queued call per job (rather than a QFutureWatcher's several callout
// events) keeps the wake-ups of the awaiting thread to one.

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace tzm {

// `job` runs on a pool thread and must not throw (catch inside and answer a value).
template <typename T, typename Job>
class PoolJobWithin {
 public:
  PoolJobWithin(QThreadPool& pool, int qtPriority, std::chrono::milliseconds limit, Job job)
      : pool_(pool),
        qtPriority_(qtPriority),
        limit_(limit),
        job_(std::move(job)),
        state_(std::make_shared<State>()) {}

  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> awaiting) {
    state_->awaiting = awaiting;
    // Lives on the awaiting thread until the job has answered (late or not), then deletes itself.
    auto* relay = new QObject();
    auto* timer = new QTimer(relay);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);  // a coarse timer may give up up to 5% early
    QObject::connect(timer, &QTimer::timeout, relay, [state = state_] {
      if (state->settled) return;
      state->settled = true;
      state->awaiting.resume();  // value stays empty: timed out
    });
    timer->start(limit_);

    pool_.start(
        [job = std::move(job_), state = state_, relay, timer]() mutable {
          T value = job();
          QMetaObject::invokeMethod(
              relay,
              [state, relay, timer, value = std::move(value)]() mutable {
                timer->stop();
                relay->deleteLater();
                if (state->settled) return;  // the limit passed first: nobody waits any more
                state->settled = true;
                state->value = std::move(value);
                state->awaiting.resume();
              },
              Qt::QueuedConnection);
        },
        qtPriority_);
  }

  // The job's value, or none when the limit passed first.
  std::optional<T> await_resume() { return std::move(state_->value); }

 private:
  struct State {
    std::coroutine_handle<> awaiting;
    std::optional<T> value;
    bool settled = false;  // touched only on the awaiting thread
  };

  QThreadPool& pool_;
  int qtPriority_;
  std::chrono::milliseconds limit_;
  Job job_;
  std::shared_ptr<State> state_;
};

}  // namespace tzm
