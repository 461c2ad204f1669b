// The chat pages under load, in one process with an offscreen application and the app's own
// route table, in a window as the app builds it:
//   switch: a chat of 100,000 messages open on the single-column page at 747 wide; the window
//         widened to 748 until the multi-column page has built the chat's rows and is painted,
//         and narrowed back to 747 until the single-column page has (target: under 100 ms);
//         median and max over the rounds;
//   columns: "/chat_responsive" pushed at 1200 wide with three columns of 100,000, 10,000 and
//         10,000 messages, until every column has built its rows and the page is painted
//         (target: under 150 ms); median and max over the rounds;
//   memory: the process's RSS at the end (target: under 150 MB), and its peak; the RSS change
//         across the switches (each round resizes twice: 25 rounds are 50 resizes; target: within
//         5 MB) and the RSS with the three columns shown, in one summary line. With a message
//         count, each of the three chats holds that many (1000: the three columns target, 120 MB).
// No worker runs: the pages' requests to it fail and are logged, as they would be while it
// restarts. Quote the load average with the figures.
//
//   build/bench/bench/chat_pages_bench [rounds, default 10] [messages per chat]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench_stats.h"
#include "ui_bench_support.h"
#include "platform/ui/window_host.h"
#include "tessamir/app.h"
#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/channelz/channel_list_page.h"
#include "tessamir/mixins/alert_capable_mixin.h"
#include "tessamir/pagez/chat_page.h"
#include "tessamir/pagez/chat_responsive_page.h"
#include "tessamir/ui_utilz/app_init_prefs.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/overlay_host.h"
#include "tessamir/widget_chatz/chat_widget.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir_core/utilz/zlog.h"

using namespace tzm;
using bench::chatOf;
using bench::statusMiB;

namespace {

constexpr int kTimeoutMs = 10'000;

// The window as the app builds it, with the app's route table.
struct Window {
  QMainWindow* main = new QMainWindow();
  WindowHost host{main};
  MyApp app{&host, nullptr, nullptr};
  QWidget* root = new QWidget();
  OverlayHost* overlays = new OverlayHost(root);
  Navigator* navigator = new Navigator(root, overlays, [this](const QString& n, const QVariant& a) {
    return app.onGenerateRoute(n, a);
  });

  Window() {
    navigator->addObserver(&AppState::instance().routeObserver);
    main->setCentralWidget(root);
    // The pages the layout switch builds, as the app's start installs them.
    LayoutSwitchPages& pages = LayoutSwitchPages::instance();
    pages.channelList = [] { return new ChannelListPage(); };
    pages.chatPage = [](std::shared_ptr<DynamicMessagesNotify> notify,
                        std::shared_ptr<ChannelStateUI> channel) {
      return new ChatPage(std::move(channel), std::move(notify));
    };
    pages.chatResponsive = [] { return new ChatResponsivePage(); };
  }
  ~Window() {
    LayoutSwitchPages::instance() = {};
    navigator->removeObserver(&AppState::instance().routeObserver);
    delete main;
  }
  QWidget* current() const {
    Route* route = navigator->currentRoute();
    return route ? route->widget() : nullptr;
  }
};

// Every list under `page` has built rows (a column without a chat has no list).
bool rowsBuilt(QWidget* page, int lists) {
  const QList<DynamicListWidget*> found = page->findChildren<DynamicListWidget*>();
  if (found.size() < lists) return false;
  return std::all_of(found.begin(), found.end(),
                     [](const DynamicListWidget* l) { return l->builtCount() > 0; });
}

// Runs the loop until `done` holds, then paints the window; the milliseconds from `timer`'s
// start, or -1 when it never held.
double untilPainted(Window& w, QElapsedTimer& timer, const std::function<bool()>& done) {
  while (!done()) {
    if (timer.elapsed() > kTimeoutMs) return -1;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  w.main->repaint();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The layout switch holds off a second switch for a moment: wait it out between rounds.
void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

void report(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%s: no round finished\n", what);
    return;
  }
  std::printf("%s: median %.1f ms, max %.1f ms over %zu rounds\n", what, bench::median(ms),
              *std::max_element(ms.begin(), ms.end()), ms.size());
}

// The RSS change across the switches, in MiB.
double benchSwitch(Window& w, const std::shared_ptr<ChannelStateUI>& big, int rounds) {
  AppState& state = AppState::instance();
  w.main->resize(747, 800);
  w.main->show();
  settle(50);
  w.navigator->pushAndRemoveUntil(
      AlertCapableMixin::_createInstantPageRoute([] { return new ChannelListPage(); },
                                                 AlertCapableMixin::kChannelListRoute),
      [](const Route*) { return false; });
  auto notify = state.newDynamicMessagesNotify();
  notify->setList(big->messages());
  AppActionsUI::viewChannel(big);
  w.navigator->push(AlertCapableMixin::_createInstantPageRoute(
      [notify, big] { return new ChatPage(big, notify); }, AlertCapableMixin::kChatPageRoute));
  settle(400);
  const double before = statusMiB("VmRSS");
  std::printf("RSS with the chat of %d messages open: %.1f MiB\n",
              static_cast<int>(big->messagesLength()), before);

  std::vector<double> widen;
  std::vector<double> narrow;
  for (int r = 0; r < rounds; ++r) {
    QElapsedTimer timer;
    timer.start();
    w.main->resize(748, 800);
    double ms = untilPainted(w, timer, [&w] {
      auto* page = qobject_cast<ChatResponsivePage*>(w.current());
      return page && page->isVisible() && rowsBuilt(page, 1);
    });
    if (ms < 0) {
      QWidget* top = w.current();
      std::fprintf(stderr, "round %d: no multi-column page with rows (on top: %s)\n", r,
                   top ? top->metaObject()->className() : "nothing");
      return 0;
    }
    widen.push_back(ms);
    settle(400);

    timer.restart();
    w.main->resize(747, 800);
    ms = untilPainted(w, timer, [&w] {
      auto* page = qobject_cast<ChatPage*>(w.current());
      return page && page->isVisible() && rowsBuilt(page, 1);
    });
    if (ms < 0) {
      std::fprintf(stderr, "round %d: no single-column page with rows\n", r);
      return 0;
    }
    narrow.push_back(ms);
    settle(400);
  }
  report("747 -> 748, multi-column page painted", widen);
  report("748 -> 747, single-column page painted", narrow);
  const double after = statusMiB("VmRSS");
  std::printf("RSS after %d resizes: %.1f MiB (%+.1f MiB)\n", 2 * rounds, after, after - before);
  return after - before;
}

void benchColumns(Window& w, const QList<std::shared_ptr<ChannelStateUI>>& chats, int rounds) {
  AppState& state = AppState::instance();
  w.main->resize(1200, 800);
  settle(400);
  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r) {
    // A fresh start: a plain page, the three chats in the columns, then the page pushed.
    w.navigator->pushAndRemoveUntil(
        AlertCapableMixin::_createInstantPageRoute([] { return new QWidget(); }, QString()),
        [](const Route*) { return false; });
    settle(50);
    state.currentChannel = chats[0];
    state.initChatColumns(3);
    for (int i = 0; i < 3; ++i) state.setColumnChannel(i, chats[i]);
    QElapsedTimer timer;
    timer.start();
    w.navigator->pushNamedAndRemoveUntil(AlertCapableMixin::kResponsiveRoute,
                                         [](const Route*) { return false; });
    const double took = untilPainted(w, timer, [&w] {
      auto* page = qobject_cast<ChatResponsivePage*>(w.current());
      return page && page->isVisible() && rowsBuilt(page, 3);
    });
    if (took < 0) {
      std::fprintf(stderr, "round %d: the three columns never built their rows\n", r);
      return;
    }
    ms.push_back(took);
    settle(400);
  }
  QStringList counts;
  for (const auto& column : state.chatColumns) {
    counts << (column->channel ? QString::number(column->channel->messagesLength()) : "-");
  }
  std::printf("columns shown: %s\n", qPrintable(counts.join(", ")));
  report("\"/chat_responsive\" with three columns painted", ms);
  std::printf("RSS with the three columns shown: %.1f MiB\n", statusMiB("VmRSS"));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int each = argc > 2 ? std::max(1, std::atoi(argv[2])) : 0;
  QTemporaryDir dir;
  bench::startUi(dir);
  std::printf("RSS at start: %.1f MiB\n", statusMiB("VmRSS"));
  {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<std::shared_ptr<ChannelStateUI>> chats{chatOf(1, each ? each : 100'000, now),
                                                 chatOf(2, each ? each : 10'000, now),
                                                 chatOf(3, each ? each : 10'000, now)};
    ConnectionStateUI::instance().setChannelStates(chats);
    std::printf("RSS with the chats held: %.1f MiB\n", statusMiB("VmRSS"));
    Window w;
    const double resized = benchSwitch(w, chats[0], rounds);
    benchColumns(w, chats, rounds);
    const double end = statusMiB("VmRSS");
    std::printf("RSS at the end: %.1f MiB (peak %.1f MiB)\n", end, statusMiB("VmHWM"));
    std::printf("summary: chat pages, chats of %d, %d and %d messages: RSS with three columns "
                "%.1f MiB, across %d resizes %+.1f MiB\n",
                static_cast<int>(chats[0]->messagesLength()),
                static_cast<int>(chats[1]->messagesLength()),
                static_cast<int>(chats[2]->messagesLength()), end, 2 * rounds, resized);
  }
  AppState::destroy();
  return 0;
}
