// The app library's entry: prepares the UI context on the window the runner made, creates the
// application-wide singletons, reads the command line and starts the root view.
#pragma once

#include <QMap>
#include <QStringList>
#include <memory>

#include "tessamir/bloc/app_state.h"

class QMainWindow;

namespace tzm {

class AppLinkSource;
class MyApp;
class ThemeApplier;
class WindowHost;

struct AppOptions {
  AppStateOptions state;
  // Applies the theme choice; none: the app's own (TzmThemeApplier).
  ThemeApplier* themes = nullptr;
  // Where app links come from (claimAppInstance); none: no links.
  AppLinkSource* links = nullptr;
  // The library the splash video plays through; tests name a missing one, so the video's ready
  // call comes only when they make it.
  QString splashVideoLibrary = QStringLiteral("mpv");
};

// What the entry started; destroy it after the event loop has ended (it tears down the root view
// and the application state).
class AppRun {
 public:
  AppRun() = default;
  ~AppRun();
  AppRun(const AppRun&) = delete;
  AppRun& operator=(const AppRun&) = delete;

  WindowHost* window() const { return _window.get(); }
  MyApp* app() const { return _app.get(); }

 private:
  friend std::unique_ptr<AppRun> appMain(QMainWindow*, const QStringList&, AppOptions);
  std::unique_ptr<WindowHost> _window;
  std::unique_ptr<ThemeApplier> _ownThemes;
  std::unique_ptr<MyApp> _app;
};

// `arguments` is the command line without the program path. Needs a QApplication.
std::unique_ptr<AppRun> appMain(QMainWindow* window, const QStringList& arguments,
                                AppOptions options = {});

// Stores the text after the first "=" of each "--dataDir=" argument under "dataDir", the last
// such argument winning; an empty value counts as absent. Tests of the whole program also pass
// "--test-share-relay=<port>" (under "testShareRelay"), which the worker gets.
void _parseArgs(const QStringList& arguments, QMap<QString, QString>& args);

}  // namespace tzm
