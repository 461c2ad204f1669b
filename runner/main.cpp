// The program `tessamir`. Started with the internal worker argument it runs the background worker
// (and nothing else, no window); otherwise it makes the main window and runs the app library on
// it until the window is gone.
#include "tessamir/main.h"

#include <QApplication>
#include <QMainWindow>
#include <QStringList>
#include <memory>

#include "tessamir_core/proc/worker/bg_worker_main.h"

int main(int argc, char** argv) {
  if (tzm::isBgWorkerCommandLine(argc, argv)) return tzm::runBgWorker(argc, argv);

  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("Tessamir"));

  // The runner owns the window; the app re-configures it and destroys it when it closes.
  auto* window = new QMainWindow();
  window->setGeometry(10, 10, 500, 800);
  QObject::connect(window, &QObject::destroyed, &application, &QCoreApplication::quit);

  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  std::unique_ptr<tzm::AppRun> run = tzm::appMain(window, arguments);
  const int code = QApplication::exec();
  run.reset();
  return code;
}
