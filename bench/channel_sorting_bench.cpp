// The chat-space orders and the relay cards under load, in one process with an offscreen
// application:
//   sections: each SortOption's sort and sections over 10,000 chat spaces (200 tags, 50 pools,
//         a third never opened, a third starred, half connected), for the list and for the
//         dropdown; median and max of the rounds (target: under 10 ms each);
//   smart: SmartChannelSorter::getSortedChannels over the same list (target: under 5 ms);
//   cards: 1,000 RelayCard2W built into a 500 px column and laid out, the column's layout
//         activated (target: under 100 ms).
// Quote the load average with the figures.
//
//   build/bench/bench/channel_sorting_bench [rounds, default 30]
#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_stats.h"
#include "tessamir/channelz/channel_sections.h"
#include "tessamir/channelz/smart_channel_sorter.h"
#include "tessamir/relayz/relay_card2_w.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/utilz/zlog.h"

using namespace tzm;

namespace {

// Builds a single set of chat spaces and times work on it in stages that run one after another.
// The list from makeChannels is read by both the section builds and the smart sorter, so their
// figures describe the same data. Both go through timeRounds, which returns a median and a max for
// main to print. The relay cards have relays and a timing loop of their own, because each round
// needs a new column that is made before its timer starts.
constexpr int kChannels = 10'000;
constexpr int kTags = 200;
constexpr int kPools = 50;
constexpr int kCards = 1'000;
constexpr qint64 kDayMs = 86'400'000;

// The seed is fixed, so names, tags and counts repeat from run to run, while the dates are offsets
// from the current time. All draws come from one generator in sequence, so adding or moving a
// random() call changes every value drawn after it.
QList<std::shared_ptr<ChannelStateUI>> makeChannels() {
  std::mt19937 random(7);
  QList<std::shared_ptr<RelayPoolUI>> pools;
  for (int p = 0; p < kPools; ++p) {
    pools << std::make_shared<RelayPoolUI>(
        std::make_shared<RelayPoolData>(p, QStringLiteral("Pool %1").arg(p), RelayMode::multi),
        p % 2 == 0);
  }
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  QList<std::shared_ptr<ChannelStateUI>> channels;
  channels.reserve(kChannels);
  for (int i = 0; i < kChannels; ++i) {
    ChannelStateUINamed named;
    QStringList tags;
    // The draws are independent, so a chat space can get the same tag twice. 30,000 draws over 200
    // tags give each about 150 uses.
    for (int t = 0; t < 3; ++t) tags << QStringLiteral("tag%1").arg(random() % kTags);
    if (i % 3 == 0) tags << QStringLiteral("Starred");
    named.tags = tags.join(QLatin1Char(','));
    // Together with the starred rule this makes three kinds: chat space 3 is starred and has a
    // last-seen date, 4 has neither, and 5 has only the date.
    if (i % 3 != 1) {
      named.lastSeenDate =
          QDateTime::fromMSecsSinceEpoch(now - static_cast<qint64>(random() % (20 * kDayMs)));
    }
    named.creationDate =
        QDateTime::fromMSecsSinceEpoch(now - static_cast<qint64>(random() % (400 * kDayMs)));
    // The second draw can also be 0, so slightly fewer than a quarter of the chat spaces end up
    // with new messages.
    named.newMsgCount = random() % 4 == 0 ? random() % 50 : 0;
    auto channel = std::make_shared<ChannelStateUI>(
        i, SomebodyStateUI(QStringLiteral("me"), QStringLiteral("Me")),
        QStringLiteral("Chat space %1").arg(random() % 100000),
        QHash<QString, std::shared_ptr<SomebodyStateUI>>{}, i % kPools,
        QStringLiteral("uuid-%1").arg(i), named);
    // The index must match the pool id passed to the constructor above: chat space 57 has id 7 and
    // gets pool 7.
    channel->relayPoolUI = pools.at(i % kPools);
    channels << channel;
  }
  return channels;
}

template <class F>
std::pair<double, double> timeRounds(int rounds, F&& work) {
  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r) {
    QElapsedTimer timer;
    timer.start();
    work();
    // The clock is read before the vector grows, so storing the sample is not part of it. The
    // first round counts too, and any one-time cost shows up mainly in the max.
    ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  return {bench::median(ms), *std::max_element(ms.begin(), ms.end())};
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while the application is constructed, so this has to come first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Zlog::setLog(Zlog::logNormal());
  KitIcons::loadMaterialFont(QStringLiteral(TZM_APP_ASSETS));
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;

  const auto channels = makeChannels();
  std::printf("%d chat spaces, %d tags, %d pools, %d rounds\n", kChannels, kTags, kPools, rounds);
  std::printf("%-12s %10s %10s %10s %10s\n", "option", "list p50", "list max", "drop p50",
              "drop max");
  // The cast relies on the SortOption values running from 0 to kSortOptionCount - 1 without gaps.
  for (int o = 0; o < kSortOptionCount; ++o) {
    const auto option = static_cast<SortOption>(o);
    // Adds up the result sizes over all rounds of both views and is printed at the end of the row,
    // so the builds have a used result and cannot be optimised away.
    std::size_t sink = 0;
    const auto list = timeRounds(rounds, [&] {
      sink += ChannelSorting::build(channels, option, ChannelListTraits::of(ChannelListView::list))
                  .size();
    });
    const auto drop = timeRounds(rounds, [&] {
      sink +=
          ChannelSorting::build(channels, option, ChannelListTraits::of(ChannelListView::dropdown))
              .size();
    });
    std::printf("%-12s %9.2fms %9.2fms %9.2fms %9.2fms  (%zu)\n",
                sortOptionLabel(option).toUtf8().constData(), list.first, list.second, drop.first,
                drop.second, sink);
  }
  std::size_t sorted = 0;
  const auto smart =
      timeRounds(rounds, [&] { sorted += SmartChannelSorter::getSortedChannels(channels).size(); });
  std::printf("getSortedChannels: p50 %.2f ms, max %.2f ms (%zu)\n", smart.first, smart.second,
              sorted);

  QList<std::shared_ptr<RelayStateUI>> relays;
  for (int i = 0; i < kCards; ++i) {
    auto data = std::make_shared<RelayData>(i, QStringLiteral("Relay %1").arg(i),
                                            QStringLiteral("relay%1.example").arg(i), 443,
                                            QStringLiteral("t"), 60, QStringLiteral("cuid"));
    // Cycles through status values 0 to 8. As 9 is odd and the card size alternates with i, each
    // status occurs at both sizes.
    relays << std::make_shared<RelayStateUI>(data, static_cast<RelayConnectionStatus>(i % 9));
  }
  std::vector<double> cardMs;
  // Uses fewer rounds than the sorts but at least three: 30 rounds give 6 here, and 10 give 3.
  for (int r = 0; r < std::max(3, rounds / 5); ++r) {
    // The column owns the cards added to its layout, so they are destroyed with it at the end of
    // the round, after the time has been taken.
    QWidget column;
    column.resize(500, 800);
    auto* layout = new QVBoxLayout(&column);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kCards; ++i) {
      layout->addWidget(
          new RelayCard2W(relays.at(i), i % 2 ? RelayCardSize::small : RelayCardSize::medium));
    }
    // Forces the layout now. Otherwise it would wait for an event that this loop never processes,
    // and only the building of the cards would be timed.
    layout->activate();
    cardMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::printf("%d relay cards built and laid out: p50 %.1f ms, max %.1f ms\n", kCards,
              bench::median(cardMs), *std::max_element(cardMs.begin(), cardMs.end()));
  return 0;
}
