// A chat view's message rows under load, in one process with an offscreen application:
//   dividers: DynamicMessagesNotify::_recomputeDividers over 100,000 mixed rows: setList's first
//         pass (each message's day worked out), then median and max (target: under 2 ms);
//   scroll: a 500x800 window with the reversed list of those rows, scrolled by a script one wheel
//         notch per frame from the newest row until row 10,000 is on screen; each frame is the
//         scroll, the rows built and released, and the window painted; p50, p99 and max
//         (target: p99 under 16 ms);
//   memory: the process's RSS after the scroll (target: under 150 MB), and its peak.
// With a step of more than a notch the whole history can be scrolled in a bearable time: for the
// long history (rows back 99999, step 400: newest to oldest), the summary line gives the frames'
// p99 (target: 16 ms) and the RSS growth from the newest rows shown to the oldest (target: 30 MB).
// Quote the load average with the figures.
//
//   build/bench/bench/message_rows_bench [divider rounds, default 100] [rows back, default 10000;
//                                         0 skips the scroll] [pixels per frame, default 50]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_stats.h"
#include "ui_bench_support.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/notify/dynamic_messages_notify.h"
#include "tessamir/notify/row_options.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/list_scroll_controller.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/utilz/zlog.h"

using namespace tzm;
using bench::statusMiB;

namespace {

constexpr int kRows = 100'000;
// One message every five minutes back from now: about a year of days.
constexpr qint64 kStepMs = 5 * 60 * 1000;

double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  const auto at = static_cast<size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(at, samples.size() - 1)];
}

std::shared_ptr<ChannelStateUI> makeChannel() {
  QHash<QString, std::shared_ptr<SomebodyStateUI>> others{
      {QStringLiteral("ana"),
       std::make_shared<SomebodyStateUI>(QStringLiteral("ana"), QStringLiteral("Ana"))},
      {QStringLiteral("bo"),
       std::make_shared<SomebodyStateUI>(QStringLiteral("bo"), QStringLiteral("Bo"))}};
  return std::make_shared<ChannelStateUI>(1, SomebodyStateUI(QStringLiteral("me")),
                                          QStringLiteral("big"), others, 1, QStringLiteral("uuid"));
}

// Row 0 is the newest. Mostly texts of mixed length (some with emoji, links or chips), with
// large emoji, alias changes, decrypt errors and attachments among them.
QList<std::shared_ptr<MsgDataUI>> mixedRows(const std::shared_ptr<ChannelStateUI>& channel,
                                            qint64 nowMs) {
  static const QString texts[] = {
      QStringLiteral("ok"),
      QStringLiteral("a message of some ordinary length for the benchmark"),
      QStringLiteral("see example.com/a?b=1 for the notes \u2764\uFE0F"),
      QStringLiteral("a longer message that wraps over several lines of the bubble, as people "
                     "write when they explain something at some length \U0001F44D and then go "
                     "on a little more so that it takes three or four lines"),
      QStringLiteral("\U0001F389 done 1\u20E3"),
  };
  const QString senders[] = {QStringLiteral("me"), QStringLiteral("ana"), QStringLiteral("bo")};
  QList<std::shared_ptr<MsgDataUI>> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    const QString& from = senders[(i / 3) % 3];
    MsgType type = MsgType::text;
    QString content = texts[i % 5];
    if (i % 23 == 0) {
      type = MsgType::emoji_large;
      content = QStringLiteral("\U0001F389");
    } else if (i % 97 == 0) {
      type = MsgType::alias;
      content = QStringLiteral("Ana");
    } else if (i % 211 == 0) {
      type = MsgType::decrypt_error;
      content = QStringLiteral("Message could not be decrypted");
    } else if (i % 53 == 0) {
      type = MsgType::attachment;
      content = QStringLiteral("photo.png");
    }
    MsgData data(content, type, from, QDateTime::fromMSecsSinceEpoch(nowMs - i * kStepMs));
    data.logicalClock = kRows - i;
    auto row = std::make_shared<MsgDataUI>(std::move(data));
    row->me = from == QStringLiteral("me");
    row->sender = row->me ? nullptr : channel->othersMap.value(from);
    if (type == MsgType::text && i % 7 == 0) {
      row->reactions.insert(QStringLiteral("\U0001F44D"), {QStringLiteral("ana")});
      if (i % 14 == 0) row->reactions.insert(QStringLiteral("\U0001F525"), {QStringLiteral("bo")});
    }
    rows.append(std::move(row));
  }
  return rows;
}

void benchDividers(DynamicMessagesNotify& notify, int rounds) {
  QElapsedTimer timer;
  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r) {
    timer.restart();
    notify._recomputeDividers();
    ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::printf("dividers over %d rows (%lld labels): median %.3f ms, max %.3f ms\n",
              notify.rowCount(), static_cast<long long>(notify.dividerLabels.size()),
              bench::median(ms), *std::max_element(ms.begin(), ms.end()));
}

void benchScroll(DynamicMessagesNotify& notify, const std::shared_ptr<ChannelStateUI>& channel,
                 int rowsBack, double step) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  QVariantMap options{
      {QString::fromLatin1(rowoptions::kChannelStateUI), QVariant::fromValue(channel)}};
  auto* list = new DynamicListWidget(&notify, {.reverse = true, .options = options}, &window);
  layout->addWidget(list);
  window.resize(500, 800);
  window.show();
  QApplication::processEvents();
  window.repaint();
  const double rssShown = statusMiB("VmRSS");
  std::printf("RSS with the newest rows shown: %.1f MiB\n", rssShown);

  ListScrollController* scroll = list->controller();
  auto onScreen = [&] {
    QWidget* row = list->rowWidget(rowsBack);
    return row && row->mapTo(list->viewport(), QPoint(0, row->height())).y() >= 0;
  };
  std::vector<double> ms;
  QElapsedTimer timer;
  QElapsedTimer total;
  total.start();
  while (!onScreen()) {
    timer.restart();
    scroll->jumpTo(scroll->offset() + step);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    window.repaint();
    ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    if (scroll->offset() >= scroll->maxScrollExtent()) {
      std::fprintf(stderr, "the list ended before row %d\n", rowsBack);
      break;
    }
  }
  std::printf(
      "scroll back %d rows: %zu frames in %.1f s; frame p50 %.2f ms, p99 %.2f ms, max %.2f ms; "
      "%d rows built at the end\n",
      rowsBack, ms.size(), static_cast<double>(total.elapsed()) / 1000.0, percentile(ms, 0.5),
      percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()), list->builtCount());
  const double rssAfter = statusMiB("VmRSS");
  std::printf("RSS after the scroll: %.1f MiB (peak %.1f MiB)\n", rssAfter, statusMiB("VmHWM"));
  std::printf("summary: scroll %d rows back by %.0f px a frame, frame p99 %.2f ms max %.2f ms, "
              "RSS growth %.1f MiB\n",
              rowsBack, step, percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()),
              rssAfter - rssShown);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int dividerRounds = argc > 1 ? std::atoi(argv[1]) : 100;
  const int rowsBack = argc > 2 ? std::atoi(argv[2]) : 10'000;
  const double step = argc > 3 ? std::max(1.0, std::atof(argv[3])) : DynamicListWidget::kWheelNotchPx;
  QTemporaryDir dir;
  Zlog::setLog(Zlog::logFileConsoleUI(dir.filePath(QStringLiteral("tzm_ui.log"))));
  QFontDatabase::addApplicationFont(QStringLiteral(TZM_APP_ASSETS "/fonts/NotoColorEmoji.ttf"));
  KitIcons::loadMaterialFont(QStringLiteral(TZM_APP_ASSETS));
  AppState::create();
  std::printf("RSS at start: %.1f MiB\n", statusMiB("VmRSS"));
  {
    auto channel = makeChannel();
    DynamicMessagesNotify notify;
    auto rows = std::make_shared<DynamicMessagesNotify::RowList>(
        mixedRows(channel, QDateTime::currentMSecsSinceEpoch()));
    QElapsedTimer timer;
    timer.start();
    notify.setList(rows);  // the first dividers pass works out each message's day
    std::printf("setList with the first dividers pass: %.2f ms\n",
                static_cast<double>(timer.nsecsElapsed()) / 1e6);
    std::printf("RSS with %d rows held: %.1f MiB\n", kRows, statusMiB("VmRSS"));
    benchDividers(notify, dividerRounds);
    if (rowsBack > 0) benchScroll(notify, channel, rowsBack, step);  // 0: the dividers alone
  }
  AppState::destroy();
  return 0;
}
