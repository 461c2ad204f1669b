// The attachment picker and the transfer progress sheet, in one process with an offscreen
// application and the real worker (its relays on the loopback):
//   thumbnails: ten 12-megapixel JPEGs picked into the picker at once, the window painted frame
//         by frame until every tile shows its prepared thumbnail (target: within 2 s); each
//         round is a new sheet over new copies of the files;
//   progress: the progress sheet of a ten-file message open while a progress push arrives
//         every 10 ms, each push handled by the UI's push handler and the window painted as one
//         frame (target: p99 under 16 ms).
// Quote the load average with the figures; the program prints it beside each.
//
//   build/rel/bench/attachment_picker_bench [rounds, default 3] [pushes, default 500]
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_stats.h"
#include "tessamir/attachmentz/attachment_picker_sheet_w.h"
#include "tessamir/attachmentz/attachment_progress_sheet_w.h"
#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/proc/proc_main.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/relay/grpc_lifetime.h"
#include "testing/relay/test_relay.h"
#include "ui_bench_support.h"
#include "worker_bench_support.h"

using namespace tzm;
using bench::settle;

namespace {

constexpr int kFiles = 10;
constexpr QSize kPhoto{4000, 3000};
constexpr int kPushEveryMs = 10;
constexpr int kThumbLimitMs = 60'000;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "attachment_picker_bench: %s\n", what);
  std::exit(1);
}

QString loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
  return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

double sinceMs(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Handles what is waiting, then paints the window: one frame.
void frame(QWidget* window) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents(QEventLoop::AllEvents);
  window->repaint();
}

// A photo-like picture: smooth colour fields from coarse noise, with fine grain over them, so
// that the JPEG is of a camera's size rather than of pure noise (ten of those would pass the
// picker's 100 MB).
QImage photo(quint32 seed) {
  QRandomGenerator random(seed);
  QImage coarse(kPhoto / 40, QImage::Format_RGB32);
  for (int y = 0; y < coarse.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(coarse.scanLine(y));
    for (int x = 0; x < coarse.width(); ++x) line[x] = random.generate() | 0xff000000u;
  }
  QImage image = coarse.scaled(kPhoto, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int grain = static_cast<int>(random.bounded(24u)) - 12;
      const QRgb c = line[x];
      line[x] = qRgb(std::clamp(qRed(c) + grain, 0, 255), std::clamp(qGreen(c) + grain, 0, 255),
                     std::clamp(qBlue(c) + grain, 0, 255));
    }
  }
  return image;
}

struct Stats {
  double p50, p99, max;
};

Stats statsOf(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double p) {
    return ms[std::min(ms.size() - 1, static_cast<size_t>(p * static_cast<double>(ms.size())))];
  };
  return {at(0.5), at(0.99), ms.back()};
}

bool allThumbnailsShown(const AttachmentPickerSheetW& picker) {
  if (picker.selection().size() != kFiles) return false;
  for (const SelectedAttachment& s : picker.selection()) {
    if (picker.tileState(s.sourcePath) != QLatin1String("image")) return false;
  }
  return true;
}

// One round: a new sheet, the files picked, frames until every thumbnail is painted; the
// milliseconds from the pick, or -1.
double pickRound(QWidget* window, const std::shared_ptr<ChannelStateUI>& channel,
                 const QStringList& paths) {
  auto* picker = new AttachmentPickerSheetW(
      channel, [](auto&&...) {}, [] {}, [](bool) {}, window);
  picker->setGeometry(0, 0, 400, 680);
  picker->show();
  settle(window, 50);
  QList<PickedFile> files;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    files.append({info.absoluteFilePath(), info.fileName(), info.size()});
  }
  QElapsedTimer timer;
  timer.start();
  picker->_addFilePickerResults(files, AttachmentPickerMode::images);
  double took = -1;
  while (timer.elapsed() < kThumbLimitMs) {
    frame(window);
    if (allThumbnailsShown(*picker)) {
      took = sinceMs(timer);
      break;
    }
    QThread::msleep(1);
  }
  if (took < 0) {
    for (const SelectedAttachment& s : picker->selection()) {
      std::fprintf(stderr, "  %s: %s\n", qPrintable(s.fileName),
                   qPrintable(picker->tileState(s.sourcePath)));
    }
  }
  // Leaving the sheet disposes its prepared package in the worker.
  delete picker;
  settle(window, 300);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The figures reach a pipe even if the worker's teardown goes wrong afterwards.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int pushes = argc > 2 ? std::max(10, std::atoi(argv[2])) : 500;
  GrpcLifetime grpc;
  testrelay::programHoldsGrpc();
  QTemporaryDir dir;
  if (!dir.isValid()) fail("no temporary folder");

  testrelay::TestRelay relay1;
  testrelay::TestRelay relay2;
  const int port1 = relay1.start();
  const int port2 = relay2.start();
  if (port1 <= 0 || port2 <= 0) fail("the loopback relays did not start");
  const QString root = dir.filePath(QStringLiteral("ours"));
  if (!bench::seedWorkerData(root + "/data", port1, port2)) fail("seeding failed");

  Zlog::setLog(Zlog::logFileConsoleUI(dir.filePath(QStringLiteral("tzm_ui.log"))));
  QFontDatabase::addApplicationFont(QStringLiteral(TZM_APP_ASSETS "/fonts/NotoColorEmoji.ttf"));
  KitIcons::loadMaterialFont(QStringLiteral(TZM_APP_ASSETS));
  ProcMainOptions options;
  options.program = QStringLiteral(TZM_WORKER_PROGRAM);
  options.testKeyFolder = root + "/keys";
  AppState& state = AppState::create(
      {.createBridge = [options](QString dataDir) -> QCoro::Task<std::shared_ptr<WorkerBridge>> {
         co_return co_await ProcMain::create(std::move(dataDir), options);
       },
       .packageInfo = {},
       .documentsFolder = {},
       .preferencesFile = dir.filePath(QStringLiteral("config/preferences.ini"))});
  state.args.insert(QStringLiteral("dataDir"), root + "/data");
  QCoro::waitFor(state.init());
  if (state.fatalError) fail(qPrintable(*state.fatalError));
  if (!state.proc) fail("no worker");
  std::shared_ptr<ChannelStateUI> channel;
  QElapsedTimer waited;
  waited.start();
  while (!(channel = ConnectionStateUI::instance().getChannelByUuid(bench::kLobby))) {
    if (waited.elapsed() > 30'000) fail("the lobby never came");
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  // The photos, written once; each round picks its own copies so that nothing of an earlier
  // round's preparation is reused.
  QElapsedTimer made;
  made.start();
  QList<QByteArray> jpegs;
  qint64 total = 0;
  for (int i = 0; i < kFiles; ++i) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!photo(static_cast<quint32>(i + 1)).save(&buffer, "JPG", 90)) fail("a JPEG not written");
    total += bytes.size();
    jpegs.append(bytes);
  }
  std::printf("%d JPEGs of %dx%d made: %.1f MB in all, in %.1f s\n", kFiles, kPhoto.width(),
              kPhoto.height(), static_cast<double>(total) / 1e6,
              static_cast<double>(made.elapsed()) / 1000.0);
  if (total > AttachmentPickerSheetW::kMaxBytes) fail("the photos pass the picker's limit");

  QWidget window;
  window.resize(400, 680);
  window.show();
  settle(&window, 100);

  std::vector<double> picks;
  for (int r = 0; r < rounds; ++r) {
    const QString folder = dir.filePath(QStringLiteral("pics/") + QString::number(r));
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < kFiles; ++i) {
      const QString path = folder + QStringLiteral("/photo_%1.jpg").arg(i);
      QFile file(path);
      if (!file.open(QIODevice::WriteOnly) || file.write(jpegs[i]) != jpegs[i].size()) {
        fail("a photo not written");
      }
      paths << path;
    }
    const double took = pickRound(&window, channel, paths);
    if (took < 0) fail("the thumbnails were not all shown within a minute");
    std::printf("round %d: ten thumbnails shown in %.0f ms (load %s)\n", r, took,
                qPrintable(loadAverage()));
    picks.push_back(took);
  }
  std::sort(picks.begin(), picks.end());
  std::printf(
      "ten 12 MP JPEGs picked until every thumbnail shown: median %.0f ms, max %.0f ms "
      "over %d rounds (target under 2000 ms; load %s)\n",
      bench::median(picks), picks.back(), rounds, qPrintable(loadAverage()));

  // The progress sheet of a ten-file message, pushes every 10 ms.
  {
    const QString key = QStringLiteral("bench-transfer");
    QList<std::shared_ptr<AttachmentMeta>> items;
    qint64 bytes = 0;
    for (int i = 0; i < kFiles; ++i) {
      auto meta = std::make_shared<AttachmentMeta>();
      meta->fileCuid = QStringLiteral("cuid-%1").arg(i);
      meta->originalName = QStringLiteral("photo_%1.jpg").arg(i);
      meta->sizeBytes = 5'000'000 + i * 100'000;
      meta->status = static_cast<qint64>(AttachmentStatus::pending);
      bytes += meta->sizeBytes;
      items.append(meta);
    }
    auto attachments = std::make_shared<MsgDataAttachments>(items);
    auto* sheet = new AttachmentProgressSheetW(
        channel, attachments, key, true, [] {}, [] {}, [] {}, [] {}, &window);
    sheet->setGeometry(0, 0, 400, 680);
    sheet->show();
    settle(&window, 300);

    std::vector<double> frames;
    frames.reserve(static_cast<size_t>(pushes));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < pushes; ++i) {
      const qint64 due = static_cast<qint64>(i) * kPushEveryMs;
      while (clock.elapsed() < due) QThread::usleep(200);
      QElapsedTimer timer;
      timer.start();
      // Below the total throughout, so the sheet never arms its auto-close.
      const qint64 done = bytes * i / (pushes + 1);
      AppActionsUI::procUIAttachmentProgress(UIAttachmentProgressCmd(
          done, channel->dbid, items[0]->fileCuid, QStringLiteral("Sending..."),
          static_cast<qint64>(AttachmentStatus::transferring), bytes, key, false));
      frame(&window);
      frames.push_back(sinceMs(timer));
    }
    const double span = sinceMs(clock);
    if (sheet->view().allComplete) fail("the sheet saw the transfer complete");
    const Stats s = statsOf(frames);
    std::printf(
        "progress sheet, a push every %d ms: frame p50 %.2f ms, p99 %.2f ms, max %.2f ms "
        "over %d pushes in %.1f s (target p99 under 16 ms; load %s)\n",
        kPushEveryMs, s.p50, s.p99, s.max, pushes, span / 1000.0, qPrintable(loadAverage()));
    delete sheet;
  }

  std::printf("RSS at the end: %.1f MiB (peak %.1f MiB)\n", bench::statusMiB("VmRSS"),
              bench::statusMiB("VmHWM"));
  if (const std::shared_ptr<WorkerBridge> proc = state.proc) QCoro::waitFor(proc->close());
  AppState::destroy();
  return 0;
}
