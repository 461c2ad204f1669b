// The theme the kit's widgets draw with: the theme in force for the app's theme choice
// (AppState's AppNotifier), or the default choice before the app state exists. Widgets read it
// when they paint, so a theme change shows at the next repaint.
#pragma once

#include "tessamir/theme/tzm_theme.h"

namespace tzm {

class KitTheme {
 public:
  static const TzmTheme& current();
  static QColor color(ColorRole role) { return current().color(role); }
};

}  // namespace tzm
