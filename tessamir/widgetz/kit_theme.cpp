#include "tessamir/widgetz/kit_theme.h"

#include <optional>

#include "tessamir/bloc/app_state.h"
#include "tessamir/theme/theme_factory.h"

namespace tzm {

const TzmTheme& KitTheme::current() {
  // Building a theme is not free: keep the last one and its choice.
  static std::optional<ThemeChoice> cachedChoice;
  static TzmTheme cached;
  const ThemeChoice choice =
      AppState::exists() ? AppState::instance().appNotifier->choice() : ThemeChoice{};
  if (cachedChoice != choice) {
    cached = choice.mode == ThemeMode::dark
                 ? ThemeFactory::getDarkTheme(choice.option, choice.useThemeFont)
                 : ThemeFactory::getTheme(choice.option, choice.useThemeFont);
    cachedChoice = choice;
  }
  return cached;
}

}  // namespace tzm
