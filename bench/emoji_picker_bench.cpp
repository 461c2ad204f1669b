// The reaction popup's emoji picker, in one process with an offscreen application and the
// catalogue preloaded as the app preloads it at start:
//   expand: the popup card (320 by 320) expanded until its picker is shown and the window
//           painted (target: under 50 ms); median and max over the rounds;
//   largest: the category with the most emojis shown for the first time (its grid built) and
//           painted (target: under 50 ms);
//   scroll: that category scrolled top to bottom 40 px a frame, each frame painted (target:
//           frame time p99 under 16 ms);
//   memory: the RSS gained once every category of one picker was shown (target: under 40 MB).
// Quote the load average with the figures.
//
//   build/bench/bench/emoji_picker_bench [rounds, default 10]
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_stats.h"
#include "tessamir/widget_chatz/emoji_picker_body.h"
#include "tessamir/widget_chatz/message_reaction_menu.h"
#include "tessamir/widget_chatz/reaction_popup_content.h"
#include "ui_bench_support.h"

using namespace tzm;
using bench::frame;
using bench::reportFrames;
using bench::sinceMs;
using bench::statusMiB;

namespace {

constexpr int kCard = 320;

void reportRounds(const char* what, const std::vector<double>& ms) {
  std::printf("%s: median %.1f ms, max %.1f ms over %zu rounds\n", what, bench::median(ms),
              *std::max_element(ms.begin(), ms.end()), ms.size());
}

// The index of the category tab with the most emojis.
int largestTab(const EmojiCatalog& catalog) {
  int best = 1;
  for (int i = 0; i < catalog.size(); ++i) {
    if (catalog[i].emojis.size() > catalog[best - 1].emojis.size()) best = i + 1;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  QTemporaryDir dir;
  bench::startUi(dir);
  MessageReactionMenu::resetForTesting(QStringLiteral(TZM_APP_ASSETS));

  // Loaded before any popup, as the app's start does.
  OneShot<EmojiCatalogResult> loading = MessageReactionMenu::emojiCatalogFuture();
  QElapsedTimer wait;
  wait.start();
  while (!loading.isSet() && wait.elapsed() < 10'000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  if (!loading.isSet() || !loading.value()->catalog) {
    std::fputs("the emoji catalogue did not load\n", stderr);
    return 1;
  }
  const EmojiCatalog catalog = *loading.value()->catalog;

  const std::shared_ptr<ChannelStateUI> chat =
      bench::chatOf(1, 10, QDateTime::currentMSecsSinceEpoch());
  const std::shared_ptr<MsgDataUI> message = chat->messages()->first();
  QWidget window;
  window.resize(kCard, kCard);
  window.show();
  frame(&window);

  std::vector<double> expand, largest, scrollFrames;
  double rssGain = 0;
  for (int round = 0; round < rounds; ++round) {
    auto* card = new ReactionPopupContent(message, chat, kCard, {}, {}, {}, &window);
    card->setGeometry(0, 0, kCard, kCard);
    card->show();
    frame(&window);

    QElapsedTimer timer;
    timer.start();
    card->toggleExpanded();
    _EmojiPickerBody* picker = card->picker();
    QApplication::processEvents(QEventLoop::AllEvents);
    window.repaint();
    expand.push_back(sinceMs(timer));
    if (!picker || picker->isLoading()) {
      std::fputs("the picker did not show the catalogue\n", stderr);
      return 1;
    }

    const int tab = largestTab(catalog);
    timer.restart();
    picker->tabBar()->setCurrentIndex(tab);
    QApplication::processEvents(QEventLoop::AllEvents);
    window.repaint();
    largest.push_back(sinceMs(timer));

    QScrollBar* bar = picker->page(tab)->scrollArea()->verticalScrollBar();
    for (int y = 0; y <= bar->maximum(); y += 40) {
      bar->setValue(y);
      scrollFrames.push_back(frame(&window));
    }

    if (round == rounds - 1) {
      const double before = statusMiB("VmRSS");
      for (int i = 0; i < picker->tabBar()->count(); ++i) {
        picker->tabBar()->setCurrentIndex(i);
        frame(&window);
      }
      rssGain = statusMiB("VmRSS") - before;
    }
    delete card;
    frame(&window);
  }

  QFile loadavg(QStringLiteral("/proc/loadavg"));
  if (loadavg.open(QIODevice::ReadOnly)) {
    std::printf("load average: %s", loadavg.readLine().constData());
  }
  const int tab = largestTab(catalog);
  std::printf("catalogue: %lld categories; the largest, \"%s\", %lld emojis\n",
              static_cast<long long>(catalog.size()), qPrintable(catalog[tab - 1].name),
              static_cast<long long>(catalog[tab - 1].emojis.size()));
  reportRounds("picker expanded and painted (target 50 ms)", expand);
  reportRounds("largest category shown and painted (target 50 ms)", largest);
  reportFrames("largest category scrolled, frame time (target p99 16 ms)", scrollFrames);
  std::printf(
      "RSS gained once every category was shown: %.1f MiB (target 40 MB); RSS %.1f MiB, "
      "peak %.1f MiB\n",
      rssGain, statusMiB("VmRSS"), statusMiB("VmHWM"));
  return 0;
}
