// The app's binding to the desktop notification server: its identity, clearing its notifications
// at start and on each resume, and taps, whose payload (an app link) goes to the installed tap
// handler. Whether the app was launched from a notification cannot be known here: a desktop
// server cannot start us with a tap's payload, so that answer is always no.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tzm {

class DesktopNotifications;

struct NotificationResponse {
  quint32 id = 0;
  QString actionId;
  std::optional<QString> payload;
};

class LocalNotification {
 public:
  // The session bus's server, taken at init.
  LocalNotification();
  explicit LocalNotification(std::unique_ptr<DesktopNotifications> service);
  ~LocalNotification();

  bool isInitialized = false;
  std::function<void(const NotificationResponse&)> onNotificationTap;

  // Throws when there is no bus or no notification server.
  QCoro::Task<> init();
  // Closes what this process raised; nothing before init has completed.
  QCoro::Task<> cancelAllNotifications();
  void _handleNotificationResponse(const NotificationResponse& response);

  DesktopNotifications& service();

  // Where init reads the name the server shows for us; the UI's state installs it (this layer
  // lies below that state). No source: no name.
  static void setAppNameSource(std::function<QString()> source);

 private:
  std::unique_ptr<DesktopNotifications> _service;
  bool _tapsBound = false;
};

}  // namespace tzm
