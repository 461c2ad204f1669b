// Where the UI's preferences file lives: the program's folder in the per-user configuration
// area ($XDG_CONFIG_HOME, else ~/.config, on Linux; the roaming application data on Windows).
#pragma once

#include <QString>

#include "platform/ui/package_info.h"

namespace tzm {

class PreferencesPath {
 public:
  // "<configuration area>/<support folder>/preferences.ini"; empty when the platform names no
  // configuration area.
  static QString file(const PackageInfo& package);
};

}  // namespace tzm
