// Running coroutines to their end in tests, failures included: QCoro::waitFor never comes back
// from a task that throws, so the failure is caught inside the task.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace tzm::test {

// The task's value, or its failure thrown here (a test fails rather than hangs).
template <class T>
T run(QCoro::Task<T> task) {
  std::optional<T> value;
  std::exception_ptr failure;
  QCoro::waitFor([](QCoro::Task<T> t, std::optional<T>& v, std::exception_ptr& f) -> QCoro::Task<> {
    try {
      v.emplace(co_await std::move(t));
    } catch (...) {
      f = std::current_exception();
    }
  }(std::move(task), value, failure));
  if (failure) std::rethrow_exception(failure);
  return std::move(*value);
}
inline void run(QCoro::Task<> task) {
  std::exception_ptr failure;
  QCoro::waitFor([](QCoro::Task<> t, std::exception_ptr& f) -> QCoro::Task<> {
    try {
      co_await std::move(t);
    } catch (...) {
      f = std::current_exception();
    }
  }(std::move(task), failure));
  if (failure) std::rethrow_exception(failure);
}

// Wrapped: a task cannot carry an exception_ptr as its value.
struct TaskFailure {
  std::exception_ptr failure;
};

template <class T>
QCoro::Task<TaskFailure> failureOf(QCoro::Task<T> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    co_return TaskFailure{std::current_exception()};
  }
  co_return TaskFailure{};
}

// The failure the task ends with, when it is an E; none when it ends well or fails otherwise.
template <class E, class T>
std::optional<E> failureAs(QCoro::Task<T> task) {
  const std::exception_ptr failure = QCoro::waitFor(failureOf(std::move(task))).failure;
  if (!failure) return std::nullopt;
  try {
    std::rethrow_exception(failure);
  } catch (const E& e) {
    return e;
  } catch (...) {
  }
  return std::nullopt;
}

// Runs the event loop until `done` holds; false when the limit passed first.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const QDeadlineTimer deadline(limit);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QEventLoop loop;
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

}  // namespace tzm::test
