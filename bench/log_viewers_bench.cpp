// The two log pages over full lists: the alert log with 100,000 lines and the device log with
// its 2,000, each page built and its first frame painted (target: under 50 ms), then scrolled
// from the top to the end by one wheel step per frame (target: frame time p99 under 16 ms).
// Run a Release build by hand, under `xvfb-run -a` to paint as on a desktop.
//
//   log_viewers_bench [rounds]
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QMainWindow>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tessamir/settingz/log_viewer_pages.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir_core/utilz/zlog.h"
#include "ui_bench_support.h"

namespace {

using namespace tzm;

constexpr int kAlertLines = 100000;
constexpr int kFramesScrolled = 600;

void fillLists(QWidget* sink) {
  GlobalUIAlert::clearAlertList();
  // Alerts only reach the list while a page is registered; the sink is never shown, so the
  // service lets it go at each alert it tries to show: register it again each time.
  for (int i = 0; i < kAlertLines; ++i) {
    GlobalUIAlert::registerPageContext(sink);
    const QString text = QStringLiteral("relay %1 answered after %2 ms").arg(i % 17).arg(i);
    switch (i % 4) {
      case 0:
        GlobalUIAlert::showError(text);
        break;
      case 1:
        GlobalUIAlert::showWarning(text);
        break;
      case 2:
        GlobalUIAlert::showInfo(text);
        break;
      default:
        GlobalUIAlert::showSuccess(text);
        break;
    }
  }
  Zlog::clearLogList();
  for (int i = 0; i < 2500; ++i) {
    Zlog::appendToLogList(
        QStringLiteral("[INFO] 2026-12-16 04:00:00: [PBM] line %1 of the walk").arg(i));
  }
}

template <class Page>
void measure(const char* name, int rounds) {
  std::vector<double> opens;
  std::vector<double> frames;
  // Round 0 warms fonts and styles up and is not counted.
  for (int round = 0; round <= rounds; ++round) {
    const size_t openedBefore = opens.size();
    const size_t framesBefore = frames.size();
    QMainWindow window;
    window.resize(500, 800);
    window.show();
    bench::frame(&window);
    QElapsedTimer timer;
    timer.start();
    auto* page = new Page();
    window.setCentralWidget(page);
    bench::frame(&window);  // layout requests handled, then painted
    opens.push_back(bench::sinceMs(timer));
    if (page->listView()->viewport()->height() <= 0) std::printf("the list was not laid out\n");
    QListView* list = page->listView();
    for (int i = 0; i < kFramesScrolled; ++i) {
      QWheelEvent wheel(QPointF(100, 100), list->mapToGlobal(QPointF(100, 100)), QPoint(),
                        QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(list->viewport(), &wheel);
      frames.push_back(bench::frame(&window));
    }
    // The end of the list in one jump, as the glide after the first frame ends.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    frames.push_back(bench::frame(&window));
    if (round == 0) {
      opens.resize(openedBefore);
      frames.resize(framesBefore);
    }
  }
  bench::reportFrames((QByteArray(name) + " scroll frames").constData(), frames);
  bench::reportFrames((QByteArray(name) + " open to first frame").constData(), opens);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  QTemporaryDir dir;
  bench::startUi(dir);
  QWidget sink;
  fillLists(&sink);
  std::printf("alert lines %lld, device lines %lld\n",
              static_cast<long long>(GlobalUIAlert::alertList().size()),
              static_cast<long long>(Zlog::logList().size()));
  measure<EventsViewerPage>("alert log", rounds);
  measure<LogViewerPage>("device log", rounds);
  GlobalUIAlert::unregisterPageContext(&sink);
  return 0;
}
