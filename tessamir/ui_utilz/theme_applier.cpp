/*
 * Names a theme mode with its type prefix; anything but dark reads light.
 */
#include "tessamir/ui_utilz/theme_applier.h"

namespace tzm {

QString toString(ThemeMode mode) {
  return mode == ThemeMode::dark ? QStringLiteral("ThemeMode.dark")
                                 : QStringLiteral("ThemeMode.light");
}

}  // namespace tzm
