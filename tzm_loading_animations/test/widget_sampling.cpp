/*
 * Turns widgets into images, tests single pixels in them and writes them out, alone or joined into
 * a strip.
 */
#include "widget_sampling.h"

#include <QDir>
#include <QPainter>
#include <QtMath>

namespace tzm::test {

QImage grabImage(QWidget& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

bool paintedAt(const QImage& image, QPointF point, const QColor& color) {
  const QPoint pixel(qFloor(point.x()), qFloor(point.y()));
  // A point outside the image counts as not painted. QColor::rgb() reports alpha as opaque, so
  // only red, green and blue are compared.
  return image.valid(pixel) && image.pixelColor(pixel).rgb() == color.rgb();
}

void saveGrab(const QImage& image, const QString& name) {
  const QString dir = QStringLiteral(TZM_LOADING_GRAB_DIR);
  QDir().mkpath(dir);
  image.save(dir + "/" + name + ".png");
}

QImage filmstrip(const QList<QImage>& frames, int perRow) {
  if (frames.isEmpty()) return {};
  const int gap = 4;
  const QSize frame = frames.first().size();
  // Rounds up, so 20 frames at 5 per row take (20 + 4) / 5 = 4 rows; perRow must be at least 1.
  const int rows = (int(frames.size()) + perRow - 1) / perRow;
  QImage strip(perRow * (frame.width() + gap) - gap, rows * (frame.height() + gap) - gap,
               QImage::Format_ARGB32);
  strip.fill(Qt::white);
  QPainter painter(&strip);
  for (int i = 0; i < frames.size(); ++i) {
    painter.drawImage((i % perRow) * (frame.width() + gap), (i / perRow) * (frame.height() + gap),
                      frames[i]);
  }
  return strip;
}

}  // namespace tzm::test
