/*
 * Turns a timestamp into a short relative text or a full date text. The relative form measures
 * from the runtime clock or from a moment passed in, then tries the units from the smallest
 * upwards and stops at the first that fits.
 */
#include "tessamir/widget_chatz/chat_tools_widget.h"

#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"

namespace tzm {

namespace {

QString ago(qint64 n, const char* unit) {
  return QString::number(n) + QLatin1String(unit) + (n > 1 ? QStringLiteral("s") : QString()) +
         QStringLiteral(" ago");
}

}  // namespace

QString ChatToolsWidget::getSmartTimestamp(const QDateTime& time) {
  return getSmartTimestamp(time, QDateTime::fromMSecsSinceEpoch(UiRuntime::clock().nowMs()));
}

QString ChatToolsWidget::getSmartTimestamp(const QDateTime& time, const QDateTime& now) {
  // Microseconds, each unit truncated towards zero, as the time texts are defined.
  const qint64 micros = (now.toMSecsSinceEpoch() - time.toMSecsSinceEpoch()) * 1000;
  const qint64 seconds = micros / 1'000'000;
  // A time in the future gives a negative count, which is below 60 and so reads "Just now".
  if (seconds < 60) return QStringLiteral("Just now");
  const qint64 minutes = seconds / 60;
  if (minutes < 60) return QString::number(minutes) + QStringLiteral(" min ago");
  const qint64 hours = minutes / 60;
  if (hours < 24) return ago(hours, " hour");
  const qint64 days = hours / 24;
  if (days < 7) return ago(days, " day");
  if (days < 30) return ago(days / 7, " week");
  // Months count as 30 days and years as 365, so 364 days read "12 months ago" and 365 read "1
  // year ago".
  if (days < 365) return ago(days / 30, " month");
  return ago(days / 365, " year");
}

QString ChatToolsWidget::getFullTimestamp(const QDateTime& time) {
  const QDate d = time.date();
  return QStringLiteral("%1/%2/%3 %4")
      .arg(d.month())
      .arg(d.day())
      .arg(d.year())
      .arg(time.time().toString(QStringLiteral("HH:mm")));
}

}  // namespace tzm
