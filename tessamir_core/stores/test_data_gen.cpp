/*
 * Turns one clock reading into 47 labelled points: one boundary, 36 in monthly bands and 10 at
 * fixed times of day.
 */
#include "tessamir_core/stores/test_data_gen.h"

#include <QTime>

namespace tzm {

QList<LifecycleTestPoint> TestDataGen::msgLifecycleTestPoints(QDateTime now) {
  if (!now.isValid()) now = QDateTime::currentDateTime();
  now = now.toLocalTime();
  constexpr qint64 kDay = 86'400;  // seconds: whole days before now stay whole across DST
  QList<LifecycleTestPoint> out;
  out.append({QStringLiteral("Boundary (366 days ago)"), now.addSecs(-366 * kDay)});
  for (int n = 12; n >= 1; --n) {
    for (int i = 1; i <= 3; ++i) {
      // For n = 12 the offsets are 355, 345 and 335 days, for n = 1 they are 25, 15 and 5, so the
      // points run forward in time.
      out.append(
          {QStringLiteral("Mon %1 #%2").arg(n).arg(i), now.addSecs(-(30 * n - 10 * i + 5) * kDay)});
    }
  }
  const struct {
    qint64 daysBack;
    const char* label;
    QTime time;
  } timed[] = {
      {7, "Week ago AM", QTime(9, 0)},       {7, "Week ago midday", QTime(13, 30)},
      {7, "Week ago PM", QTime(19, 0)},      {2, "Day 3 morning", QTime(10, 15)},
      {2, "Day 3 afternoon", QTime(16, 45)}, {1, "Yesterday AM", QTime(11, 0)},
      {1, "Yesterday PM", QTime(20, 30)},    {0, "Today morning", QTime(8, 0)},
      {0, "Today afternoon", QTime(12, 30)}, {0, "Today evening", QTime(17, 0)},
  };
  for (const auto& t : timed) {
    // Only the date is kept; the time of day comes from the table.
    const QDate date = now.addSecs(-t.daysBack * kDay).date();
    out.append({QString::fromLatin1(t.label), QDateTime(date, t.time, Qt::LocalTime)});
  }
  return out;
}

}  // namespace tzm
