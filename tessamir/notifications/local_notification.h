// Desktop notifications. Until they are built this is a layer that does nothing: start-up and the
// lifecycle handler call it where notifications will be set up and cleared.
#pragma once

#include <qcoro/qcorotask.h>

namespace tzm {

class LocalNotification {
 public:
  QCoro::Task<> init() { co_return; }
  void cancelAllNotifications() {}
};

}  // namespace tzm
