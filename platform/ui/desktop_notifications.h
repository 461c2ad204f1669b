// The desktop notification server (org.freedesktop.Notifications on the session bus): who we are,
// closing what this process raised, and taps. A tap is the server's ActionInvoked "default" for a
// notification this process raised; its payload is kept here by id, since the server keeps none.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

namespace tzm {

class DesktopNotifications final : public QObject {
  Q_OBJECT

 public:
  static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
  static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
  static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
  static inline const QString kDefaultAction = QStringLiteral("default");
  static constexpr int kCallLimitMs = 5000;

  explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                QObject* parent = nullptr);

  // Asks the server for its information and starts listening for taps: none when it answered,
  // else why not (no bus, no server).
  QCoro::Task<std::optional<QString>> initialize(QString appName);
  // Closes every notification this process raised and still shows.
  QCoro::Task<> closeAll();
  // Raises a notification whose tap hands on `payload` (nothing of the app raises one; tests do).
  QCoro::Task<std::optional<quint32>> raise(QString summary, QString body, QString payload);

  QList<quint32> raisedIds() const { return _raised.keys(); }

 Q_SIGNALS:
  void tapped(quint32 id, const QString& payload);

 private Q_SLOTS:
  void onActionInvoked(uint id, const QString& action);
  void onNotificationClosed(uint id, uint reason);

 private:
  QDBusConnection _bus;
  QString _appName;
  QHash<quint32, QString> _raised;
  bool _listening = false;
};

}  // namespace tzm
