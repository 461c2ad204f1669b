// A whole app started by its entry on a window of the test, in virtual time, over temp folders and
// a scripted worker bridge.
#pragma once

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>

#include "tessamir/app.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/main.h"
#include "tessamir/ui_utilz/app_init_prefs.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir_core/utilz/zlog.h"
#include "testing/ui/fake_worker_bridge.h"
#include "testing/ui/grabs.h"
#include "testing/ui/virtual_time.h"
#include "testing/ui/virtual_ui_runtime.h"

namespace tzm {

class AppRunTest : public ::testing::Test {
 protected:
  AppRunTest() {
    QDir().mkpath(QFileInfo(preferencesFile()).absolutePath());
    markChangeLogSeen();
  }
  ~AppRunTest() override {
    testui::saveGrab(window);
    run.reset();
    delete window.data();
    QCoro::waitFor(Zlog::closeFileLogger());
    Zlog::setLog(Zlog::logNormal());
    Zlog::clearLogList();
  }

  // Start-up pages check for the changelog: tests that are not about it have seen it.
  void markChangeLogSeen() const { markChangeLogSeen(preferencesFile()); }
  static void markChangeLogSeen(const QString& file) {
    QSettings(file, QSettings::IniFormat)
        .setValue(QStringLiteral("lastChangelogVersion"),
                  QString::fromLatin1(AppInitPrefs::kChangeLogVersion));
  }

  QString documents() const { return temp.filePath(QStringLiteral("Documents")); }
  QString preferencesFile() const {
    return temp.filePath(QStringLiteral("config/preferences.ini"));
  }

  AppOptions options() {
    AppOptions o;
    o.state.createBridge = fake->factory();
    o.state.documentsFolder = [d = documents()] { return std::optional<QString>(d); };
    o.state.preferencesFile = preferencesFile();
    o.themes = themes;
    o.splashVideoLibrary = QStringLiteral("tzm-no-video-player");
    return o;
  }

  void start(const QStringList& arguments = {}) { start(arguments, options()); }
  void start(const QStringList& arguments, AppOptions o) {
    run = appMain(window, arguments, std::move(o));
    routesSeen.names.clear();
    routesSeen.watched = false;
  }

  Navigator* navigator() const { return run->app()->navigator(); }
  QString currentRouteName() const {
    Route* route = navigator()->currentRoute();
    return route ? route->name() : QString();
  }
  // The start-up routed to `routeName`: it was current at some point (the layout switch may have
  // replaced it since, when the window is too narrow or too wide for it).
  bool startsUpTo(const QString& routeName) {
    if (!routesSeen.watched && navigator()) {
      navigator()->addObserver(&routesSeen);
      routesSeen.watched = true;
    }
    return time.advanceUntil(
        [&] { return currentRouteName() == routeName || routesSeen.names.contains(routeName); });
  }
  // The first line of a log file, read once the file logger has let it go.
  static QString firstLine(const QString& path) {
    QCoro::waitFor(Zlog::closeFileLogger());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("(no file ") + path + ')';
    return QString::fromUtf8(file.readLine()).trimmed();
  }
  bool logged(const QString& text) const {
    return Zlog::logList().join(QLatin1Char('\n')).contains(text);
  }

  struct RoutesSeen final : NavigatorObserver {
    void didPush(Route* route, Route*) override { names << route->name(); }
    void didReplace(Route* route, Route*) override { names << route->name(); }
    QStringList names;
    bool watched = false;
  };

  QTemporaryDir temp;
  RoutesSeen routesSeen;
  testui::VirtualTime time;
  testui::VirtualUiRuntime runtime{time};
  std::shared_ptr<testui::FakeWorkerBridge> fake = std::make_shared<testui::FakeWorkerBridge>();
  ThemeApplier* themes = nullptr;
  QPointer<QMainWindow> window = new QMainWindow();
  std::unique_ptr<AppRun> run;
};

}  // namespace tzm
