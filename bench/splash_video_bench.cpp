// The splash clip playing in its view (offscreen, 500 by 800): CPU while it plays at the clip's
// own rate, and the process's RSS before the video, while it plays and after the controller has
// released the player, after a first view has loaded libmpv's decoders and Qt's painting code.
// Targets: under half a core; RSS back within 10 MB of its pre-video value.
//
//   splash_video_bench [seconds of playback, default 10]
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cstdio>
#include <functional>

#include "splash_video/splash_video.h"
#include "splash_video/splash_video_controller.h"
#include "splash_video/splash_video_player.h"

namespace {

double rssMiB() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0) : -1;
}

// Anonymous (heap, stacks) and file-backed (code and data of loaded libraries) resident memory.
QString rssParts() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return {};
  QStringList parts;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("RssAnon") || line.startsWith("RssFile") || line.startsWith("Threads")) {
      parts << QString::fromLatin1(line.simplified());
    }
  }
  return parts.join(QStringLiteral(", "));
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool pumpUntil(const std::function<bool()>& done, qint64 limitMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < limitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return done();
}

double loadAverage() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  // One malloc arena, as the program's entry sets (runner::tuneAllocator).
  mallopt(M_ARENA_MAX, 1);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  std::printf("load average %.2f\n", loadAverage());

  tzm::SplashVideo::initialize();
  // A warm-up view loads libmpv's decoders and Qt's painting code once, as the program has by the
  // time its splash goes.
  {
    tzm::SplashVideoController controller;
    tzm::SplashVideo view(tzm::AssetSource{QStringLiteral("assets/vid/splash.mp4")}, controller,
                          tzm::VideoConfig::splash(), Qt::black, [] {});
    view.resize(500, 800);
    view.show();
    pumpUntil([&] { return view.player()->isReady(); }, 20000);
    controller.dispose();
    pumpUntil([] { return false; }, 300);
  }
  const double before = rssMiB();
  const QString beforeParts = rssParts();

  auto controller = std::make_unique<tzm::SplashVideoController>();
  auto view = std::make_unique<tzm::SplashVideo>(
      tzm::AssetSource{QStringLiteral("assets/vid/splash.mp4")}, *controller,
      tzm::VideoConfig::splash(), Qt::black, [] {});
  view->resize(500, 800);
  view->show();
  if (!pumpUntil([&] { return view->player()->isReady(); }, 20000)) {
    std::fprintf(stderr, "the clip never became ready: %s\n",
                 qPrintable(view->player()->errorText()));
    return 1;
  }
  QElapsedTimer wall;
  wall.start();
  const double cpu0 = cpuSeconds();
  pumpUntil([] { return false; }, seconds * 1000);
  const double cpu = cpuSeconds() - cpu0;
  const double elapsed = wall.elapsed() / 1000.0;
  const double playing = rssMiB();
  const QString playingParts = rssParts();

  controller->dispose();
  pumpUntil([] { return false; }, 500);
  view.reset();
  controller.reset();
  pumpUntil([] { return false; }, 500);
  const double after = rssMiB();

  std::printf("playback: %.2f CPU s in %.2f s wall = %.2f of a core (target < 0.5)\n", cpu, elapsed,
              cpu / elapsed);
  std::printf("RSS: %.1f MiB before the video, %.1f MiB playing, %.1f MiB after release "
              "(%+.1f MiB; target within 10 MB)\n",
              before, playing, after, after - before);
  std::printf("  before: %s\n  playing: %s\n  after: %s\n", qPrintable(beforeParts),
              qPrintable(playingParts), qPrintable(rssParts()));
  std::printf("load average %.2f\n", loadAverage());
  return 0;
}
