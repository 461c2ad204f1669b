#include "tessamir_core/stores/test_data_gen.h"

namespace tzm {

QList<LifecycleTestPoint> TestDataGen::msgLifecycleTestPoints(QDateTime now) {
  if (!now.isValid()) now = QDateTime::currentDateTime();
  return {
      {QStringLiteral("now"), std::nullopt},
      {QStringLiteral("1 hour ago"), now.addSecs(-3600)},
      {QStringLiteral("1 day ago"), now.addDays(-1)},
      {QStringLiteral("3 days ago"), now.addDays(-3)},
      {QStringLiteral("1 week ago"), now.addDays(-7)},
      {QStringLiteral("2 weeks ago"), now.addDays(-14)},
      {QStringLiteral("1 month ago"), now.addMonths(-1)},
      {QStringLiteral("2 months ago"), now.addMonths(-2)},
      {QStringLiteral("3 months ago"), now.addMonths(-3)},
      {QStringLiteral("6 months ago"), now.addMonths(-6)},
      {QStringLiteral("9 months ago"), now.addMonths(-9)},
      {QStringLiteral("1 year ago"), now.addYears(-1)},
  };
}

}  // namespace tzm
