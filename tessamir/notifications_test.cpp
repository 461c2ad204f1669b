// Desktop notifications over a private session bus with a notification server of the test's own,
// and the notification permission over a scripted platform.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTest>

#include "platform/ui/desktop_notifications.h"
#include "tessamir/app.h"
#include "tessamir/channelz/app_links_state.h"
#include "tessamir/notifications/local_notification.h"
#include "tessamir/notifications/permissions.h"
#include "tessamir/ui_utilz/tzm_theme_applier.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Travels as the notification's payload; the invite-code value at its end is what the pending link
// must hold after the tap.
const QString kInvite =
    QStringLiteral("com.tessamir://tzm/chat?invite-code=5E1F0C3A-1111-4222-8333-944455556666");

// org.freedesktop.Notifications as a desktop's server answers it, recording the calls.
class FakeNotificationServer final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  // Method names in order of arrival, so a test can assert both that a call came and that no other
  // did.
  QStringList calls;
  QString notifiedApp;
  QList<uint> closed;

 public Q_SLOTS:
  // QtDBus sends the return value and then the three reference parameters as the reply's four
  // output arguments, so their order is part of the interface.
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    calls << QStringLiteral("GetServerInformation");
    vendor = QStringLiteral("test");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
  }
  uint Notify(const QString& app, uint, const QString&, const QString&, const QString&,
              const QStringList&, const QVariantMap&, int) {
    calls << QStringLiteral("Notify");
    notifiedApp = app;
    // Incremented before it is returned: starting from 40, the first notification gets id 41 and
    // the second 42.
    return ++_next;
  }
  void CloseNotification(uint id) {
    calls << QStringLiteral("CloseNotification");
    closed << id;
  }

 private:
  uint _next = 40;
};

// A session bus of the test's own: no service is activated on it, so nothing but the test's
// server answers.
class PrivateBus {
 public:
  // Writes a bus configuration into the temporary directory, starts a daemon on it and reads the
  // address the daemon prints, which connect() needs.
  PrivateBus() {
    QFile config(dir.filePath(QStringLiteral("bus.conf")));
    EXPECT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                     "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                     "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                     "<auth>EXTERNAL</auth><policy context=\"default\"><allow "
                     "send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                     "<allow own=\"*\"/></policy></busconfig>")
                     .arg(dir.path())
                     .toUtf8());
    config.close();
    // Without forking, the daemon stays this QProcess's child, so the destructor's terminate()
    // reaches it. The printed address comes back through its standard output.
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config.fileName(),
                  QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    EXPECT_TRUE(daemon.waitForStarted(5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return daemon.canReadLine(); }, 5000));
    address = QString::fromUtf8(daemon.readLine()).trimmed();
  }
  ~PrivateBus() {
    // Qt keeps connections by name for the whole process. Without this, the next fixture would ask
    // for the same names and get connections to the bus that has gone.
    for (const QString& name : names) QDBusConnection::disconnectFromBus(name);
    daemon.terminate();
    daemon.waitForFinished(3000);
  }
  QDBusConnection connect(const QString& name) {
    names << name;
    return QDBusConnection::connectToBus(address, name);
  }

  // Declared before the daemon, so it is destroyed after it: the directory holds both the
  // configuration and the bus socket.
  QTemporaryDir dir;
  QProcess daemon;
  QString address;
  QStringList names;
};

// Puts the fake server and the app on two connections of one private bus, so calls and signals
// between them pass through a real daemon.
class NotificationsTest : public testui::UiStoreTest {
 protected:
  NotificationsTest() {
    // Only the object is exported here. The service name is claimed by the test that wants a
    // server; without it the app finds nobody to call, although the fake exists.
    server.registerObject(DesktopNotifications::kPath, &fake, QDBusConnection::ExportAllSlots);
    PackageInfo package;
    package.appName = QStringLiteral("Tessamir Test");
    state().packageInfo = package;
  }
  ~NotificationsTest() override { AppLinksState::instance().cancelSubscription(); }

  // Each call puts in a fresh LocalNotification over the given connection, so isInitialized starts
  // false again and the tap signal is not yet bound.
  void useBus(QDBusConnection connection) {
    state().localNotification =
        std::make_unique<LocalNotification>(std::make_unique<DesktopNotifications>(connection));
    AppLinksState::instance().init(nullptr);
  }
  template <class T>
  void finish(const std::shared_ptr<testui::Ended<T>>& ended) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended->done; }, 10'000));
  }
  // Plays the server's side of a click: the signal leaves the server's connection with the path
  // and interface of the notification service, carrying the id first and the action key second.
  void invoke(uint id, const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal(
        DesktopNotifications::kPath, DesktopNotifications::kInterface, QStringLiteral("ActionInvoked"));
    signal << id << action;
    server.send(signal);
  }

  // Must stay above the two connections, whose initializers call bus.connect(), and so is also
  // destroyed after them.
  PrivateBus bus;
  QDBusConnection server = bus.connect(QStringLiteral("tzm-test-server"));
  QDBusConnection app = bus.connect(QStringLiteral("tzm-test-app"));
  FakeNotificationServer fake;
};

TEST_F(NotificationsTest, InitAndTheResumesCancelReachTheServerAndATapBecomesThePendingLink) {
  ASSERT_TRUE(server.registerService(DesktopNotifications::kService));
  useBus(app);
  LocalNotification& notifications = *state().localNotification;
  finish(start(notifications.cancelAllNotifications()));  // before init: nothing
  EXPECT_TRUE(fake.calls.isEmpty());
  finish(start(state().initNotify()));
  EXPECT_TRUE(notifications.isInitialized);
  // The list is compared whole, so init may make just this one call, and the cancel before it must
  // have left no trace.
  EXPECT_EQ(fake.calls, QStringList{QStringLiteral("GetServerInformation")});

  auto raised = start(notifications.service().raise(QStringLiteral("New message"), QString(), kInvite));
  finish(raised);
  // Two layers are checked: whether the task delivered a result, and whether that result holds an
  // id. Hence the double dereference below.
  ASSERT_TRUE(raised->value && *raised->value);
  const uint id = **raised->value;
  EXPECT_EQ(fake.notifiedApp, QStringLiteral("Tessamir Test"));

  // Another program's notification, another action: ignored.
  invoke(id + 100, QStringLiteral("default"));
  // With the first id being 41, the two signals are (141, default) and (41, reply): each is wrong
  // in one part only, so both the id and the action have to be checked to ignore them.
  invoke(id, QStringLiteral("reply"));
  // There is no event to wait for when nothing should happen, so a fixed pause lets both signals
  // arrive before the check.
  QTest::qWait(200);
  EXPECT_FALSE(AppLinksState::instance().hasPendingLink());
  invoke(id, QStringLiteral("default"));
  ASSERT_TRUE(QTest::qWaitFor([] { return AppLinksState::instance().hasPendingLink(); }, 5000));
  EXPECT_EQ(AppLinksState::instance().pendingLink->inviteCode,
            QStringLiteral("5E1F0C3A-1111-4222-8333-944455556666"));
  EXPECT_TRUE(logged(QStringLiteral("[ALS] Local notification tapped: ") +
                     linkForLog(QUrl(kInvite))));
  // AppLinksState outlives this step, so the link is dropped before the root view is built and
  // cannot play a part in the resume.
  AppLinksState::instance().pendingLink.reset();

  // A resume closes what this process raised.
  TzmThemeApplier themes;
  MyApp root(nullptr, state().appNotifier.get(), &themes);
  root.didChangeAppLifecycleState(AppLifecycleState::resumed);
  // The resume hands back nothing to wait on, so the server's record is polled. Comparing the
  // whole list also proves that one id was closed, and only once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake.closed == QList<uint>{id}; }, 5000));
}

TEST_F(NotificationsTest, WithoutAServerStartUpLogsAndGoesOn) {
  // The bus has no notification server; then no bus at all.
  for (QDBusConnection connection : {app, QDBusConnection(QStringLiteral("tzm-no-bus"))}) {
    // Cleared in each round, so the error logged for the first connection cannot satisfy the check
    // for the second.
    Zlog::clearLogList();
    useBus(connection);
    finish(start(state().initNotify()));
    EXPECT_TRUE(logged(QStringLiteral("[AST] initNotify() ERR: ")));
    EXPECT_FALSE(state().localNotification->isInitialized);
  }
  EXPECT_TRUE(fake.calls.isEmpty());
}

// The functions returned by platform() capture this object, so it must outlive every request made
// through them; the counters tell afterwards what was called.
struct ScriptedPlatform {
  std::optional<PermissionStatus> answer;  // none: the request fails
  int asked = 0;
  int settingsOpened = 0;

  PermissionPlatform platform() {
    return {[this]() -> QCoro::Task<PermissionStatus> {
              ++asked;
              // Thrown inside the coroutine, so it surfaces where requestNotifyPermission awaits
              // the request, within its try block.
              if (!answer) throw std::runtime_error("the platform refused");
              co_return *answer;
            },
            [this]() -> QCoro::Task<> {
              ++settingsOpened;
              co_return;
            }};
  }
};

TEST_F(NotificationsTest, ThePermissionIsAskedOnceAndItsAnswerKept) {
  const struct {
    // Empty means never stored, which differs from false. In the first row a stored false stands,
    // with no request, although the platform would grant.
    std::optional<bool> stored;
    std::optional<PermissionStatus> answer;
    int asked;
    std::optional<bool> kept;
    int settingsOpened;
    const char* line;
  } cases[] = {
      {false, PermissionStatus::granted, 0, false, 0, nullptr},
      {true, PermissionStatus::denied, 0, true, 0, nullptr},
      {{}, PermissionStatus::granted, 1, true, 0, "Notification permissions granted"},
      {{}, PermissionStatus::denied, 1, false, 0, "Notification permissions denied"},
      {{}, PermissionStatus::permanentlyDenied, 1, false, 1,
       "Notification permissions permanently denied, open app settings"},
      {{}, PermissionStatus::restricted, 1, {}, 0, nullptr},
      {{}, std::nullopt, 1, {}, 0, "[Permissions] Notification permissions failed"},
  };
  // A copy, not a reference: the loop overwrites the shared platform, and this value restores it
  // afterwards.
  const PermissionPlatform desktop = Permissions::platform();
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(row++);
    // A new file for each row, so no answer carries over. The trace above has already incremented
    // row, so trace 0 goes with p1.ini.
    AppInitPrefs::instance().init(temp.filePath(QStringLiteral("p%1.ini").arg(row)));
    if (c.stored) AppInitPrefs::instance().setNotificationPermission(*c.stored);
    ScriptedPlatform scripted{c.answer};
    Permissions::platform() = scripted.platform();
    Zlog::clearLogList();
    finish(start(Permissions::checkAppPermissions()));
    EXPECT_EQ(scripted.asked, c.asked);
    // Compares optionals, so the restricted and failing rows pass only if nothing was stored; a
    // stored false would not do.
    EXPECT_EQ(AppInitPrefs::instance().getNotificationPermission(), c.kept);
    EXPECT_EQ(scripted.settingsOpened, c.settingsOpened);
    if (c.line) EXPECT_TRUE(logged(QString::fromLatin1(c.line)));
  }
  // The desktop grants at once.
  Permissions::platform() = desktop;
  AppInitPrefs::instance().init(temp.filePath(QStringLiteral("desktop.ini")));
  finish(start(Permissions::checkAppPermissions()));
  EXPECT_EQ(AppInitPrefs::instance().getNotificationPermission(), true);
}

}  // namespace
}  // namespace tzm

#include "notifications_test.moc"
