// Saves a picture of the screen once a window of a given size is drawn on it and has settled.
//
//   tzm_grab_screen --out shot.png --size 500x800 [--timeout-ms 60000]
//
// The window is found as the bounding box of what differs from the screen's background (the
// colour of its bottom-right pixel); it has settled when two grabs in a row are equal. Exits 0
// when found, 1 on time-out (the last grab is saved all the same), 2 on bad arguments.
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

namespace {

QRect drawnArea(const QImage& image) {
  const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (line[x] == background) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addOption({QStringLiteral("out"), QStringLiteral("PNG to write"), QStringLiteral("file")});
  parser.addOption(
      {QStringLiteral("size"), QStringLiteral("window size WxH"), QStringLiteral("size")});
  parser.addOption({QStringLiteral("timeout-ms"), QStringLiteral("give up after"),
                    QStringLiteral("ms"), QStringLiteral("60000")});
  parser.process(app);
  const QStringList size = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
  const QString out = parser.value(QStringLiteral("out"));
  if (out.isEmpty() || size.size() != 2) {
    std::fputs("usage: tzm_grab_screen --out <file.png> --size <W>x<H> [--timeout-ms N]\n", stderr);
    return 2;
  }
  const QSize wanted(size[0].toInt(), size[1].toInt());
  const qint64 timeoutMs = parser.value(QStringLiteral("timeout-ms")).toLongLong();

  QScreen* screen = QGuiApplication::primaryScreen();
  QElapsedTimer clock;
  clock.start();
  QImage previous;
  int code = 1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    const QRect area = drawnArea(image);
    const bool settled = area.size() == wanted && image == previous;
    if (settled || clock.elapsed() > timeoutMs) {
      image.save(out, "PNG");
      code = settled ? 0 : 1;
      std::printf("%s: window %dx%d at (%d, %d)%s\n", qPrintable(out), area.width(), area.height(),
                  area.x(), area.y(), settled ? "" : ", not the size wanted: timed out");
      app.exit(code);
      return;
    }
    previous = image;
  });
  poll.start(200);
  return QGuiApplication::exec();
}
