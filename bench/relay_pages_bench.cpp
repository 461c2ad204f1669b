// The Relays page over 1,000 relays in 200 pools (five each, every other relay connected, the
// pools' modes in turn), offscreen at the home page's size:
//   show:   each tab selected, from the tap until laid out and painted (target: under 50 ms);
//   scroll: each tab's list scrolled 50 px per frame to its end, each frame handled and painted
//           (target: p99 under 16 ms);
//   push:   a relay's state pushed by the worker with the page open, until the page's three lists
//           are refilled (target: under 5 ms), and until the shown tab is painted.
// Quote the load average with the figures.
//
//   build/rel/bench/relay_pages_bench [rounds, default 20]
#include <QTemporaryDir>

#include "bench_stats.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/mixins/alert_capable_mixin.h"
#include "tessamir/relayz/relay_list_page.h"
#include "tessamir/relayz/relay_notifiers.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "tessamir/widgetz/list_scroll_controller.h"
#include "testing/ui/kit_window.h"
#include "ui_bench_support.h"

using namespace tzm;

namespace {

constexpr int kRelays = 1'000;
constexpr int kPools = 200;
constexpr int kPerPool = kRelays / kPools;
constexpr std::size_t kMaxScrollFrames = 5'000;

constexpr RelayMode kModes[] = {RelayMode::single, RelayMode::mirror, RelayMode::multi,
                                RelayMode::split,  RelayMode::backup, RelayMode::random};

// What the worker's start pushes: relays named out of their dbid order, pools likewise.
IsoRelayState manyRelays() {
  IsoRelayState state;
  for (int i = 0; i < kRelays; ++i) {
    auto data = std::make_shared<RelayData>(
        i, QStringLiteral("relay %1").arg((i * 7919) % kRelays, 4, 10, QLatin1Char('0')),
        QStringLiteral("r%1.relays.example").arg(i), 4000 + i,
        QStringLiteral("access-token-%1").arg(i), 60, QStringLiteral("cuid%1").arg(i));
    const auto status =
        i % 2 == 0 ? RelayConnectionStatus::connected : RelayConnectionStatus::disconnected;
    state.relays.append(RelayStateUI(data, status).toMap());
  }
  for (int p = 0; p < kPools; ++p) {
    auto data = std::make_shared<RelayPoolData>(
        p, QStringLiteral("pool %1").arg((p * 131) % kPools, 3, 10, QLatin1Char('0')),
        kModes[p % 6]);
    for (int r = 0; r < kPerPool; ++r) data->relayDbIdList.append(p * kPerPool + r);
    state.relayPools.append(RelayPoolUI(data, true).toMap());
  }
  return state;
}

void report(const char* what, const std::vector<double>& ms) {
  std::printf("%-14s median %7.2f ms  max %7.2f ms  (%zu rounds)\n", what, bench::median(ms),
              *std::max_element(ms.begin(), ms.end()), ms.size());
}

const char* tabName(RelayTab tab) {
  switch (tab) {
    case RelayTab::online:
      return "ONLINE";
    case RelayTab::pools:
      return "POOLS";
    case RelayTab::list:
      return "LIST";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  QTemporaryDir dir;
  bench::startUi(dir);
  ConnectionStateUI::instance().procIsoRelayState(manyRelays());

  testui::KitWindow window({500, 800});
  window.navigator->push(AlertCapableMixin::_createInstantPageRoute(
      [] { return new RelayListPage(); }, QStringLiteral("/RelayListPage")));
  bench::frame(window.window);
  auto* page = qobject_cast<RelayListPage*>(window.navigator->currentRoute()->widget());
  if (!page) {
    std::fprintf(stderr, "the page did not open\n");
    return 1;
  }
  // The first refill puts the pools in name order, as after any push.
  RelayConnectionStateResult warm;
  warm.relayDbid = 0;
  warm.state = RelayConnectionStatus::connected;
  ConnectionStateUI::instance().procRelayConnectionState(warm);
  bench::frame(window.window);
  bench::frame(window.window);

  const RelayTab tabs[] = {RelayTab::online, RelayTab::pools, RelayTab::list};
  // Showing: each tab from another, so every round builds a fresh list.
  std::vector<double> shown[3];
  for (int r = 0; r < rounds; ++r) {
    for (int t = 0; t < 3; ++t) {
      QElapsedTimer timer;
      timer.start();
      page->selectTab(tabs[t]);
      bench::frame(window.window);
      shown[t].push_back(bench::sinceMs(timer));
    }
  }
  for (int t = 0; t < 3; ++t) {
    report((QByteArray("show ") + tabName(tabs[t])).constData(), shown[t]);
  }

  for (RelayTab tab : tabs) {
    page->selectTab(tab);
    bench::frame(window.window);
    bench::frame(window.window);
    ListScrollController* controller = page->list()->controller();
    std::vector<double> frames;
    while (frames.size() < kMaxScrollFrames &&
           controller->offset() < controller->maxScrollExtent()) {
      controller->jumpTo(controller->offset() + 50);
      frames.push_back(bench::frame(window.window));
    }
    bench::reportFrames((QByteArray("scroll ") + tabName(tab)).constData(), frames);
  }

  // Pushes: one relay after another goes offline or comes back, with each tab shown in turn.
  std::vector<double> refill, painted;
  for (int r = 0; r < rounds * 3; ++r) {
    page->selectTab(tabs[r % 3]);
    bench::frame(window.window);
    RelayConnectionStateResult push;
    push.relayDbid = (r * 37) % kRelays;
    const bool online = ConnectionStateUI::instance().relayStateOnMap.contains(push.relayDbid);
    push.state = online ? RelayConnectionStatus::disconnected : RelayConnectionStatus::connected;
    push.relayPoolConnected.insert(push.relayDbid / kPerPool, true);
    push.lastConnected = QDateTime::currentDateTime();
    QElapsedTimer timer;
    timer.start();
    ConnectionStateUI::instance().procRelayConnectionState(push);
    refill.push_back(bench::sinceMs(timer));
    bench::frame(window.window);
    painted.push_back(bench::sinceMs(timer));
    if (page->onlineNotify()->rowCount() != kRelays || page->abcNotify()->rowCount() != kRelays ||
        page->poolNotify()->rowCount() != kPools) {
      std::fprintf(stderr, "a list lost rows\n");
      return 1;
    }
  }
  report("push refill", refill);
  report("push painted", painted);
  return 0;
}
