// The end of most operations that report failure by value: run the work, and turn a
// std::exception it throws into one log line and the failure value.
//
//   return tryLogged({QStringLiteral("[AABG] addRelay() error:\n")}, qint64(-1),
//                    [this, relay]() -> QCoro::Task<qint64> { ...; co_return stored->dbid; });
//
// The line reads text + what() (errorText), at the level given, through the logger given or
// else the context's shared logger. Only std::exception is caught: anything else passes on to
// whoever began the work, as a catch (const std::exception&) at the call site would let it.
// Work returning QCoro::Task<T> makes tryLogged a coroutine awaiting it; the work object lives in
// that coroutine's frame until the task ends, so a lambda's captures outlive every co_await.
// Texts carry no secret: a line names what failed, never the value (see zlog.h).
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <exception>
#include <type_traits>
#include <utility>

#include "tessamir_core/utilz/logger.h"

namespace tzm {

struct FailureLog {
  FailureLog(QString text, LogLevel level = LogLevel::error, LoggerPtr logger = nullptr)
      : text(std::move(text)), level(level), logger(std::move(logger)) {}

  QString text;  // the head of the line; the exception's text follows it
  LogLevel level;
  LoggerPtr logger;  // none: Zlog::log() at the time of the failure
};

// Writes the line for one caught failure.
void logFailure(const FailureLog& log, const std::exception& e);

namespace try_logged_detail {

template <class R>
struct TaskValue {};
template <class T>
struct TaskValue<QCoro::Task<T>> {
  using type = T;
};

template <class Work>
using Result = std::invoke_result_t<Work&>;
template <class Work>
concept TaskWork = requires { typename TaskValue<Result<Work>>::type; };
template <class Work>
using TaskValueOf = typename TaskValue<Result<Work>>::type;

}  // namespace try_logged_detail

template <class Work>
  requires(!try_logged_detail::TaskWork<Work> && !std::is_void_v<try_logged_detail::Result<Work>>)
[[nodiscard]] try_logged_detail::Result<Work> tryLogged(
    const FailureLog& log, std::type_identity_t<try_logged_detail::Result<Work>> failure,
    Work&& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    logFailure(log, e);
  }
  return failure;
}

template <class Work>
  requires(!try_logged_detail::TaskWork<Work> && std::is_void_v<try_logged_detail::Result<Work>>)
void tryLogged(const FailureLog& log, Work&& work) {
  try {
    work();
  } catch (const std::exception& e) {
    logFailure(log, e);
  }
}

// Coroutine forms: parameters by value, as the frame outlives the caller's temporaries.
template <class Work>
  requires(try_logged_detail::TaskWork<Work> &&
           !std::is_void_v<try_logged_detail::TaskValueOf<Work>>)
[[nodiscard]] QCoro::Task<try_logged_detail::TaskValueOf<Work>> tryLogged(
    FailureLog log, std::type_identity_t<try_logged_detail::TaskValueOf<Work>> failure,
    Work work) {
  try {
    co_return co_await work();
  } catch (const std::exception& e) {
    logFailure(log, e);
  }
  co_return failure;
}

template <class Work>
  requires(try_logged_detail::TaskWork<Work> &&
           std::is_void_v<try_logged_detail::TaskValueOf<Work>>)
[[nodiscard]] QCoro::Task<> tryLogged(FailureLog log, Work work) {
  try {
    co_await work();
  } catch (const std::exception& e) {
    logFailure(log, e);
  }
}

}  // namespace tzm
