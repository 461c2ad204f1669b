// One alert as the alert service queues it and hands it to a presenter, and the person's choice of
// how presenters change between faces.
#pragma once

#include <QColor>
#include <QString>
#include <chrono>

namespace tzm {

// What an alert reports: each kind has its own colour roles and icon, so a warning never reads
// as a success by colour alone.
enum class AlertSeverity { none, error, warning, info, success };

struct AlertData {
  QString message;  // trimmed
  QColor backgroundColor;
  QColor textColor;
  std::chrono::milliseconds duration{3000};  // held on screen once it has arrived
  AlertSeverity severity = AlertSeverity::none;  // none: no icon
};

// Stored by index in the user settings (alertAnimation, default flipVertical).
enum class AlertAnimation { flipHorizontal = 0, flipVertical = 1, fade = 2 };

// "AlertAnimation.flipVertical"
QString toString(AlertAnimation animation);
// The stored index clamped to the styles there are: negative as flipHorizontal, above 2 as fade.
AlertAnimation alertAnimationFromIndex(qint64 index);

}  // namespace tzm
