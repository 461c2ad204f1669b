// The start-up path, in one process with an offscreen application, the app's own entry and a
// scripted worker bridge that answers at once:
//   second start: the entry on a fresh window whose worker reports 1,000 chat spaces, with no
//         video due, the changelog seen and a saved width of 600, until "/ChannelListPage" has
//         built its rows and is painted (target: under 500 ms); median and max of fresh starts;
//   tap: on that list, a chat space of 10,000 messages pressed until its chat page has built its
//         rows and is painted (target: under 100 ms); median and max over the rounds.
// The splash still makes its video view (libmpv opens when it is installed), as a real second
// start does; only the worker process is left out. Quote the load average with the figures.
//
//   build/bench/bench/start_pages_bench [rounds, default 10]
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench_stats.h"
#include "tessamir/app.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/channelz/channel_list_page.h"
#include "tessamir/main.h"
#include "tessamir/pagez/chat_page.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "testing/ui/fake_worker_bridge.h"
#include "ui_bench_support.h"

using namespace tzm;

namespace {

constexpr int kTimeoutMs = 10'000;
constexpr int kChatSpaces = 1'000;
constexpr int kMessages = 10'000;

bool rowsBuilt(QWidget* page) {
  const QList<DynamicListWidget*> found = page->findChildren<DynamicListWidget*>();
  return !found.isEmpty() &&
         std::all_of(found.begin(), found.end(), [](const auto* l) { return l->builtCount() > 0; });
}

QWidget* current(AppRun& run) {
  Route* route = run.app()->navigator()->currentRoute();
  return route ? route->widget() : nullptr;
}

// Runs the loop until `done` holds, then paints the window; the milliseconds since `timer`
// started, or -1 when it never held.
double untilPainted(QMainWindow* window, QElapsedTimer& timer, const std::function<bool()>& done) {
  while (!done()) {
    if (timer.elapsed() > kTimeoutMs) return -1;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  window->repaint();
  return bench::sinceMs(timer);
}

void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

void report(const char* what, std::vector<double> ms, double target) {
  if (ms.empty()) {
    std::printf("%s: no round finished\n", what);
    return;
  }
  std::printf("%s: median %.1f ms, max %.1f ms over %zu rounds (target %.0f ms)\n", what,
              bench::median(ms), *std::max_element(ms.begin(), ms.end()), ms.size(), target);
}

IsoInitResult initResultWith(int chatSpaces) {
  IsoInitResult result = testui::FakeWorkerBridge::blankInitResult();
  result.isFirstRun = false;
  for (int i = 1; i <= chatSpaces; ++i) {
    result.firstChannel.append(ChannelStateUI(i, SomebodyStateUI(QStringLiteral("me")),
                                              QStringLiteral("chat space ") + QString::number(i),
                                              {}, 1, QStringLiteral("uuid-") + QString::number(i))
                                   .toMap());
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  QTemporaryDir dir;
  const QString prefs = dir.filePath(QStringLiteral("config/preferences.ini"));
  {
    QSettings settings(prefs, QSettings::IniFormat);
    settings.setValue(QStringLiteral("windowWidth"), 600);
    settings.setValue(QStringLiteral("windowHeight"), 800);
    settings.setValue(QStringLiteral("lastChangelogVersion"),
                      QString::fromLatin1(AppInitPrefs::kChangeLogVersion));
    settings.setValue(QStringLiteral("notificationPermission"), true);
    settings.setValue(QStringLiteral("lastSplashVideoTS"), QDateTime::currentMSecsSinceEpoch());
  }
  const IsoInitResult reply = initResultWith(kChatSpaces);
  const std::shared_ptr<ChannelStateUI> big =
      bench::chatOf(kChatSpaces + 1, kMessages, QDateTime::currentMSecsSinceEpoch());

  std::vector<double> starts;
  std::vector<double> taps;
  for (int r = 0; r < rounds; ++r) {
    auto fake = std::make_shared<testui::FakeWorkerBridge>();
    fake->script.initResult = reply;
    AppOptions options;
    options.state.createBridge = fake->factory();
    options.state.documentsFolder = [d = dir.path()] { return std::optional<QString>(d); };
    options.state.preferencesFile = prefs;
    auto* window = new QMainWindow();

    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<AppRun> run = appMain(window, {}, std::move(options));
    const double started = untilPainted(window, timer, [&] {
      auto* page = qobject_cast<ChannelListPage*>(current(*run));
      return page && page->isVisible() && rowsBuilt(page);
    });
    if (started < 0) {
      std::fprintf(stderr, "round %d: the list never showed its rows\n", r);
      return 1;
    }
    starts.push_back(started);
    settle(300);

    auto* list = qobject_cast<ChannelListPage*>(current(*run));
    timer.restart();
    list->channelPressed(big);
    const double tapped = untilPainted(window, timer, [&] {
      auto* page = qobject_cast<ChatPage*>(current(*run));
      return page && page->isVisible() && rowsBuilt(page);
    });
    if (tapped < 0) {
      std::fprintf(stderr, "round %d: the chat page never showed its rows\n", r);
      return 1;
    }
    taps.push_back(tapped);
    settle(300);

    run.reset();
    delete window;
    settle(100);
  }
  report("second start to the list of 1,000 chat spaces painted", starts, 500);
  report("tap on a chat space of 10,000 messages to its page painted", taps, 100);
  std::printf("RSS at the end: %.1f MiB (peak %.1f MiB)\n", bench::statusMiB("VmRSS"),
              bench::statusMiB("VmHWM"));
  return 0;
}
