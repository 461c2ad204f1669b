// The UI context's stores under load, in one process with an offscreen application:
//   push: a text pushed into a chat space of 100,000 messages shown in two chat columns, from the
//         dispatcher's handler (ProcMsgUI::inMessageProc) until both columns' notifiers have
//         notified their listeners; p50, p99 and max over the rounds (target: p99 under 8 ms);
//   relay snapshot: an IsoRelayState of 1,000 relays, 200 pools and 5,000 channels applied by
//         ConnectionStateUI::procIsoRelayState, its per-channel log lines written to a log file
//         as the app writes them; median and max over the rounds (target: under 50 ms).
// Quote the load average with the figures.
//
//   build/bench/bench/ui_store_bench [push rounds, default 300] [snapshot rounds, default 20]
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_stats.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/bloc/proc_msg_ui.h"
#include "tessamir_core/utilz/zlog.h"

using namespace tzm;

namespace {

// Messages already in the channel before the first push. Their times and clocks run from 1 to this
// number above the start, so a pushed message has to begin at kHistory + 1 to be the newest.
constexpr int kHistory = 100'000;
constexpr qint64 kStartMs = 1'700'000'000'000;

// Works on its own copy, so the caller's samples keep their order. The rank is p * (n - 1) rounded
// to the nearest index: for 300 samples and p = 0.99 that is 296.01, so index 296, the fourth
// largest value.
double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  const auto at = static_cast<size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(at, samples.size() - 1)];
}

// The body is the same for every message, so rounds differ only in time and clock, not in text
// length.
std::shared_ptr<MsgDataUI> text(const QString& from, qint64 ms, qint64 clock) {
  MsgData data(QStringLiteral("a message of some ordinary length for the benchmark"), MsgType::text,
               from, QDateTime::fromMSecsSinceEpoch(ms));
  data.logicalClock = clock;
  return std::make_shared<MsgDataUI>(std::move(data));
}

void benchPush(int rounds) {
  ConnectionStateUI& store = ConnectionStateUI::instance();
  QHash<QString, std::shared_ptr<SomebodyStateUI>> others{
      {QStringLiteral("peer"), std::make_shared<SomebodyStateUI>(QStringLiteral("peer"))}};
  auto channel =
      std::make_shared<ChannelStateUI>(1, SomebodyStateUI(QStringLiteral("me")),
                                       QStringLiteral("big"), others, 1, QStringLiteral("uuid"));
  QList<std::shared_ptr<MsgDataUI>> page;
  page.reserve(kHistory);
  // Newest first: index 0 gets clock 100,000 and the last index gets clock 1. The check on
  // rowAt(0) after each push relies on the same order.
  for (int i = kHistory; i > 0; --i) page.append(text(QStringLiteral("peer"), kStartMs + i, i));
  channel->addAllMessages(page);
  store.setChannelStates({channel});

  AppState& state = AppState::instance();
  // Both columns show the same channel, so one push has to reach two notifiers.
  state.setColumnChannel(0, channel);
  state.setColumnChannel(1, channel);
  int notified = 0;
  for (const auto& column : state.chatColumns) {
    // Connected without a context object, so the lambda runs directly inside the emit and the
    // count is already current when the handler returns.
    QObject::connect(column->dynNotify.get(), &ChangeNotifier::changed, [&] { ++notified; });
  }

  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(rounds));
  for (int r = 0; r < rounds; ++r) {
    // Round 0 gets clock 100,001, one above the newest of the history, and each later round one
    // more, so the message belongs in row 0. It is built before the timer starts and its
    // allocation is not measured.
    auto message = text(QStringLiteral("peer"), kStartMs + kHistory + r + 1, kHistory + r + 1);
    const int before = notified;
    QElapsedTimer timer;
    timer.start();
    ProcMsgUI::inMessageProc(1, message);
    const double took = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // No event loop runs between the push and this check, so only notifications made within the
    // call count. Exactly one per column is expected: a missing or a doubled one ends the run
    // without figures. Row 0 is compared by pointer, so it must be this very message and not one
    // with equal text.
    if (notified != before + 2 || state.chatColumns[0]->dynNotify->rowAt(0) != message) {
      std::fprintf(stderr, "round %d: the push did not reach both columns\n", r);
      return;
    }
    ms.push_back(took);
  }
  std::printf(
      "push into %d messages, 2 columns, %d rounds: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
      kHistory, rounds, percentile(ms, 0.5), percentile(ms, 0.99),
      *std::max_element(ms.begin(), ms.end()));
  // The store and the app state are shared by the whole process; emptying them keeps the large
  // channel and its two columns out of the snapshot figures.
  store.resetForTesting();
  state.chatColumns.clear();
}

// Returns the state to apply and appends to `channels` the view models it refers to, tied together
// by the dbids 1 to 5,000.
IsoRelayState snapshot(QList<std::shared_ptr<ChannelStateUI>>& channels) {
  constexpr int kRelays = 1000;
  constexpr int kPools = 200;
  constexpr int kChannels = 5000;
  IsoRelayState state;
  for (int i = 1; i <= kRelays; ++i) {
    // 7919 shares no factor with 1,000, so the names are all different but out of order: relay 1
    // is "relay 919", relay 2 is "relay 838".
    auto data =
        std::make_shared<RelayData>(i, QStringLiteral("relay %1").arg((i * 7919) % kRelays),
                                    QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250),
                                    4000 + i, QStringLiteral("token"), 60, QStringLiteral("cuid"));
    const auto status =
        i % 3 == 0 ? RelayConnectionStatus::error_connect : RelayConnectionStatus::connected;
    state.relays.append(RelayStateUI(data, status).toMap());
  }
  for (int p = 1; p <= kPools; ++p) {
    auto pool =
        std::make_shared<RelayPoolData>(p, QStringLiteral("pool %1").arg(p), RelayMode::multi);
    // Five consecutive relays per pool, wrapping at the end: pool 1 takes 6 to 10, pool 199 takes
    // 996 to 1,000 and pool 200 takes 1 to 5. Each relay is thus in exactly one pool.
    for (int k = 0; k < 5; ++k) pool->relayDbIdList.append((p * 5 + k) % kRelays + 1);
    state.relayPools.append(RelayPoolUI(pool, p % 2 == 0).toMap());
  }
  for (int c = 1; c <= kChannels; ++c) {
    // c % kPools + 1 stays within the pool ids 1 to 200 and spreads the channels evenly, 25 to a
    // pool.
    channels.append(std::make_shared<ChannelStateUI>(
        c, SomebodyStateUI(QStringLiteral("me")), QStringLiteral("channel %1").arg(c),
        QHash<QString, std::shared_ptr<SomebodyStateUI>>{}, c % kPools + 1,
        QStringLiteral("uuid-%1").arg(c)));
    state.channelPoolConnected.insert(c, c % 2 == 0);
  }
  return state;
}

void benchSnapshot(int rounds) {
  QList<std::shared_ptr<ChannelStateUI>> channels;
  // Built once and const, so every round applies identical input and the building stays outside
  // the timing.
  const IsoRelayState state = snapshot(channels);
  ConnectionStateUI& store = ConnectionStateUI::instance();
  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r) {
    store.setChannelStates(channels);  // fresh view models: relay channel lists start empty
    QElapsedTimer timer;
    timer.start();
    store.procIsoRelayState(state);
    ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::printf(
      "relay snapshot of 1000 relays, 200 pools, 5000 channels, %d rounds: median %.2f ms, "
      "max %.2f ms\n",
      rounds, bench::median(ms), *std::max_element(ms.begin(), ms.end()));
  store.resetForTesting();
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so this must be set before it;
  // no display is then needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int pushRounds = argc > 1 ? std::atoi(argv[1]) : 300;
  const int snapshotRounds = argc > 2 ? std::atoi(argv[2]) : 20;
  QTemporaryDir dir;
  Zlog::setLog(Zlog::logFileConsoleUI(dir.filePath(QStringLiteral("tzm_ui.log"))));
  AppState::create();
  benchPush(pushRounds);
  benchSnapshot(snapshotRounds);
  // Torn down explicitly while the QApplication still exists, since `app` is only destroyed when
  // main returns.
  AppState::destroy();
  return 0;
}
