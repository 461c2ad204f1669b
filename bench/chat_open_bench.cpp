// Opening a chat of 1,000 messages: the chat column made and shown until its list has built rows
// and the window is painted, in fresh processes (the first opening of each) and again and again
// within each (later openings). Target: p99 at most 33 ms for both, reported with the max.
// The floor, measured in each process after the openings: the texts the column showed, as plain
// word-wrapped labels made and shown until painted; the summary gives p99 over the floor's median.
// Offscreen application, no worker. Quote the load average with the figures.
//
//   build/bench/bench/chat_open_bench [processes, default 12] [later openings each, default 20]
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_stats.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/notify/dynamic_messages_notify.h"
#include "tessamir/widget_chatz/chat_widget.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "ui_bench_support.h"

using namespace tzm;
using bench::settle;
using bench::chatOf;
using bench::frame;
using bench::sinceMs;

namespace {

constexpr int kMessages = 1'000;

// The same texts as plain labels in a column layout, made until painted.
double openFloor(QWidget* window, const QStringList& texts) {
  QElapsedTimer timer;
  timer.start();
  auto* page = new QWidget(window);
  auto* layout = new QVBoxLayout(page);
  for (const QString& text : texts) {
    auto* label = new QLabel(text, page);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  layout->addStretch();
  page->setGeometry(window->rect());
  page->show();
  QApplication::processEvents(QEventLoop::AllEvents);
  window->repaint();
  const double took = sinceMs(timer);
  delete page;
  return took;
}

// One process: prints "first <ms>", then "later <ms>" and "floor <ms>" lines.
int child(int later) {
  QTemporaryDir dir;
  bench::startUi(dir);
  const auto chat = chatOf(1, kMessages, QDateTime::currentMSecsSinceEpoch());
  ConnectionStateUI::instance().setChannelStates({chat});
  {
    QWidget window;
    window.resize(500, 800);
    window.show();
    settle(&window, 50);
    ChatWidgetState* column = nullptr;
    const double first = bench::openColumn(&window, chat, &column);
    if (first < 0) return 1;
    std::printf("first %.3f\n", first);
    const int shown = column->list()->builtCount();
    for (int r = 0; r < later; ++r) {
      delete column;
      settle(&window, 20);
      const double took = bench::openColumn(&window, chat, &column);
      if (took < 0) return 1;
      std::printf("later %.3f\n", took);
    }
    delete column;
    QStringList texts;
    for (int i = 0; i < shown && i < chat->messages()->size(); ++i) {
      texts.append(chat->messages()->at(i)->msgData.content);
    }
    for (int r = 0; r < later; ++r) {
      settle(&window, 20);
      std::printf("floor %.3f\n", openFloor(&window, texts));
    }
  }
  std::fflush(stdout);
  AppState::destroy();
  return 0;
}

double p99(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[std::min(ms.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(ms.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc > 2 && qstrcmp(argv[1], "--child") == 0) {
    QApplication app(argc, argv);
    return child(std::max(1, std::atoi(argv[2])));
  }
  QCoreApplication app(argc, argv);
  const int processes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
  const int later = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  QFile loadavg(QStringLiteral("/proc/loadavg"));
  if (loadavg.open(QIODevice::ReadOnly)) std::printf("load average: %s", loadavg.readAll().constData());
  std::vector<double> firsts, laters, floors;
  for (int p = 0; p < processes; ++p) {
    QProcess proc;
    proc.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--child"), QString::number(later)});
    if (!proc.waitForFinished(120'000) || proc.exitCode() != 0) {
      std::fprintf(stderr, "process %d failed: %s\n", p, proc.readAllStandardError().constData());
      return 1;
    }
    for (const QByteArray& line : proc.readAllStandardOutput().split('\n')) {
      const QList<QByteArray> parts = line.split(' ');
      if (parts.size() != 2) continue;
      const double ms = parts[1].toDouble();
      if (parts[0] == "first") firsts.push_back(ms);
      if (parts[0] == "later") laters.push_back(ms);
      if (parts[0] == "floor") floors.push_back(ms);
    }
    std::printf("process %d: first opening %.1f ms\n", p, firsts.back());
  }
  std::sort(floors.begin(), floors.end());
  const double floor = bench::median(floors);
  const double firstMax = *std::max_element(firsts.begin(), firsts.end());
  const double laterMax = *std::max_element(laters.begin(), laters.end());
  std::printf("floor (plain labels of the shown texts): median %.2f ms over %zu\n", floor,
              floors.size());
  std::printf(
      "summary: chat open %d msgs first p99 %.1f ms max %.1f ms (%zu processes), later p99 %.1f "
      "ms max %.1f ms (%zu), floor %.2f ms, first p99 %.1fx floor, later p99 %.1fx floor\n",
      kMessages, p99(firsts), firstMax, firsts.size(), p99(laters), laterMax, laters.size(), floor,
      p99(firsts) / floor, p99(laters) / floor);
  return 0;
}
