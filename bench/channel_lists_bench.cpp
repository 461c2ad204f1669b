// The sectioned chat-space lists over 10,000 chat spaces, offscreen, sorted by tags:
//   scroll: the home list scrolled 50 px per frame through 3,000 frames, each frame handled and
//           painted (target: p99 under 16 ms);
//   sort:   a sort change with the home list and three chat-space columns shown, from the
//           notification until all four are laid out again and painted (target: under 50 ms);
//   open:   the selector's panel over all of them, from the tap until painted (target: under
//           50 ms).
// Quote the load average with the figures.
//
//   build/rel/bench/channel_lists_bench [rounds, default 20]
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <random>

#include "bench_stats.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/channelz/channel_selector_dropdown_w.h"
#include "tessamir/channelz/channel_spaces_column_w.h"
#include "tessamir/channelz/channel_spaces_list_w.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "tessamir/widgetz/list_scroll_controller.h"
#include "testing/ui/kit_window.h"
#include "ui_bench_support.h"

using namespace tzm;

namespace {

constexpr int kChannels = 10'000;
constexpr int kTags = 200;
constexpr int kScrollFrames = 3'000;

QList<std::shared_ptr<ChannelStateUI>> manyChannels() {
  std::mt19937 random(7);
  QList<std::shared_ptr<ChannelStateUI>> channels;
  channels.reserve(kChannels);
  for (int i = 0; i < kChannels; ++i) {
    ChannelStateUINamed named;
    QStringList tags;
    for (int t = 0; t < 3; ++t) tags << QStringLiteral("tag%1").arg(random() % kTags);
    named.tags = tags.join(QLatin1Char(','));
    named.newMsgCount = static_cast<qint64>(random() % 4 == 0 ? random() % 1200 : 0);
    channels << std::make_shared<ChannelStateUI>(
        i, SomebodyStateUI(QStringLiteral("me"), QStringLiteral("Me")),
        QStringLiteral("chat space %1").arg((i * 7919) % kChannels),
        QHash<QString, std::shared_ptr<SomebodyStateUI>>{}, 1, QStringLiteral("u%1").arg(i), named);
  }
  return channels;
}

void report(const char* what, const std::vector<double>& ms) {
  std::printf("%-6s median %7.2f ms  max %7.2f ms  (%zu rounds)\n", what, bench::median(ms),
              *std::max_element(ms.begin(), ms.end()), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  QTemporaryDir dir;
  bench::startUi(dir);
  Zlog::setLog(Zlog::logOff());
  ConnectionStateUI::instance().setChannelStates(manyChannels());
  AppState::instance().sortOption = SortOption::tags;

  testui::KitWindow window({1600, 800});
  QWidget* page = window.pushPage();
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(0, 0, 0, 0);
  auto* home = new ChannelSpacesListW([](const auto&) {});
  row->addWidget(home, 1);
  QList<ChannelSpacesColumnW*> columns;
  for (int i = 0; i < 3; ++i) {
    columns << new ChannelSpacesColumnW([](const auto&) {});
    row->addWidget(columns.last(), 1);
  }
  bench::frame(window.window);
  bench::frame(window.window);

  // Scrolling: the home list alone, in a window of the home page's size.
  for (ChannelSpacesColumnW* column : columns) column->hide();
  window.window->resize(500, 800);
  bench::frame(window.window);
  std::vector<double> scroll;
  ListScrollController* controller = home->list()->controller();
  for (int f = 0; f < kScrollFrames; ++f) {
    controller->jumpTo(controller->offset() + 50);
    scroll.push_back(bench::frame(window.window));
  }
  bench::reportFrames("scroll", scroll);

  for (ChannelSpacesColumnW* column : columns) column->show();
  window.window->resize(1600, 800);
  bench::frame(window.window);
  std::vector<double> sort;
  const SortOption options[] = {SortOption::smart, SortOption::tags, SortOption::alphabetical,
                                SortOption::unread};
  for (int r = 0; r < rounds; ++r) {
    QElapsedTimer timer;
    timer.start();
    AppState::instance().sortOption = options[r % 4];
    AppState::instance().appStateNotify->notify();
    bench::frame(window.window);
    sort.push_back(bench::sinceMs(timer));
    if (qEnvironmentVariableIsSet("TZM_BENCH_VERBOSE"))
      std::printf("  %s %.2f\n", qPrintable(sortOptionLabel(options[r % 4])), sort.back());
  }
  report("sort", sort);

  for (ChannelSpacesColumnW* column : columns) column->hide();
  home->hide();
  AppState::instance().sortOption = SortOption::tags;
  auto* selector = new ChannelSelectorDropdownW(
      ConnectionStateUI::instance().channelStates[42], [](const auto&) {}, std::nullopt, [] {},
      page);
  selector->setGeometry(20, 20, 320, 40);
  selector->show();
  bench::frame(window.window);
  std::vector<double> open;
  for (int r = 0; r < rounds; ++r) {
    QElapsedTimer timer;
    timer.start();
    selector->_toggleDropdown();
    bench::frame(window.window);
    open.push_back(bench::sinceMs(timer));
    if (!selector->isOpen()) {
      std::fprintf(stderr, "the panel did not open\n");
      return 1;
    }
    selector->_toggleDropdown();
    bench::frame(window.window);
  }
  report("open", open);
  return 0;
}
