#include "tessamir_core/asyncz/one_shot.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTimerEvent>

namespace tzm::detail {

namespace {
// Made on a thread's first limited wait, gone with the thread.
thread_local std::unique_ptr<LimitTimers> threadTimers;
}  // namespace

LimitTimers* LimitTimers::_forThisThread(bool make) {
  if (!threadTimers && make) threadTimers = std::make_unique<LimitTimers>();
  return threadTimers.get();
}

int LimitTimers::start(std::chrono::milliseconds limit, std::weak_ptr<LimitedWait> wait) {
  if (QAbstractEventDispatcher::instance() == nullptr) return 0;
  LimitTimers* timers = _forThisThread(true);
  const int id = timers->startTimer(limit, Qt::PreciseTimer);
  if (id != 0) timers->_waits.insert(id, std::move(wait));
  return id;
}

void LimitTimers::cancel(int id) {
  LimitTimers* timers = _forThisThread(false);
  if (id == 0 || timers == nullptr || !timers->_waits.remove(id)) return;
  timers->killTimer(id);
}

qsizetype LimitTimers::pendingOnThisThread() {
  const LimitTimers* timers = _forThisThread(false);
  return timers ? timers->_waits.size() : 0;
}

void LimitTimers::timerEvent(QTimerEvent* event) {
  const int id = event->timerId();
  if (!_waits.contains(id)) return;
  killTimer(id);
  // Taken out first: the resumed waiter may start or cancel other waits.
  const std::shared_ptr<LimitedWait> wait = _waits.take(id).lock();
  if (wait) wait->expire();
}

}  // namespace tzm::detail
