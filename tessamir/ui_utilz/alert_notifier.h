// A value notifier of one alert: every assignment (each alert is a new value) and the reset to
// none notify the listeners, who read value() when changed() arrives.
#pragma once

#include <QObject>
#include <optional>

#include "tessamir/ui_utilz/alert_data.h"

namespace tzm {

class AlertNotifier : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  const std::optional<AlertData>& value() const { return _value; }
  void set(std::optional<AlertData> value) {
    _value = std::move(value);
    Q_EMIT changed();
  }

 Q_SIGNALS:
  void changed();

 private:
  std::optional<AlertData> _value;
};

}  // namespace tzm
