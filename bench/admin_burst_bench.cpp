// The admin page's "1001": a burst of 1001 numbered messages from the app on the real worker to a
// second worker through two loopback relays (both seeded with the same support channels, the
// burst going to the lobby), timed from the press until the second worker has shown the last one,
// with their order there; and the UI's frames meanwhile, at a 60 Hz display's pace, each handling
// what is waiting and painting the window, the UI thread handling what arrives between them
// (targets: all in order within 20 s, frame p99 under 16 ms).
// Run a Release build by hand, under `xvfb-run -a` to paint as on a desktop; quote the load. It
// opens the page in the test window, so the Release build needs -DTZM_BUILD_TESTS=ON too.
//
//   admin_burst_bench [11 | 101 | 1001]
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tessamir/bloc/app_state.h"
#include "tessamir/devtoolz/test_page.h"
#include "tessamir/proc/proc_main.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir_core/utilz/zlog.h"
#include "testing/relay/test_relay.h"
#include "testing/ui/kit_window.h"
#include "ui_bench_support.h"
#include "worker_bench_support.h"

namespace {

using namespace std::chrono_literals;
using namespace tzm;

constexpr auto kLimit = 60s;
const QString kBurst = QStringLiteral("Burst message #");

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "failed: %s\n", what);
  std::exit(1);
}

using bench::spinUntil;

// The UI thread's CPU time in ms: on a loaded machine a frame's wall time is mostly waiting for a
// core, its CPU time what the frame itself took.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One frame: its wall time, and its CPU time into `cpu`.
double timedFrame(QWidget* window, std::vector<double>& cpu) {
  const double before = threadCpuMs();
  const double wall = bench::frame(window);
  cpu.push_back(threadCpuMs() - before);
  return wall;
}

// A display asks for a frame every 16.7 ms and the program paints only then: frames back to back
// would leave the UI thread no time for the replies and timers between them, which no window has.
constexpr qint64 kFramePeriodNs = 16'666'667;

// One frame, then the UI thread handles what arrives until the next one is due.
double pacedFrame(QWidget* window, std::vector<double>& cpu) {
  QElapsedTimer period;
  period.start();
  const double wall = timedFrame(window, cpu);
  for (qint64 left = kFramePeriodNs - period.nsecsElapsed(); left > 0;
       left = kFramePeriodNs - period.nsecsElapsed()) {
    QEventLoop wait;
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(std::chrono::nanoseconds(left)),
                       Qt::PreciseTimer, &wait, &QEventLoop::quit);
    wait.exec();
  }
  return wall;
}

QString loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
  return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// The burst numbers the peer has shown in its lobby since `from`, in arrival order.
QList<int> shownBurst(const IsoHost& peer, qint64 lobby, qsizetype& from, QList<int> numbers) {
  const QList<IsoEnvelope>& got = peer.received();
  for (; from < got.size(); ++from) {
    if (!got[from].is<UISendMsgCmd>()) continue;
    const UISendMsgData d = got[from].as<UISendMsgCmd>().data;
    const QString text = MsgDataUI::fromMap(d.msgMap).msgData.content;
    if (d.channelDbid != lobby || !text.startsWith(kBurst)) continue;
    numbers.append(text.mid(kBurst.size()).section(QLatin1Char('\n'), 0, 0).toInt());
  }
  return numbers;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The page's three bursts: 11, 101 or 1001.
  const int sent = argc > 1 ? std::atoi(argv[1]) : 1001;
  if (sent != 11 && sent != 101 && sent != 1001) fail("the count is 11, 101 or 1001");
  const QString label = sent == 11 ? QStringLiteral("+msg 11") : QString::number(sent);
  Zlog::setLog(Zlog::logNormal());
  KitIcons::loadMaterialFont(QStringLiteral(TZM_APP_ASSETS));

  QTemporaryDir root;
  testrelay::TestRelay relay1;
  testrelay::TestRelay relay2;
  const int port1 = relay1.start();
  const int port2 = relay2.start();
  if (port1 <= 0 || port2 <= 0) fail("the relays did not start");

  // The second worker, watching its lobby so that each message arriving there is pushed.
  IsoHost peer;
  const bench::SeededPeer started =
      bench::startSeededPeer(peer, QStringLiteral(TZM_WORKER_PROGRAM),
                             root.filePath(QStringLiteral("peer")), port1, port2, kLimit);
  if (started.error) fail(started.error);
  const qint64 peerLobby = started.lobby;
  SetActiveViewingChannelsCmd watch;
  watch.id = 400;
  watch.channelDbids = {peerLobby};
  if (!bench::sync(peer.request(IsoEnvelope::of(watch), kLimit))) fail("the peer's watch");

  // Ours, started as the app starts, the admin page on top of its window.
  const QString oursRoot = root.filePath(QStringLiteral("ours"));
  if (!bench::seedWorkerData(oursRoot + "/data", port1, port2)) fail("our seed");
  ProcMainOptions options;
  options.program = QStringLiteral(TZM_WORKER_PROGRAM);
  options.testKeyFolder = oursRoot + "/keys";
  options.testShareRelayPort = port1;
  options.ui = std::make_shared<ProcMainUi>();
  // When our worker answered each send: the sending side's share of the time.
  QElapsedTimer clock;
  int sendReplies = 0;
  double lastReplyMs = 0;
  // From one answered send to the next: a message's whole round, the burst's gap included.
  std::vector<double> replyGaps;
  options.onRecord = [&](const IsoEnvelope& r) {
    if (r.type != QLatin1String("SendMsgResult") || !clock.isValid()) return;
    const double now = bench::sinceMs(clock);
    if (sendReplies++ > 0) replyGaps.push_back(now - lastReplyMs);
    lastReplyMs = now;
  };
  if (!bench::startAppOnWorker(oursRoot, options)) fail("our start-up");
  AppState& state = AppState::instance();
  auto proc = std::dynamic_pointer_cast<ProcMain>(state.proc);
  if (!proc) fail("no worker bridge");

  testui::KitWindow window;
  window.window->show();
  GlobalUIAlert::registerPageContext(window.pushPage());
  TestPage* admin = nullptr;
  window.navigator->push(std::make_unique<PageRoute>(
      QString(), QVariant(), [&] { return admin = new TestPage(); }, PageTransition::none));
  spinUntil([] { return false; }, 1500ms);  // relays connected and synchronised
  if (!admin || !admin->button(label).first) fail("no admin page");

  // The same frames with nothing sent: what painting the page costs by itself.
  std::vector<double> idle, idleCpu;
  for (int i = 0; i < 120; ++i) idle.push_back(pacedFrame(window.window, idleCpu));

  const QString loadBefore = loadAverage();
  std::vector<double> frames, framesCpu;
  QList<int> shown;
  qsizetype read = peer.receivedCount();
  clock.start();
  admin->press(label);
  while (shown.size() < sent && clock.elapsed() < 120000) {
    frames.push_back(pacedFrame(window.window, framesCpu));
    shown = shownBurst(peer, peerLobby, read, shown);
  }
  const double deliveredMs = bench::sinceMs(clock);

  bool inOrder = shown.size() == sent;
  for (int i = 0; inOrder && i < sent; ++i) inOrder = shown[i] == i + 1;
  std::printf("load before: %s, after: %s\n", qPrintable(loadBefore), qPrintable(loadAverage()));
  std::printf(
      "burst of %d to the second worker: %d shown there %s in %.0f ms, target 20000 ms: "
      "%s\n",
      sent, static_cast<int>(shown.size()), inOrder ? "in order" : "NOT in order", deliveredMs,
      inOrder && deliveredMs < 20000 ? "met" : "missed");
  std::printf("our worker answered %d sends, the last after %.0f ms\n", sendReplies, lastReplyMs);
  bench::reportFrames("from one answered send to the next (gap included)", replyGaps);
  bench::reportFrames("UI frames before, nothing sent (wall)", idle);
  bench::reportFrames("UI frames before, nothing sent (UI thread CPU)", idleCpu);
  bench::reportFrames("UI frames while it ran (wall)", frames);
  bench::reportFrames("UI frames while it ran (UI thread CPU)", framesCpu);
  std::vector<double> sorted = frames;
  std::sort(sorted.begin(), sorted.end());
  const double p99 =
      sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  std::printf("frame p99 target 16 ms: %s\n", p99 < 16 ? "met" : "missed");

  bench::sync(proc->close());
  bench::closeWorker(peer, 401, kLimit);
  AppState::destroy();
  return 0;
}
