#pragma once
// Awaiting a pool job's QFuture with a time limit from a coroutine. The coroutine resumes on
// the thread that awaits (through a watcher and a timer living there), exactly once: whichever
// comes first wins and the other is disconnected, so a late answer is dropped and can never
// resume a finished coroutine. The job itself is not stopped.

#include <QFuture>
#include <QFutureWatcher>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <optional>
#include <stdexcept>

namespace tzm {

template <typename T>
class FutureDeadline {
 public:
  FutureDeadline(QFuture<T> future, std::chrono::milliseconds limit)
      : future_(std::move(future)), limit_(limit) {}

  bool await_ready() const { return future_.isFinished(); }

  void await_suspend(std::coroutine_handle<> awaiting) {
    auto* watcher = new QFutureWatcher<T>();
    auto* timer = new QTimer(watcher);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);  // a coarse timer may give up up to 5% early
    auto settle = [this, watcher, timer, awaiting](bool timedOut) {
      QObject::disconnect(watcher, nullptr, nullptr, nullptr);
      QObject::disconnect(timer, nullptr, nullptr, nullptr);
      timer->stop();
      watcher->deleteLater();
      timedOut_ = timedOut;
      awaiting.resume();  // may end the coroutine and free *this: nothing may follow
    };
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [settle] { settle(false); });
    QObject::connect(timer, &QTimer::timeout, watcher, [settle] { settle(true); });
    watcher->setFuture(future_);
    timer->start(limit_);
  }

  // The job's value, or none when the limit passed first.
  std::optional<T> await_resume() {
    if (timedOut_) return std::nullopt;
    if (future_.isCanceled()) throw std::runtime_error("Pool job was cancelled");
    return future_.result();
  }

 private:
  QFuture<T> future_;
  std::chrono::milliseconds limit_;
  bool timedOut_ = false;
};

}  // namespace tzm
