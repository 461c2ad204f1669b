// The UI's copy of the user settings as the worker reported them at start, with the developer-mode
// and first-run flags. Start-up replaces it once; the screens then change userSettings in place.
#pragma once

#include "tessamir_core/data/user_settings_data.h"

namespace tzm {

struct SettingsStateUI {
  UserSettingsData userSettings = UserSettingsData::blank();
  bool isDeveloperMode = false;
  bool isFirstRun = false;
};

}  // namespace tzm
