// Something screens listen to and redraw from when it notifies: connect to changed().
#pragma once

#include <QMetaMethod>
#include <QObject>

namespace tzm {

class ChangeNotifier : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  void notifyListeners() { Q_EMIT changed(); }
  bool hasListeners() const {
    return isSignalConnected(QMetaMethod::fromSignal(&ChangeNotifier::changed));
  }

 Q_SIGNALS:
  void changed();
};

}  // namespace tzm
