/*
 * Turns encoded picture bytes into an image: the declared size is checked first and refused when
 * empty or over a pixel limit, then used to choose a smaller decode size, and only then are pixels
 * read.
 */
#include "tessamir/attachmentz/viewer_image_decode.h"

#include <QBuffer>
#include <QImageReader>

namespace tzm {

QImage decodeForScreen(const QByteArray& bytes, int maxWidth) {
  QByteArray data = bytes;
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize declared = reader.size();
  if (!declared.isValid() || declared.isEmpty()) return {};
  // The 64-bit cast matters: 65536 x 65536 is 2^32, more than an int product can hold.
  if (static_cast<qint64>(declared.width()) * declared.height() > kViewerMaxSourcePixels) return {};
  if (maxWidth >= 1 && declared.width() > maxWidth) {
    // The huge height leaves width as the only bound: 4000x3000 with maxWidth 1000 gives 1000x750.
    reader.setScaledSize(
        declared.scaled(maxWidth, std::numeric_limits<int>::max() / 2, Qt::KeepAspectRatio));
  }
  QImage image = reader.read();
  return image;
}

}  // namespace tzm

namespace tzm {

QImage decodeThumbnail(const QByteArray& bytes, QSize cover) {
  QByteArray data = bytes;
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize declared = reader.size();
  if (!declared.isValid() || declared.isEmpty()) return {};
  if (static_cast<qint64>(declared.width()) * declared.height() > kThumbnailMaxSourcePixels) {
    return {};
  }
  if (cover.width() >= 1 && cover.height() >= 1 &&
      (declared.width() > cover.width() && declared.height() > cover.height())) {
    // Expanding fills both sides: 400x300 over a 100x100 cover gives 133x100.
    reader.setScaledSize(declared.scaled(cover, Qt::KeepAspectRatioByExpanding));
  }
  return reader.read();
}

}  // namespace tzm
