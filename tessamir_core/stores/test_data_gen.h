// Dated points for the developer command that injects test messages to exercise the message
// lifecycle purge: one day beyond a year, three in each 30-day band of the year, and fixed times
// of day over the last week, so every lifetime setting has messages on both sides of its cut-off.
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
  // In this order (the 5-day point comes before the week-old ones), in local time, from one
  // reading of the clock (`now`, default the current time):
  //   "Boundary (366 days ago)"            now - 366 days of 24 hours
  //   "Mon <n> #<i>", n = 12..1, i = 1..3   now - (30 n - 10 i + 5) days of 24 hours
  //   "Week ago AM/midday/PM"              the date of now - 7 days at 9:00, 13:30, 19:00
  //   "Day 3 morning/afternoon"            the date of now - 2 days at 10:15, 16:45
  //   "Yesterday AM/PM"                    the date of now - 1 day at 11:00, 20:30
  //   "Today morning/afternoon/evening"    today at 8:00, 12:30, 17:00 (later ones may lie ahead)
  static QList<LifecycleTestPoint> msgLifecycleTestPoints(QDateTime now = QDateTime());
};

}  // namespace tzm
