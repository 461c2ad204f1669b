/*
 * Default forwarding for the overridable UI hooks; the object keeps no state and reads shared
 * singletons on each call.
 */
#include "tessamir/proc/proc_main_ui.h"

#include "tessamir/bloc/app_init_prefs.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/ui_utilz/global_ui_alert.h"

namespace tzm {

bool ProcMainUi::isAppInitialized() const {
  // The exists() test must come first: before AppState is created this gives false without
  // reaching instance().
  return AppState::exists() && AppState::instance().isAppInitialized;
}

void ProcMainUi::showError(const QString& text) {
  GlobalUIAlert::showError(text);
}

bool ProcMainUi::canForceRefreshFcmToken() {
  return AppInitPrefs::instance().canForceRefreshFcmToken();
}

qint64 ProcMainUi::getFcmTokenLastRefreshed() {
  return AppInitPrefs::instance().getFcmTokenLastRefreshed();
}

QCoro::Task<std::optional<QString>> ProcMainUi::forceRefreshFcmToken() {
  // No push-token service on this platform.
  co_return std::nullopt;
}

}  // namespace tzm
