// Starting a coroutine without awaiting it, without losing what it throws.
//
//   startGuarded(handleCommand(cmd), [](std::exception_ptr e) { /* log and answer */ });
//
//   TaskGroup handlers(onError);          // the tasks of one owner
//   handlers.start(handleCommand(cmd));   // runs to its first wait, then returns
//   bool idle = co_await handlers.drain(2s);  // false: some still ran when 2 s had passed
//
// A task runs on the thread that started it and resumes there. Its exception reaches the error
// handler on that thread once the task has ended; the handler must not throw (what it throws is
// written to standard error and dropped, never passed on).
#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace tzm {

using TaskErrorHandler = std::function<void(std::exception_ptr)>;

void startGuarded(QCoro::Task<> task, TaskErrorHandler onError);

class TaskGroup {
 public:
  explicit TaskGroup(TaskErrorHandler onError);
  // Tasks still running go on; their end is only counted by the state they share with drains.
  ~TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void start(QCoro::Task<> task);
  // Started and not yet ended.
  [[nodiscard]] int running() const;
  // Waits until no task of the group runs (tasks started meanwhile count too), at most
  // `deadline`. True when none runs.
  QCoro::Task<bool> drain(std::chrono::milliseconds deadline);

 private:
  struct State;
  std::shared_ptr<State> _state;
};

}  // namespace tzm
