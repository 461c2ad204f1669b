#include "tessamir_core/asyncz/loop_yield.h"

#include <QTimer>

namespace tzm {

void LoopYield::await_suspend(std::coroutine_handle<> awaiting) {
  // A zero timer fires once the loop has handled the events queued before it.
  auto* timer = new QTimer();
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, [timer, awaiting] {
    timer->deleteLater();
    awaiting.resume();
  });
  timer->start(0);
}

}  // namespace tzm
