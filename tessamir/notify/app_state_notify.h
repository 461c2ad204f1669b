// The app-wide change notifier of AppState: the multi-column chat page, the chat-space lists, the
// attachment progress sheet and the relay sync spinner redraw when it notifies.
#pragma once

#include "tessamir/notify/change_notifier.h"

namespace tzm {

class AppStateNotify : public ChangeNotifier {
  Q_OBJECT

 public:
  using ChangeNotifier::ChangeNotifier;

  // Calls the listeners, when there are any.
  void notify() {
    if (hasListeners()) notifyListeners();
  }
};

}  // namespace tzm
