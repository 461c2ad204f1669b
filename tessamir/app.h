// The root view: builds the themed window content with its first page and route table, and
// answers the events of the whole app (the window's close button, lifecycle changes, window
// metrics, its own disposal).
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <optional>

#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/route.h"

namespace tzm {

class AppNotifier;
class OverlayHost;
class ThemeApplier;
class WindowHost;

enum class AppLifecycleState { resumed, inactive, paused, detached, hidden };

// "AppLifecycleState.resumed"
QString toString(AppLifecycleState state);
// Active: resumed, Inactive: inactive, Hidden: hidden, Suspended: paused.
AppLifecycleState lifecycleStateOf(Qt::ApplicationState state);

class MyApp : public QObject {
  Q_OBJECT

 public:
  // The route the app starts with.
  static constexpr const char* kHomeRoute = "/";

  // `window`, `notifier` and `themes` must outlive the root view.
  MyApp(WindowHost* window, AppNotifier* notifier, ThemeApplier* themes, QObject* parent = nullptr);
  ~MyApp() override;

  // The running root view, if any; its navigator is the app's navigator.
  static MyApp* instance();
  Navigator* navigator() const { return _navigator; }
  OverlayHost* overlays() const { return _overlays; }

  // Registers for the app's events, marks the UI ready and shows the first page.
  void start();

  // The route of a name in the route table, or none (logged) for a name outside it.
  std::unique_ptr<Route> onGenerateRoute(const QString& name, const QVariant& arguments);

  // The close button: store the window size, close the worker, destroy the window. A click while
  // this runs starts nothing.
  QCoro::Task<> onWindowClose();
  void didChangeAppLifecycleState(AppLifecycleState state);
  void didChangeMetrics();
  // A later start handed this instance a link: the window comes forward, and when the app is
  // already active (no resume will follow) the link is handled as a resume would.
  void onAppLinkHandedOver();
  // Closes the worker and the log file; runs once.
  QCoro::Task<> dispose();

 private:
  void lifecycle(AppLifecycleState state);

  QPointer<WindowHost> _window;
  AppNotifier* _notifier;
  ThemeApplier* _themes;
  QPointer<QWidget> _root;
  QPointer<OverlayHost> _overlays;
  QPointer<Navigator> _navigator;
  bool _closing = false;
  bool _disposed = false;
};

}  // namespace tzm
