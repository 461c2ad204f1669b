/*
 * Reads the system's wall clock, which jumps when its time is changed.
 */
#include "tessamir/ui_utilz/ui_clock.h"

#include <QDateTime>

namespace tzm {

qint64 SystemUiClock::nowMs() const {
  return QDateTime::currentMSecsSinceEpoch();
}

}  // namespace tzm
