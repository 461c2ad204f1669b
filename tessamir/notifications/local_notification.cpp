/*
 * Binds a desktop notification service to the app. init connects the service's tap signal, reads
 * the app name from a process-wide source and awaits the service's own initialization; from then
 * on a tap travels through _handleNotificationResponse to onNotificationTap. Clearing
 * notifications does nothing until init has completed.
 */
#include "tessamir/notifications/local_notification.h"

#include <QDebug>
#include <stdexcept>

#include "platform/ui/desktop_notifications.h"

namespace tzm {

namespace {
std::function<QString()>& appNameSource() {
  static std::function<QString()> source;
  return source;
}
}  // namespace

void LocalNotification::setAppNameSource(std::function<QString()> source) {
  appNameSource() = std::move(source);
}

LocalNotification::LocalNotification() = default;

LocalNotification::LocalNotification(std::unique_ptr<DesktopNotifications> service)
    : _service(std::move(service)) {}

// Defined here because the unique_ptr member needs the complete DesktopNotifications type, which
// the header only forward-declares.
LocalNotification::~LocalNotification() = default;

DesktopNotifications& LocalNotification::service() {
  if (!_service) _service = std::make_unique<DesktopNotifications>();
  return *_service;
}

QCoro::Task<> LocalNotification::init() {
  DesktopNotifications& notifications = service();
  // The flag is set before the first await, so calling init again, even after a failure, does not
  // connect twice and handle one tap twice.
  if (!_tapsBound) {
    _tapsBound = true;
    QObject::connect(&notifications, &DesktopNotifications::tapped, &notifications,
                     [this](quint32 id, const QString& payload) {
                       _handleNotificationResponse(
                           {id, DesktopNotifications::kDefaultAction, payload});
                     });
  }
  const QString appName = appNameSource() ? appNameSource()() : QString();
  const std::optional<QString> failure = co_await notifications.initialize(appName);
  // Throwing here leaves isInitialized false, so cancelAllNotifications still returns at once.
  if (failure) throw std::runtime_error(failure->toStdString());
  // No launch from a notification on this platform: nothing to print.
  isInitialized = true;
}

QCoro::Task<> LocalNotification::cancelAllNotifications() {
  if (!isInitialized) co_return;
  co_await service().closeAll();
}

void LocalNotification::_handleNotificationResponse(const NotificationResponse& response) {
  if (!onNotificationTap) return;
  try {
    onNotificationTap(response);
  } catch (const std::exception& e) {
    qDebug().noquote() << "[LocalNotification] Error handling notification response:" << e.what();
  }
}

}  // namespace tzm
