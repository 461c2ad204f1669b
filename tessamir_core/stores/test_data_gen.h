// Dated points for the developer command that injects test messages to exercise the message
// lifecycle purge: from now back to one year ago, so every lifetime setting has messages on
// both sides of its cut-off.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace tzm {

struct LifecycleTestPoint {
  QString label;
  std::optional<QDateTime> date;  // none: now
};

class TestDataGen {
 public:
  // Newest first, relative to `now` (default: the current time).
  static QList<LifecycleTestPoint> msgLifecycleTestPoints(QDateTime now = QDateTime());
};

}  // namespace tzm
