// The app-wide change notifier of AppState: the multi-column chat page, the chat-space lists, the
// attachment progress sheet and the relay sync spinner redraw when it notifies.
#pragma once

#include "tessamir/ui_utilz/change_notifier.h"

namespace tzm {

class AppStateNotify : public ChangeNotifier {
  Q_OBJECT

 public:
  explicit AppStateNotify(QObject* parent = nullptr) : ChangeNotifier(parent) {
    // Connected first, so every listener sees the count of the notification it hears.
    connect(this, &ChangeNotifier::changed, this, [this] { ++_generation; });
  }

  // How many notifications there were: listeners that rebuild the same thing share the work
  // of one notification.
  quint64 generation() const { return _generation; }

  // Calls the listeners, when there are any.
  void notify() {
    if (hasListeners()) notifyListeners();
  }

 private:
  quint64 _generation = 0;
};

}  // namespace tzm
