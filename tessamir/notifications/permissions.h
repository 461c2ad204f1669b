// The permission to show notifications: asked once, the answer kept in the preferences. A desktop
// grants it at once and has no settings page of the app; tests put in other platforms.
#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

namespace tzm {

enum class PermissionStatus { granted, denied, permanentlyDenied, restricted, limited, provisional };

struct PermissionPlatform {
  std::function<QCoro::Task<PermissionStatus>()> requestNotifications;
  std::function<QCoro::Task<>()> openAppSettings;

  // Grants at once; opening the app's settings only logs.
  static PermissionPlatform desktop();
};

class Permissions {
 public:
  // Asks only when "notificationPermission" was never stored.
  static QCoro::Task<> checkAppPermissions();
  static QCoro::Task<> requestNotifyPermission();

  // The platform the two above ask; the desktop's by default.
  static PermissionPlatform& platform();
};

}  // namespace tzm
