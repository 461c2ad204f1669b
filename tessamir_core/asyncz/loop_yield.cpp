#include "tessamir_core/asyncz/loop_yield.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>

namespace tzm {

bool LoopYield::await_suspend(std::coroutine_handle<> awaiting) {
  // A queued call runs once the loop has handled the events queued before it, and the loop does
  // not block while one waits. A zero timer did the same, except that the loop could go to sleep
  // before the timer counted as due and resume it only at its next wake-up.
  QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
  if (loop == nullptr) return false;  // no loop on this thread: nothing to let run
  QMetaObject::invokeMethod(loop, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
  return true;
}

}  // namespace tzm
