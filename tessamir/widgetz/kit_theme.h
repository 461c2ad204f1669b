// The theme the kit's widgets draw with: the window's current theme, read when they paint, so a
// theme change shows at the next repaint.
#pragma once

#include "tessamir/theme/tzm_theme.h"
#include "tessamir/ui_utilz/current_theme.h"

namespace tzm {

class KitTheme {
 public:
  static const TzmTheme& current() { return currentTheme(); }
  static QColor color(ColorRole role) { return current().color(role); }
};

}  // namespace tzm
