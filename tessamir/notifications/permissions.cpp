/*
 * Asks a replaceable platform for the notification permission and turns the answer into a stored
 * true or false. checkAppPermissions goes on to requestNotifyPermission only when nothing is
 * stored, and a failed request ends in the log instead of reaching the caller.
 */
#include "tessamir/notifications/permissions.h"

#include "tessamir/ui_utilz/app_init_prefs.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

PermissionPlatform PermissionPlatform::desktop() {
  return {
      []() -> QCoro::Task<PermissionStatus> { co_return PermissionStatus::granted; },
      []() -> QCoro::Task<> {
        Zlog::log()->info(QStringLiteral("[Permissions] No settings page of the app to open here"));
        co_return;
      },
  };
}

// Returns a reference, so assigning to it swaps the platform for every later request in the
// process.
PermissionPlatform& Permissions::platform() {
  static PermissionPlatform current = PermissionPlatform::desktop();
  return current;
}

QCoro::Task<> Permissions::checkAppPermissions() {
  // has_value() tests presence, not the answer: a stored false also ends here and the person is
  // not asked again.
  if (AppInitPrefs::instance().getNotificationPermission().has_value()) co_return;
  co_await requestNotifyPermission();
}

QCoro::Task<> Permissions::requestNotifyPermission() {
  QString error;
  try {
    const PermissionStatus status = co_await platform().requestNotifications();
    switch (status) {
      case PermissionStatus::granted:
        Zlog::log()->info(QStringLiteral("Notification permissions granted"));
        AppInitPrefs::instance().setNotificationPermission(true);
        break;
      case PermissionStatus::denied:
        Zlog::log()->info(QStringLiteral("Notification permissions denied"));
        AppInitPrefs::instance().setNotificationPermission(false);
        break;
      case PermissionStatus::permanentlyDenied:
        Zlog::log()->info(
            QStringLiteral("Notification permissions permanently denied, open app settings"));
        // Stored before the settings page is awaited, so the answer is already handed over if
        // opening it throws.
        AppInitPrefs::instance().setNotificationPermission(false);
        co_await platform().openAppSettings();
        break;
      default:
        // The restricted, limited and provisional statuses store nothing, so the next
        // checkAppPermissions asks again.
        break;
    }
  } catch (...) {
    error = errorText(std::current_exception());
  }
  if (!error.isNull()) {
    Zlog::log()->error(QStringLiteral("[Permissions] Notification permissions failed: ") + error);
  }
}

}  // namespace tzm
