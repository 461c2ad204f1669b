/*
 * Ties the application's window, theme, pages and background worker together. start() connects the
 * Qt and window signals, builds the root widget with its overlays and navigator, and pushes the
 * splash page; later pages come by name through onGenerateRoute. Changes of application state pass
 * through didChangeAppLifecycleState to lifecycle, which drives the worker's health check and the
 * UI-ready flag in the shared AppState. Shutdown has two entries, onWindowClose for the window and
 * dispose for the end of the process, and each has a flag that makes repeated calls return at
 * once.
 */
#include "tessamir/app.h"

#include <QApplication>
#include <QStackedWidget>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/ui/window_host.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/channelz/app_links_state.h"
#include "tessamir/channelz/channel_list_page.h"
#include "tessamir/devtoolz/test_attachment_progress_page.h"
#include "tessamir/mixins/alert_capable_mixin.h"
#include "tessamir/notify/app_notifier.h"
#include "tessamir/pagez/chat_page.h"
#include "tessamir/pagez/chat_responsive_page.h"
#include "tessamir/pagez/fatal_error_page.h"
#include "tessamir/pagez/host_pages.h"
#include "tessamir/pagez/splash_page_video.h"
#include "tessamir/relayz/relay_list_page.h"
#include "tessamir/ui_utilz/app_init_prefs.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/overlay_host.h"
#include "tessamir/ui_utilz/theme_applier.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// Set by the constructor and cleared by the destructor; not owned.
MyApp* runningApp = nullptr;

// A route name, the factory for its page and the transition to show it with. The name is a bare
// pointer, so it must outlive the table, as string literals do.
struct PageEntry {
  const char* name;
  std::function<QWidget*()> build;
  PageTransition transition;
};

// The route table's pages (the fatal error page takes its text apart).
const std::vector<PageEntry>& pageEntries() {
  // Built on the first call and kept. The factories run when a page is made, so the settings page
  // takes the notifier that AppState holds at that moment.
  static const std::vector<PageEntry> entries = {
      {"/TestPage", [] { return new TestPage(); }, PageTransition::fade},
      {"/settings",
       [] { return new SettingsPage(AppState::instance().appNotifier.get()); },
       PageTransition::fade},
      {"/ChannelListPage", [] { return new ChannelListPage(); }, PageTransition::none},
      {"/RelayListPage", [] { return new RelayListPage(); }, PageTransition::fade},
      {"/LogViewerPage", [] { return new LogViewerPage(); }, PageTransition::fade},
      {"/EventsViewerPage", [] { return new EventsViewerPage(); }, PageTransition::fade},
      {"/chat_responsive", [] { return new ChatResponsivePage(); }, PageTransition::none},
      {TestAttachmentProgressPage::kRouteName, [] { return new TestAttachmentProgressPage(); },
       PageTransition::fade},
  };
  return entries;
}

// The pages the responsive layout switch and the list build.
void installLayoutSwitchPages() {
  LayoutSwitchPages& pages = LayoutSwitchPages::instance();
  pages.channelList = [] { return new ChannelListPage(); };
  // The hook receives the notifier first and the channel second, while ChatPage takes them the
  // other way round.
  pages.chatPage = [](std::shared_ptr<DynamicMessagesNotify> notify,
                      std::shared_ptr<ChannelStateUI> channel) {
    return new ChatPage(std::move(channel), std::move(notify));
  };
  pages.chatResponsive = [] { return new ChatResponsivePage(); };
}

}  // namespace

QString toString(AppLifecycleState state) {
  // Indexed by the enum's numeric value, so the names must stay in the order of AppLifecycleState
  // and a new state needs a name here.
  static const char* const names[] = {"resumed", "inactive", "paused", "detached", "hidden"};
  return QStringLiteral("AppLifecycleState.") + QString::fromLatin1(names[static_cast<int>(state)]);
}

// Translates Qt's four states; suspended becomes paused. The return after the switch covers a
// value outside the enumerators and treats it as inactive.
AppLifecycleState lifecycleStateOf(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive:
      return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
      return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
      return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
      return AppLifecycleState::paused;
  }
  return AppLifecycleState::inactive;
}

MyApp::MyApp(WindowHost* window, AppNotifier* notifier, ThemeApplier* themes, QObject* parent)
    : QObject(parent), _window(window), _notifier(notifier), _themes(themes) {
  runningApp = this;
}

MyApp::~MyApp() {
  // A newer MyApp may have taken the pointer over, and it must then stay registered.
  if (runningApp == this) runningApp = nullptr;
  delete _root.data();  // its navigator builds routes through this object
}

MyApp* MyApp::instance() {
  return runningApp;
}

// Call once, after construction. The UI-ready flag and the layout pages are set up before the
// first page is pushed, and the route observer is added before that push too.
void MyApp::start() {
  // initState
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState s) { didChangeAppLifecycleState(lifecycleStateOf(s)); });
  // The event loop is ending, so dispose cannot simply be started and left: waitFor runs a nested
  // loop until the worker and the log file are closed.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { QCoro::waitFor(dispose()); });
  if (_window) {
    connect(_window, &WindowHost::closeRequested, this, [this] { onWindowClose(); });
    connect(_window, &WindowHost::metricsChanged, this, &MyApp::didChangeMetrics);
  }
  AppState::instance().isUIReady = true;
  installLayoutSwitchPages();

  // build: a theme change applies at once (Qt has no theme animation).
  _themes->apply(_notifier->choice());
  connect(_notifier, &ChangeNotifier::changed, this,
          [this] { _themes->apply(_notifier->choice()); });
  _root = new QWidget();
  _overlays = new OverlayHost(_root);
  // The callback captures this, which is why the destructor deletes the root widget while the
  // object still exists.
  _navigator = new Navigator(_root, _overlays, [this](const QString& name, const QVariant& args) {
    return onGenerateRoute(name, args);
  });
  _navigator->addObserver(&AppState::instance().routeObserver);
  if (_window) _window->setContent(_root);
  // The home route is made directly here and does not go through onGenerateRoute.
  _navigator->push(std::make_unique<PageRoute>(
      QString::fromLatin1(kHomeRoute), QVariant(), [] { return new SplashPageVideo(); },
      PageTransition::none));
}

// Turns a route name into a route, or null for an unknown name. The fatal error page is handled
// first because its factory needs the arguments; the table's factories take none.
std::unique_ptr<Route> MyApp::onGenerateRoute(const QString& name, const QVariant& arguments) {
  Zlog::log()->warning(QStringLiteral("[WTF] onGenerateRoute called with route: ") + name);
  if (name == QLatin1String("/FatalErrorPage")) {
    // Keeps "no argument" apart from an argument that is an empty string.
    const std::optional<QString> text =
        arguments.isValid() ? std::optional<QString>(arguments.toString()) : std::nullopt;
    return std::make_unique<PageRoute>(name, arguments,
                                       [text] { return new FatalErrorPage(text); });
  }
  for (const PageEntry& entry : pageEntries()) {
    if (name != QLatin1String(entry.name)) continue;
    return std::make_unique<PageRoute>(name, arguments, entry.build, entry.transition);
  }
  Zlog::log()->error(QStringLiteral("[WTF] onGenerateRoute DEFAULT case triggered! route: ") +
                     name);
  return nullptr;
}

// Saves the window size, closes the worker and then destroys the window. Failures are logged and
// do not keep the window open. After a fatal error the worker is left alone and the window goes at
// once.
QCoro::Task<> MyApp::onWindowClose() {
  if (_closing) co_return;
  // Not reset, so another close request during the await below returns immediately.
  _closing = true;
  // The window may be deleted while the worker closes; the QPointer then reads as null. The code
  // after the await uses this local and no member.
  QPointer<WindowHost> window = _window;
  AppState& state = AppState::instance();
  if (state.fatalError) {
    Zlog::log()->warning(QStringLiteral(
        "[onWindowClose] Fatal error state — skipping proc cleanup, destroying window"));
    if (window) window->destroy();
    co_return;
  }
  std::exception_ptr failure;
  try {
    Zlog::log()->info(
        QStringLiteral("[macOS] onWindowClose -> saving window size & running cleanup"));
    if (!window || !window->isAlive()) throw std::runtime_error("the window is gone");
    // Read before the await, while the window is known to be alive.
    const QSize size = window->size();
    AppInitPrefs::instance().setWindowSize(size.width(), size.height());
    if (!state.proc) throw std::runtime_error("no background worker to close");
    co_await state.proc->close();
  } catch (...) {
    // Kept for after the try block, where it is rethrown just to get its text. A missing window or
    // worker arrives here the same way as a failed close.
    failure = std::current_exception();
  }
  if (failure) {
    QString error = QStringLiteral("unknown error");
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    } catch (...) {
    }
    Zlog::log()->info(QStringLiteral("[macOS] Cleanup error: \n") + error + QStringLiteral("\n"));
  }
  if (window) window->destroy();
}

// Called from a Qt signal, and exceptions must not escape into Qt's event loop, so standard ones
// are logged here.
void MyApp::didChangeAppLifecycleState(AppLifecycleState state) {
  Zlog::log()->fatal(QStringLiteral("[WTF] AppLifecycleState: ") + toString(state));
  try {
    lifecycle(state);
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[WTF] CRITICAL ERROR in didChangeAppLifecycleState (") +
                       toString(state) + QStringLiteral("):\n") + QString::fromUtf8(e.what()) +
                       QStringLiteral("\nStack trace:\n"));
  }
}

// Resuming restarts the health check and marks the UI ready before a waiting link is handled.
// Going inactive pauses the health check but leaves the UI ready, since the window may still be
// visible; paused and detached clear the flag.
void MyApp::lifecycle(AppLifecycleState lifecycleState) {
  AppState& state = AppState::instance();
  switch (lifecycleState) {
    case AppLifecycleState::resumed:
      Zlog::log()->info(QStringLiteral("[WTF] AppLifecycleState.resumed"));
      state.localNotification->cancelAllNotifications();
      // The bridge can be null, in which case the rest of the resume steps still run.
      if (std::shared_ptr<WorkerBridge> bridge = state.getProcInitSafe()) {
        bridge->resumeHealthCheck();
        bridge->appResumeDesktop();  // not awaited
      }
      state.isUIReady = true;
      AppLinksState::instance().handleDeepLink(GlobalUIAlert::currentContext());
      break;
    case AppLifecycleState::inactive:
      Zlog::log()->info(QStringLiteral("[WTF] AppLifecycleState.inactive"));
      if (std::shared_ptr<WorkerBridge> bridge = state.getProcInitSafe())
        bridge->pauseHealthCheck();
      break;
    case AppLifecycleState::paused:
      Zlog::log()->info(QStringLiteral("[WTF] AppLifecycleState.paused"));
      state.isUIReady = false;
      break;
    case AppLifecycleState::detached:
      Zlog::log()->info(QStringLiteral("[WTF] AppLifecycleState.detached"));
      state.isUIReady = false;
      break;
    case AppLifecycleState::hidden:
      break;
  }
}

void MyApp::onAppLinkHandedOver() {
  if (_window) _window->showAndFocus();
  // An application that is already active gets no state change, so the link is handled now.
  // Otherwise the resumed case picks it up once the window is activated.
  if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
    AppLinksState::instance().handleDeepLink(GlobalUIAlert::currentContext());
  }
}

void MyApp::didChangeMetrics() {
  // Size changes can arrive when there is no AppState, and are then ignored.
  if (AppState::exists()) AppState::instance().notifyMetricsChanged();
}

// Winds down in order: application signals, link subscription, worker, window signals, log file.
// The log closes last so that a failed worker close can still be written.
QCoro::Task<> MyApp::dispose() {
  if (_disposed) co_return;
  _disposed = true;
  Zlog::log()->info(QStringLiteral("[WTF] AppLifecycleState.dispose()"));
  // Done before the first await, so no lifecycle change reaches this object while the worker is
  // closing.
  disconnect(qApp, nullptr, this, nullptr);
  AppLinksState::instance().cancelSubscription();
  if (AppState::exists()) {
    // The local shared pointer keeps the bridge alive across the await, even if AppState lets go
    // of it meanwhile.
    if (std::shared_ptr<WorkerBridge> bridge = AppState::instance().proc) {
      try {
        co_await bridge->close();
      } catch (const std::exception& e) {
        Zlog::log()->error(QStringLiteral("[WTF] dispose: worker close failed"), e);
      }
    }
  }
  if (_window) disconnect(_window, nullptr, this, nullptr);
  co_await Zlog::closeFileLogger();
}

}  // namespace tzm
