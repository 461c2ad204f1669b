// The chat column over a chat of 100,000 messages, in one process with an offscreen application:
//   open: a column made and shown until its list has built rows and the window is painted
//         (target: within 50 ms of its creation); median and max over the rounds;
//   overlay: the chat-space menu opened and closed over the column, each frame of both
//         animations (events handled, window painted) timed (target: p99 under 16 ms);
//   typing: 200 characters typed into the composer one key at a time, each key handled and the
//         window painted (target: p99 under 16 ms);
//   memory: the process's RSS at the end (target: under 150 MB), and its peak.
// No worker runs. Quote the load average with the figures.
//
//   build/bench/bench/chat_column_bench [rounds, default 10]
#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_stats.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/ui_utilz/app_init_prefs.h"
#include "tessamir/widget_chatz/chat_column_overlay_layer.h"
#include "tessamir/widget_chatz/chat_composer.h"
#include "tessamir/widget_chatz/chat_widget.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir_core/utilz/zlog.h"
#include "ui_bench_support.h"

using namespace tzm;
using bench::settle;
using bench::chatOf;
using bench::frame;
using bench::reportFrames;
using bench::sinceMs;
using bench::statusMiB;

namespace {


// Frames until the overlay's animation has stopped (or 1 s passed).
void animate(QWidget* window, ChatColumnOverlayLayer* overlays, std::vector<double>& frames) {
  QElapsedTimer timer;
  timer.start();
  do {
    frames.push_back(frame(window));
    QThread::msleep(4);
  } while (overlays->animation() && overlays->animation()->isAnimating() && timer.elapsed() < 1000);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  QTemporaryDir dir;
  bench::startUi(dir);
  std::printf("RSS at start: %.1f MiB\n", statusMiB("VmRSS"));
  {
    const auto chat = chatOf(1, 100'000, QDateTime::currentMSecsSinceEpoch());
    ConnectionStateUI::instance().setChannelStates({chat});
    std::printf("RSS with the chat held: %.1f MiB\n", statusMiB("VmRSS"));
    QWidget window;
    window.resize(500, 800);
    window.show();
    settle(&window, 50);

    std::vector<double> opens;
    ChatWidgetState* column = nullptr;
    for (int r = 0; r < rounds; ++r) {
      delete column;
      settle(&window, 20);
      const double took = bench::openColumn(&window, chat, &column);
      if (took < 0) {
        std::fprintf(stderr, "round %d: the column never built its rows\n", r);
        return 1;
      }
      opens.push_back(took);
    }
    std::sort(opens.begin(), opens.end());
    std::printf("column over 100000 messages painted: median %.1f ms, max %.1f ms over %d rounds\n",
                bench::median(opens), opens.back(), rounds);
    settle(&window, 300);

    std::vector<double> overlayFrames;
    int opened = 0;
    for (int r = 0; r < rounds; ++r) {
      column->overlays()->_showOverlay(ChatOverlayType::channelMenu, QPoint(450, 100));
      opened += column->overlays()->isOpen() ? 1 : 0;
      animate(&window, column->overlays(), overlayFrames);
      column->overlays()->_hideOverlay();
      animate(&window, column->overlays(), overlayFrames);
      settle(&window, 50);
    }
    std::printf("menu overlay opened %d of %d times\n", opened, rounds);
    reportFrames("menu overlay open and close, frame time", overlayFrames);

    std::vector<double> keys;
    ChatComposerField* field = column->composerField();
    field->setFocus();
    settle(&window, 50);
    for (int i = 0; i < 200; ++i) {
      const QChar c = QLatin1Char("abcdefghij klmnopqrstuvwxyz"[i % 27]);
      QElapsedTimer timer;
      timer.start();
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(field, &press);
      QApplication::sendEvent(field, &release);
      QApplication::processEvents(QEventLoop::AllEvents);
      window.repaint();
      keys.push_back(sinceMs(timer));
    }
    std::printf("composer holds %lld characters\n",
                static_cast<long long>(field->toPlainText().size()));
    reportFrames("200 characters typed, each key", keys);
    std::printf("RSS at the end: %.1f MiB (peak %.1f MiB)\n", statusMiB("VmRSS"),
                statusMiB("VmHWM"));
    delete column;
  }
  AppState::destroy();
  return 0;
}
