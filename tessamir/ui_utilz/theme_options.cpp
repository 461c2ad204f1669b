/*
 * Turns theme options and modes into prefixed text.
 */
#include "tessamir/ui_utilz/theme_options.h"

namespace tzm {

namespace {
// Indexed by enum value, so the order must follow `ThemeOptions`: `hacker` is 2 and picks the
// third name.
constexpr const char* kThemeOptionNames[kThemeOptionsCount] = {"tessamir", "hippieblue", "hacker",
                                                               "cyberpunk", "retro"};
}

QString toString(ThemeOptions option) {
  return QStringLiteral("ThemeOptions.") +
         QString::fromLatin1(kThemeOptionNames[static_cast<int>(option)]);
}

QString toString(ThemeMode mode) {
  return mode == ThemeMode::dark ? QStringLiteral("ThemeMode.dark")
                                 : QStringLiteral("ThemeMode.light");
}

}  // namespace tzm
