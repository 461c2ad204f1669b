// The image viewer over five 24-megapixel JPEGs, in one process with an offscreen application
// and the real worker (its relays on the loopback). The five are sent once as one message of our
// own, so the worker holds them as it holds received files and answers them through the same
// file request:
//   first: the viewer pushed at the third image until that picture is painted (target: within
//          300 ms);
//   swipe: a drag across the five pages and back, one move per frame, each frame's time
//          (target: p99 under 16 ms);
//   rss:   the process's RSS before the push and after the viewer closed (target: back within
//          20 MB).
// Quote the load average with the figures; the program prints it beside each.
//
//   build/rel/bench/attachment_viewer_bench [rounds, default 3]
#include <malloc.h>
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_stats.h"
#include "tessamir/attachmentz/attachment_viewer_w.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/proc/proc_main.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/data/media_settings_data.h"
#include "tessamir_core/relay/grpc_lifetime.h"
#include "testing/relay/test_relay.h"
#include "ui_bench_support.h"
#include "worker_bench_support.h"

using namespace tzm;
using bench::settle;

namespace {

constexpr int kFiles = 5;
// 6000 x 4000 is 24 million pixels, so one picture decoded at 4 bytes a pixel takes 96 MB. A
// picture kept after the viewer closed would stand out clearly against the 20 MB target.
constexpr QSize kPhoto{6000, 4000};
// Zero-based, so this is the third of the five. The swipes in main are derived from it and must
// end on it again.
constexpr int kStart = 2;
constexpr int kLimitMs = 180'000;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "attachment_viewer_bench: %s\n", what);
  std::exit(1);
}

// Keeps the first three fields, the 1, 5 and 15 minute averages: "0.52 0.58 0.59 1/467 1234" gives
// "0.52 0.58 0.59". An unreadable file gives "?" instead of ending the run.
QString loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
  return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Taken from nanoseconds because a frame may last only a fraction of a millisecond: 2,500,000 ns
// gives 2.5, where elapsed() would give 2.
double sinceMs(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// One frame as the figures count it. Deferred deletions are sent by hand because processEvents()
// alone does not carry them out when no event loop is running. repaint() paints before it returns,
// unlike update(), so a timer around this call includes the painting.
void frame(QWidget* window) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents(QEventLoop::AllEvents);
  window->repaint();
}

// Smooth colour fields with fine grain: a camera-sized JPEG rather than pure noise.
QImage photo(quint32 seed) {
  // A fixed seed gives the same picture in every run, which keeps runs comparable.
  QRandomGenerator random(seed);
  // 6000 x 4000 divided by 50 is 120 x 80 random colours; the smooth scaling below spreads each
  // over about 50 x 50 pixels.
  QImage coarse(kPhoto / 50, QImage::Format_RGB32);
  for (int y = 0; y < coarse.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(coarse.scanLine(y));
    for (int x = 0; x < coarse.width(); ++x) line[x] = random.generate() | 0xff000000u;
  }
  // The loop below writes the pixels in place as 32-bit QRgb, so the format is fixed whatever the
  // scaling returned.
  QImage image = coarse.scaled(kPhoto, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // bounded(16) gives 0 to 15, so the grain runs from -8 to 7. All three channels get the same
      // shift, which changes brightness more than hue; the clamp turns 252 + 7 into 255 rather
      // than letting it spill out of its channel.
      const int grain = static_cast<int>(random.bounded(16u)) - 8;
      const QRgb c = line[x];
      line[x] = qRgb(std::clamp(qRed(c) + grain, 0, 255), std::clamp(qGreen(c) + grain, 0, 255),
                     std::clamp(qBlue(c) + grain, 0, 255));
    }
  }
  return image;
}

// Blocks the caller but runs an event loop meanwhile, so other events of this thread are handled
// before it returns.
template <class T>
T await(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

double rssMiB() { return bench::statusMiB("VmRSS"); }

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the QApplication, whose constructor picks the platform plugin.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // One malloc arena, as the program's runner sets it: the decoding threads' arenas would
  // otherwise keep what they freed, which the program itself does not.
  mallopt(M_ARENA_MAX, 1);
  QApplication app(argc, argv);
  // Text that is no number reads as 0 and is raised to 1, so the statistics at the end have at
  // least one sample.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // Declared before the relays, hence destroyed after them.
  GrpcLifetime grpc;
  testrelay::programHoldsGrpc();
  QTemporaryDir dir;
  if (!dir.isValid()) fail("no temporary folder");

  testrelay::TestRelay relay1;
  testrelay::TestRelay relay2;
  const int port1 = relay1.start();
  const int port2 = relay2.start();
  if (port1 <= 0 || port2 <= 0) fail("the loopback relays did not start");
  // The worker's data folder is seeded here and named again in the state's arguments below; the
  // two paths must stay equal, or the lobby awaited further down is not the seeded one.
  const QString root = dir.filePath(QStringLiteral("ours"));
  if (!bench::seedWorkerData(root + "/data", port1, port2)) fail("seeding failed");

  Zlog::setLog(Zlog::logFileConsoleUI(dir.filePath(QStringLiteral("tzm_ui.log"))));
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
  std::shared_ptr<WorkerBridge> proc = state.proc;
  if (!proc) fail("no worker");
  std::shared_ptr<ChannelStateUI> channel;
  QElapsedTimer waited;
  waited.start();
  // Polls while handling events for up to 20 ms a pass, since the channel can only appear if this
  // thread keeps processing them.
  while (!(channel = ConnectionStateUI::instance().getChannelByUuid(bench::kLobby))) {
    if (waited.elapsed() > 30'000) fail("the lobby never came");
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  // The photos, sent as they are.
  QDir().mkpath(dir.filePath(QStringLiteral("pics")));
  QStringList paths, names;
  qint64 total = 0;
  for (int i = 0; i < kFiles; ++i) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Seeds 1 to 5, so the five pictures differ from each other.
    if (!photo(static_cast<quint32>(i + 1)).save(&buffer, "JPG", 88)) fail("a JPEG not written");
    const QString path = dir.filePath(QStringLiteral("pics/photo_%1.jpg").arg(i));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
      fail("a photo not written");
    }
    total += bytes.size();
    paths << path;
    names << QStringLiteral("photo_%1.jpg").arg(i);
  }
  std::printf("%d JPEGs of %dx%d made: %.1f MB in all\n", kFiles, kPhoto.width(),
              kPhoto.height(), static_cast<double>(total) / 1e6);
  const qint64 ts = QDateTime::currentMSecsSinceEpoch();
  const auto [sent, key, error] = await(proc->sendAttachments(
      channel->dbid, paths, ts, static_cast<qint64>(MediaImageExportMode::originalOnly), 0,
      QString(), names, QString(), false, channel->uuid + QStringLiteral("_") + QString::number(ts)));
  if (!sent || !key) fail(qPrintable(error.value_or(QStringLiteral("the send failed"))));
  std::shared_ptr<MsgDataAttachments> list;
  waited.restart();
  while (true) {
    proc->resetAttachmentMetaLoadBackoff(channel->dbid, *key);
    list = await(proc->loadAttachments(channel->dbid, *key));
    // The count is checked as well because all_of is true for an empty list, and a list with only
    // some of the files must not end the wait.
    if (list && list->count() == kFiles &&
        std::all_of(list->items.begin(), list->items.end(), [](const auto& item) {
          return item->status == static_cast<qint64>(AttachmentStatus::complete);
        })) {
      break;
    }
    if (waited.elapsed() > kLimitMs) fail("the files never completed");
    QApplication::processEvents(QEventLoop::AllEvents, 200);
  }

  QWidget window;
  window.resize(1280, 800);
  window.show();
  settle(&window, 200);

  std::vector<double> firsts, frames;
  for (int r = 0; r < rounds; ++r) {
    settle(&window, 300);
    // Hands freed heap pages back to the system, so that RSS shows memory still held. It is done
    // before both readings, or their difference would include what the allocator merely keeps.
    malloc_trim(0);
    const double before = rssMiB();
    QElapsedTimer timer;
    timer.start();
    // The clock already runs, so building the viewer counts towards the first picture. The
    // QPointer turns null if the viewer is deleted while events are processed.
    QPointer<AttachmentViewerW> viewer =
        new AttachmentViewerW(channel, list->items, kStart, &window);
    viewer->setGeometry(window.rect());
    viewer->QWidget::show();
    double first = -1;
    // Each pass paints before it asks for the picture, so the time includes the frame that
    // followed its arrival. The resolution is one frame plus the 0.5 ms sleep.
    while (timer.elapsed() < kLimitMs) {
      frame(&window);
      if (viewer->gallery()->hasPicture(kStart)) {
        first = sinceMs(timer);
        break;
      }
      QThread::usleep(500);
    }
    if (first < 0) fail("the first picture was never drawn");
    firsts.push_back(first);
    settle(&window, 500);

    // A drag to the last page, then to the first and back to the start, one move per frame.
    ZoomGalleryW* g = viewer->gallery();
    const QPointF centre = QRectF(g->rect()).center();
    // Makes one press, move and release gesture per page. The sign of pages gives the direction:
    // positive drags to the left, towards later pages. Each page adds 24 move frames and 18 frames
    // after the release, 42 in all.
    auto drag = [&](int pages) {
      const int steps = 24;
      const double dx = -pages * 0.5 * g->width() / steps * (pages < 0 ? -1 : 1);
      for (int p = 0; p < std::abs(pages); ++p) {
        QMouseEvent press(QEvent::MouseButtonPress, centre, g->mapToGlobal(centre),
                          Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(g, &press);
        QPointF at = centre;
        for (int s = 0; s < steps; ++s) {
          QElapsedTimer f;
          f.start();
          at.rx() += pages > 0 ? -std::abs(dx) : std::abs(dx);
          // As in Qt's own move events, the button is NoButton and the held one appears only among
          // the buttons; the release below has it the other way round.
          QMouseEvent move(QEvent::MouseMove, at, g->mapToGlobal(at), Qt::NoButton,
                           Qt::LeftButton, {});
          QApplication::sendEvent(g, &move);
          frame(&window);
          frames.push_back(sinceMs(f));
        }
        QMouseEvent release(QEvent::MouseButtonRelease, at, g->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, {});
        QApplication::sendEvent(g, &release);
        // Follows the page as it comes to rest. The 16 ms pause stands after the sample is stored,
        // so it paces the frames (18 x 16 = 288 ms) without counting in them.
        for (int s = 0; s < 18; ++s) {
          QElapsedTimer f;
          f.start();
          frame(&window);
          frames.push_back(sinceMs(f));
          QThread::msleep(16);
        }
      }
    };
    // From index 2 the three drags go +2 to 4, -4 to 0 and +2 back to 2. That is 8 pages or 336
    // frames a round, 1008 over the default three.
    drag(kFiles - 1 - kStart);
    drag(-(kFiles - 1));
    drag(kStart);
    if (g->currentIndex() != kStart) fail("the swipes did not come back to the start");

    viewer->_close();
    settle(&window, 400);
    // Does nothing if closing has already deleted the viewer, since the QPointer is then null.
    delete viewer.data();
    // Pool jobs still running could hold picture memory, so they end before the RSS is read.
    QThreadPool::globalInstance()->waitForDone();
    settle(&window, 300);
    malloc_trim(0);
    const double after = rssMiB();
    std::printf("round %d: first picture drawn in %.0f ms; RSS %.1f MiB before, %.1f MiB after "
                "close (%+.1f; load %s)\n",
                r, first, before, after, after - before, qPrintable(loadAverage()));
  }
  // Sorted for back() as the maximum and for the percentiles by index.
  std::sort(firsts.begin(), firsts.end());
  std::sort(frames.begin(), frames.end());
  const auto at = [&](double p) {
    // With 1008 frames p99 takes index 997, leaving 10 slower ones. The min keeps p = 1 on the
    // last sample.
    return frames[std::min(frames.size() - 1, static_cast<size_t>(p * frames.size()))];
  };
  std::printf("first picture: median %.0f ms, max %.0f ms over %d rounds (target under 300 ms)\n",
              bench::median(firsts), firsts.back(), rounds);
  std::printf("swipe frames: p50 %.2f ms, p99 %.2f ms, max %.2f ms over %zu frames (target p99 "
              "under 16 ms; load %s)\n",
              at(0.5), at(0.99), frames.back(), frames.size(), qPrintable(loadAverage()));
  // The worker is closed while the state and the relays still exist.
  QCoro::waitFor(proc->close());
  AppState::destroy();
  return 0;
}
