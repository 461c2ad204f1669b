// The program `tessamir`'s code, in a library the program file opens (launcher.cpp). Started
// with the internal worker argument it runs the background worker (and nothing else, no window);
// otherwise it makes the main window, hidden, and runs the app library on it until the window is
// gone. The window first shows once the app lets its first frame through
// (platform/ui/first_frame_hold.h). A start on a data directory that a running instance serves
// hands that instance its app link and ends (tessamir/app_instance.h).
#include "runner_main.h"

#include "tessamir/main.h"

#include <QApplication>
#include <QMainWindow>
#include <QStringList>
#include <QWindow>
#include <cstdio>
#include <memory>

#include "platform/runner/runner_host.h"
#include "platform/ui/start_marks.h"
#include "tessamir/app_instance.h"
#include "tessamir_core/proc/worker/bg_worker_main.h"

int tzm_runner_main(int argc, char** argv) {
  if (tzm::isBgWorkerCommandLine(argc, argv)) return tzm::runBgWorker(argc, argv);

  tzm::StartMarks::mark("main");
  tzm::runner::tuneAllocator();
  tzm::runner::attachConsole();
  // An argument that is not valid text stops here: in its place an empty or mangled text would
  // change what the app does (an unreadable --dataDir= would open the default data directory).
  const tzm::runner::RunnerArguments arguments = tzm::runner::commandLineToUtf8Args(argc, argv);
  if (arguments.invalid) {
    std::fprintf(stderr, "%s\n", tzm::runner::describeInvalidArgument(*arguments.invalid).c_str());
    return 1;
  }
  const tzm::runner::ComApartment com;

  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("Tessamir"));
  tzm::StartMarks::mark("application made");

  QStringList appArguments;
  for (const std::string& argument : arguments.list) {
    appArguments << QString::fromStdString(argument);
  }
  // Before any window or worker: a start on a data directory in use hands its link over and ends.
  tzm::AppInstance instance = tzm::claimAppInstance(appArguments);
  if (!instance.links) return instance.exitCode;
  tzm::StartMarks::mark("instance claimed");

  // The runner owns the window; the app re-configures it and destroys it when it closes. Logical
  // pixels: Qt places and sizes it at the monitor's DPI and follows DPI changes itself.
  auto* window = new QMainWindow();
  window->setWindowTitle(QStringLiteral("Tessamir"));
  window->setGeometry(10, 10, 500, 800);
  const WId nativeWindow = window->winId();  // created hidden
  if (!window->windowHandle()) {
    std::fputs("tessamir: the main window could not be created\n", stderr);
    delete window;
    return 1;
  }
  tzm::runner::followSystemTitleBarTheme(nativeWindow);
  QObject::connect(window, &QObject::destroyed, &application, &QCoreApplication::quit);

  tzm::AppOptions options;
  options.links = instance.links.get();
  tzm::StartMarks::mark("window made");
  std::unique_ptr<tzm::AppRun> run = tzm::appMain(window, appArguments, std::move(options));
  tzm::StartMarks::mark("app started, event loop");
  const int code = QApplication::exec();
  run.reset();
  return code;
}
