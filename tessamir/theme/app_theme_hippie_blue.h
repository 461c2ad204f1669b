// Hippie Blue: the one theme made by the key-colour generator rather than written role by
// role. Both forms are made once, on first use; the theme font never reaches them.
#pragma once

#include "tessamir/theme/tzm_theme.h"

namespace tzm {

class AppThemeHippieBlue {
 public:
  static const TzmTheme& light();
  static const TzmTheme& dark();
};

}  // namespace tzm
