#include "tessamir/ui_utilz/alert_data.h"

#include <algorithm>

namespace tzm {

// Turns alert animation styles into printable names and stored indexes back into styles; the name
// table must keep the enum's order.
QString toString(AlertAnimation animation) {
  static const char* const names[] = {"flipHorizontal", "flipVertical", "fade"};
  return QStringLiteral("AlertAnimation.") +
         QString::fromLatin1(names[static_cast<int>(animation)]);
}

AlertAnimation alertAnimationFromIndex(qint64 index) {
  return static_cast<AlertAnimation>(std::clamp<qint64>(index, 0, 2));
}

}  // namespace tzm
