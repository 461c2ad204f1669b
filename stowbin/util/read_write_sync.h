#pragma once
// The order of one backend's file work: reads one at a time in call order, writes one at a
// time in call order, and compaction, clear, close and delete alone, after every earlier read
// and write and before every later one.
//
// The engine is synchronous: every task runs to its end inside the call that starts it, so
// call order is already that order and each call simply runs its task. Box code still says
// which kind each task is, so the rule stays visible where the tasks are started.

#include <utility>

namespace stowbin {

class ReadWriteSync {
 public:
  template <class Task>
  decltype(auto) syncRead(Task&& task) {
    return std::forward<Task>(task)();
  }
  template <class Task>
  decltype(auto) syncWrite(Task&& task) {
    return std::forward<Task>(task)();
  }
  template <class Task>
  decltype(auto) syncReadWrite(Task&& task) {
    return std::forward<Task>(task)();
  }
};

}  // namespace stowbin
