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
#include <exception>
#include <optional>
#include <utility>

#include "tessamir_core/asyncz/one_shot.h"

namespace tzm {

namespace detail {

template <typename T>
struct LimitedOutcome {
  std::optional<T> value;
  std::exception_ptr error;
};

// Detached: the caller keeps no handle, so the task finishes here whether or not anyone waits.
template <typename T>
QCoro::Task<> settleInto(QCoro::Task<T> task, OneShot<LimitedOutcome<T>> outcome) {
  LimitedOutcome<T> result;
  try {
    result.value.emplace(co_await std::move(task));
  } catch (...) {
    result.error = std::current_exception();
  }
  outcome.set(std::move(result));
}

inline QCoro::Task<> settleInto(QCoro::Task<> task, OneShot<LimitedOutcome<bool>> outcome) {
  LimitedOutcome<bool> result;
  try {
    co_await std::move(task);
    result.value = true;
  } catch (...) {
    result.error = std::current_exception();
  }
  outcome.set(std::move(result));
}

}  // namespace detail

template <typename T>
QCoro::Task<std::optional<T>> withinLimit(QCoro::Task<T> task, std::chrono::milliseconds limit) {
  OneShot<detail::LimitedOutcome<T>> outcome;
  detail::settleInto(std::move(task), outcome);
  std::optional<detail::LimitedOutcome<T>> result = co_await outcome.waitFor(limit);
  if (!result) co_return std::nullopt;
  if (result->error) std::rethrow_exception(result->error);
  co_return std::move(result->value);
}

// True when the task finished within the limit.
inline QCoro::Task<bool> withinLimit(QCoro::Task<> task, std::chrono::milliseconds limit) {
  OneShot<detail::LimitedOutcome<bool>> outcome;
  detail::settleInto(std::move(task), outcome);
  std::optional<detail::LimitedOutcome<bool>> result = co_await outcome.waitFor(limit);
  if (!result) co_return false;
  if (result->error) std::rethrow_exception(result->error);
  co_return true;
}

}  // namespace tzm
