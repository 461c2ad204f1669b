#include "tessamir/main.h"

#include <QLocale>
#include <QMainWindow>

#include "platform/ui/app_link_source.h"
#include "platform/ui/window_host.h"
#include "splash_video/splash_video.h"
#include "tessamir/app.h"
#include "tessamir/channelz/app_links_state.h"
#include "tessamir/ui_utilz/tzm_theme_applier.h"
#include "tessamir/widgetz/wheel_focus_guard.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

constexpr QSize kInitialSize(500, 800);
constexpr QSize kMinimumSize(400, 400);
const QString kDataDirOption = QStringLiteral("--dataDir=");
const QString kTestShareRelayOption = QStringLiteral("--test-share-relay=");

// Holds the window's first showing until the splash video's first frame, and opens libmpv; a
// libmpv that cannot be opened leaves the splash black and start-up goes on. A desktop has no
// audio session to configure.
void initSplashVideo(const QString& library) {
  SplashVideo::initialize(library);
}
void configureAudioSession() {}

void applyWindowOptions(WindowHost& window) {
  window.restoreNormal();
  window.setSize(kInitialSize);
  window.setMinimumSize(kMinimumSize);
  window.setTitle(QStringLiteral("Tessamir"));
  window.showAndFocus();
}

}  // namespace

void _parseArgs(const QStringList& arguments, QMap<QString, QString>& args) {
  for (const QString& argument : arguments) {
    if (argument.startsWith(kTestShareRelayOption)) {
      bool ok = false;
      const int port = argument.mid(kTestShareRelayOption.size()).toInt(&ok);
      if (ok && port > 0 && port <= 65535) {
        args.insert(QStringLiteral("testShareRelay"), QString::number(port));
      }
      continue;
    }
    if (!argument.startsWith(kDataDirOption)) continue;
    // Everything after the option's own "=", so a path may itself hold "=".
    const QString value = argument.mid(kDataDirOption.size());
    if (!value.isEmpty()) args.insert(QStringLiteral("dataDir"), value);
  }
}

std::unique_ptr<AppRun> appMain(QMainWindow* window, const QStringList& arguments,
                                AppOptions options) {
  auto run = std::make_unique<AppRun>();
  // 1. The toolkit: English is the only locale.
  QLocale::setDefault(QLocale(QLocale::English));
  // 2. Nothing is logged until start-up opens the UI log file.
  Zlog::setLog(Zlog::logOff());
  // 3., 4.
  initSplashVideo(options.splashVideoLibrary);
  configureAudioSession();
  // 5. The window manager, close prevented.
  run->_window = std::make_unique<WindowHost>(window);
  run->_window->setPreventClose(true);
  // 6. The window options, then show it.
  applyWindowOptions(*run->_window);
  // 7., 8. The application-wide singletons.
  AppState& state = AppState::create(std::move(options.state));
  AppLinksState::instance().init(options.links);
  // 9.
  _parseArgs(arguments, state.args);
  // 10. The root view.
  WheelFocusGuard::install();
  ThemeApplier* themes = options.themes;
  if (!themes) {
    run->_ownThemes = std::make_unique<TzmThemeApplier>();
    themes = run->_ownThemes.get();
  }
  run->_app = std::make_unique<MyApp>(run->_window.get(), state.appNotifier.get(), themes);
  run->_app->start();
  if (options.links) {
    MyApp* app = run->_app.get();
    QObject::connect(options.links, &AppLinkSource::linkReceived, app,
                     [app] { app->onAppLinkHandedOver(); });
  }
  return run;
}

AppRun::~AppRun() {
  _app.reset();
  _window.reset();
  AppState::destroy();
}

}  // namespace tzm
