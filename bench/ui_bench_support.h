// What the UI benchmarks share: the process's memory figures, frames, a chat of many messages and
// a chat column opened over one.
#pragma once

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFontDatabase>
#include <QThread>
#include <QHash>
#include <QList>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "tessamir/bloc/app_state.h"
#include "tessamir/notify/dynamic_messages_notify.h"
#include "tessamir/proc/proc_main.h"
#include "tessamir/widgetz/font_warm_up.h"
#include "tessamir/widget_chatz/chat_widget.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "tessamir/ui_utilz/app_init_prefs.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm::bench {

constexpr qint64 kStepMs = 5 * 60 * 1000;  // one message every five minutes back from now

// A field of /proc/self/status ("VmRSS", "VmHWM") in MiB, or -1.
inline double statusMiB(const char* field) {
  QFile file(QStringLiteral("/proc/self/status"));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.startsWith(field)) {
      return line.mid(static_cast<int>(qstrlen(field)) + 1)
                 .trimmed()
                 .split(' ')
                 .first()
                 .toDouble() /
             1024.0;
    }
  }
  return -1;
}

inline double sinceMs(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Handles what is waiting, then paints the window: one frame; its milliseconds.
inline double frame(QWidget* window) {
  QElapsedTimer timer;
  timer.start();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents(QEventLoop::AllEvents);
  window->repaint();
  return sinceMs(timer);
}

// Frames for `ms` milliseconds, 4 ms apart: what a previous step left to do is done.
inline void settle(QWidget* window, int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    frame(window);
    QThread::msleep(4);
  }
}

// A column made and shown until its rows are built and the window painted; its milliseconds, or
// -1 when the rows never came.
inline double openColumn(QWidget* window, const std::shared_ptr<ChannelStateUI>& chat,
                         ChatWidgetState** out) {
  QElapsedTimer timer;
  timer.start();
  auto notify = AppState::instance().newDynamicMessagesNotify();
  notify->setList(chat->messages());
  auto* column = new ChatWidgetState(ChatWidget{chat, notify, nullptr, {}}, window);
  *out = column;
  column->setGeometry(window->rect());
  column->show();
  while (!column->list() || column->list()->builtCount() == 0) {
    if (timer.elapsed() > 10000) return -1;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  window->repaint();
  return sinceMs(timer);
}

// p50, p99 and max of frame times.
inline void reportFrames(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%s: nothing measured\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double p) {
    return ms[std::min(ms.size() - 1, static_cast<size_t>(p * static_cast<double>(ms.size())))];
  };
  std::printf("%s: p50 %.2f ms, p99 %.2f ms, max %.2f ms over %zu\n", what, at(0.5), at(0.99),
              ms.back(), ms.size());
}

// The UI context as the app starts it, its log and preferences in `dir`, with the app's fonts
// (TZM_APP_ASSETS, defined by each UI benchmark's target).
inline void startUi(const QTemporaryDir& dir) {
  Zlog::setLog(Zlog::logFileConsoleUI(dir.filePath(QStringLiteral("tzm_ui.log"))));
  const QString prefs = dir.filePath(QStringLiteral("preferences.ini"));
  // The pages check for the changelog at start; none of these benches is about it, and its
  // dialog on top would hide the page being measured.
  QSettings(prefs, QSettings::IniFormat)
      .setValue(QStringLiteral("lastChangelogVersion"),
                QString::fromLatin1(AppInitPrefs::kChangeLogVersion));
  AppInitPrefs::instance().init(prefs);
  QFontDatabase::addApplicationFont(QStringLiteral(TZM_APP_ASSETS "/fonts/NotoColorEmoji.ttf"));
  KitIcons::loadMaterialFont(QStringLiteral(TZM_APP_ASSETS));
  warmFontEngines();  // as the program's start does
  AppState::create();
}

// Mostly texts of mixed length, with large emoji and alias changes among them; row 0 newest.
// Runs the event loop until `done`; false when `limit` passed first.
inline bool spinUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The app started as the program starts it, its worker through ProcMain with `options` on
// "<root>/data" (preferences in "<root>/config"); false when its start-up failed.
inline bool startAppOnWorker(const QString& root, const ProcMainOptions& options) {
  AppState& state = AppState::create(
      {.createBridge = [options](QString dir) -> QCoro::Task<std::shared_ptr<WorkerBridge>> {
         co_return co_await ProcMain::create(std::move(dir), options);
       },
       .packageInfo = {},
       .documentsFolder = {},
       .preferencesFile = root + "/config/preferences.ini"});
  state.args.insert(QStringLiteral("dataDir"), root + "/data");
  QCoro::waitFor(state.init());
  return !state.fatalError;
}

inline std::shared_ptr<ChannelStateUI> chatOf(qint64 dbid, int count, qint64 nowMs) {
  static const QString texts[] = {
      QStringLiteral("ok"),
      QStringLiteral("a message of some ordinary length for the benchmark"),
      QStringLiteral("see example.com/a?b=1 for the notes \u2764\uFE0F"),
      QStringLiteral("a longer message that wraps over several lines of the bubble, as people "
                     "write when they explain something at some length \U0001F44D and then go "
                     "on a little more so that it takes three or four lines"),
  };
  QHash<QString, std::shared_ptr<SomebodyStateUI>> others{
      {QStringLiteral("ana"),
       std::make_shared<SomebodyStateUI>(QStringLiteral("ana"), QStringLiteral("Ana"))}};
  auto channel = std::make_shared<ChannelStateUI>(
      dbid, SomebodyStateUI(QStringLiteral("me"), QStringLiteral("Me")),
      QStringLiteral("chat ") + QString::number(dbid), others, 1,
      QStringLiteral("uuid-") + QString::number(dbid));
  QList<std::shared_ptr<MsgDataUI>> rows;
  rows.reserve(count);
  for (int i = 0; i < count; ++i) {
    const bool mine = (i / 3) % 2 == 0;
    MsgType type = MsgType::text;
    QString content = texts[i % 4];
    if (i % 23 == 0) {
      type = MsgType::emoji_large;
      content = QStringLiteral("\U0001F389");
    } else if (i % 97 == 0) {
      type = MsgType::alias;
      content = QStringLiteral("Ana");
    }
    MsgData data(content, type, mine ? QStringLiteral("me") : QStringLiteral("ana"),
                 QDateTime::fromMSecsSinceEpoch(nowMs - i * kStepMs));
    data.logicalClock = count - i;
    auto row = std::make_shared<MsgDataUI>(std::move(data));
    row->me = mine;
    row->sender = mine ? channel->me : others.value(QStringLiteral("ana"));
    rows.append(std::move(row));
  }
  channel->addAllMessages(rows);
  return channel;
}

}  // namespace tzm::bench
