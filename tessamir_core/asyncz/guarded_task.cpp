/*
 * Runs tasks nobody awaits and hands what they throw to an error handler. One wrapper coroutine
 * awaits the task, reports its failure, then calls an optional end hook. Through that hook a group
 * counts down its running tasks and wakes its drains at zero.
 */
#include "tessamir_core/asyncz/guarded_task.h"

#include <QtGlobal>
#include <utility>
#include <vector>

#include "tessamir_core/asyncz/one_shot.h"

namespace tzm {

namespace {

void report(const TaskErrorHandler& onError, std::exception_ptr error) {
  try {
    if (onError) onError(std::move(error));
  } catch (const std::exception& e) {
    qCritical("A task's error handler failed: %s", e.what());
  } catch (...) {
    qCritical("A task's error handler failed");
  }
}

// The caller drops the returned task: the coroutine finishes on its own.
QCoro::Task<> guard(QCoro::Task<> task, TaskErrorHandler onError, std::function<void()> ended) {
  std::exception_ptr error;
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) report(onError, error);
  // Comes after the report, so a drain woken here finds the error handler already run.
  if (ended) ended();
}

}  // namespace

void startGuarded(QCoro::Task<> task, TaskErrorHandler onError) {
  guard(std::move(task), std::move(onError), nullptr);
}

struct TaskGroup::State {
  TaskErrorHandler onError;
  int running = 0;
  std::vector<OneShot<bool>> idleWaiters;
};

TaskGroup::TaskGroup(TaskErrorHandler onError) : _state(std::make_shared<State>()) {
  _state->onError = std::move(onError);
}

void TaskGroup::start(QCoro::Task<> task) {
  // Counted before the call: a task that never suspends ends inside guard, taking the count from 0
  // to 1 and back.
  ++_state->running;
  guard(std::move(task), _state->onError, [state = _state] {
    if (--state->running > 0) return;
    // Emptied first: set() resumes drains right here, and they may add waiters.
    auto waiters = std::exchange(state->idleWaiters, {});
    for (const auto& waiter : waiters) waiter.set(true);
  });
}

int TaskGroup::running() const {
  return _state->running;
}

QCoro::Task<bool> TaskGroup::drain(std::chrono::milliseconds deadline) {
  const auto state = _state;  // the group may go while this waits
  if (state->running == 0) co_return true;
  OneShot<bool> idle;
  // Stays listed after a timeout; the later set then resumes nobody.
  state->idleWaiters.push_back(idle);
  const std::optional<bool> done = co_await idle.waitFor(deadline);
  co_return done.has_value();
}

}  // namespace tzm
