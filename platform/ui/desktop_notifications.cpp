/*
 * Talks to the notification server through coroutines that await each D-Bus reply. initialize
 * comes first: it sets the name that raise sends and connects the two signals. raise files the
 * payload under the id the server chose, a tap looks it up there, and a close signal or closeAll
 * takes it out.
 */
#include "platform/ui/desktop_notifications.h"

#include <qcoro/qcorodbus.h>

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace tzm {

namespace {

QDBusMessage call(const QString& method) {
  return QDBusMessage::createMethodCall(DesktopNotifications::kService,
                                        DesktopNotifications::kPath,
                                        DesktopNotifications::kInterface, method);
}

}  // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), _bus(std::move(bus)) {}

QCoro::Task<std::optional<QString>> DesktopNotifications::initialize(QString appName) {
  _appName = appName;
  if (!_bus.isConnected()) co_return QStringLiteral("no session bus");
  QDBusPendingCall pending =
      _bus.asyncCall(call(QStringLiteral("GetServerInformation")), kCallLimitMs);
  const QDBusMessage reply = co_await qCoro(pending).waitForFinished();
  if (reply.type() != QDBusMessage::ReplyMessage) {
    co_return QStringLiteral("no notification server: ") + reply.errorName() +
        QStringLiteral(" ") + reply.errorMessage();
  }
  // A repeated initialize asks the server again but does not connect the signals again.
  if (!_listening) {
    // Bound to the name's owner: no other bus client can fake a tap.
    _bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    _bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint)));
    _listening = true;
  }
  co_return std::nullopt;
}

QCoro::Task<> DesktopNotifications::closeAll() {
  // The ids are copied and the table emptied before the first await, because close signals handled
  // during a wait change the table. A tap during the closing finds nothing and is ignored.
  const QList<quint32> ids = _raised.keys();
  _raised.clear();
  for (quint32 id : ids) {
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message << id;
    QDBusPendingCall pending = _bus.asyncCall(message, kCallLimitMs);
    co_await qCoro(pending).waitForFinished();
  }
}

QCoro::Task<std::optional<quint32>> DesktopNotifications::raise(QString summary, QString body,
                                                                 QString payload) {
  QDBusMessage message = call(QStringLiteral("Notify"));
  // The casts matter, since D-Bus matches argument types exactly. 0 replaces no earlier
  // notification, and -1 leaves the expiry to the server.
  message << _appName << quint32(0) << QString() << summary << body
          << QStringList{kDefaultAction, QStringLiteral("Open")} << QVariantMap() << qint32(-1);
  QDBusPendingCall pending = _bus.asyncCall(message, kCallLimitMs);
  const QDBusMessage reply = co_await qCoro(pending).waitForFinished();
  // An error or a reply without an id stores nothing, so no payload is left behind.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    co_return std::nullopt;
  }
  const quint32 id = reply.arguments().first().toUInt();
  _raised.insert(id, payload);
  co_return id;
}

void DesktopNotifications::onActionInvoked(uint id, const QString& action) {
  if (action != kDefaultAction) return;
  const auto raised = _raised.constFind(id);
  if (raised == _raised.constEnd()) return;  // another program's, or already closed
  // The entry stays until the close signal, so a second tap before that is reported too.
  Q_EMIT tapped(id, *raised);
}

void DesktopNotifications::onNotificationClosed(uint id, uint) {
  _raised.remove(id);
}

}  // namespace tzm
