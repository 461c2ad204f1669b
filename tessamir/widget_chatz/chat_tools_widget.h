// The time texts of the message details and the relay card.
#pragma once

#include <QDateTime>
#include <QString>

namespace tzm {

class ChatToolsWidget {
 public:
  // "Just now", "5 min ago", "1 hour ago", "3 days ago", "2 weeks ago", "12 months ago",
  // "2 years ago": the time since `time` by UiRuntime::clock().
  static QString getSmartTimestamp(const QDateTime& time);
  static QString getSmartTimestamp(const QDateTime& time, const QDateTime& now);
  // "3/7/2026 09:05": month/day/year hour:minute in the time's own zone.
  static QString getFullTimestamp(const QDateTime& time);
};

}  // namespace tzm
