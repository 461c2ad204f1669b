/*
 * Turns encoded bytes into an upright QImage or a reason for refusal. decodeUprightImage reads the
 * header first, refuses by declared size, picks the transformation, and only then decodes;
 * applyTransformation turns the result. Orientations reach it as Qt transformation flags, whether
 * they come from EXIF or from Qt's reader, so one routine serves both. Nothing is kept between
 * calls.
 */
#include "tessamir_core/imagez/upright_image.h"

#include <QBuffer>
#include <QImageReader>
#include <QTransform>

#include "tessamir_core/utilz/attachment_format_utils.h"

namespace tzm {

QImageIOHandler::Transformations transformationForExifOrientation(int orientation) {
  switch (orientation) {
    case 2:
      return QImageIOHandler::TransformationMirror;
    case 3:
      return QImageIOHandler::TransformationRotate180;
    case 4:
      return QImageIOHandler::TransformationFlip;
    case 5:
      // Flip and then a clockwise quarter turn swaps rows and columns: the stored top-left corner
      // stays where it is.
      return QImageIOHandler::TransformationFlipAndRotate90;
    case 6:
      return QImageIOHandler::TransformationRotate90;
    case 7:
      return QImageIOHandler::TransformationMirrorAndRotate90;
    case 8:
      return QImageIOHandler::TransformationRotate270;
    default:
      return QImageIOHandler::TransformationNone;
  }
}

QImage applyTransformation(const QImage& image, QImageIOHandler::Transformations transformation) {
  // Three flags cover all eight orientations, because Qt builds the rest from them: Rotate180 is
  // mirror plus flip, and Rotate270 is both plus Rotate90. Orientation 8 thus takes both branches
  // below.
  QImage out = image;
  const bool mirror = transformation.testFlag(QImageIOHandler::TransformationMirror);
  const bool flip = transformation.testFlag(QImageIOHandler::TransformationFlip);
  if (mirror || flip) out = out.mirrored(mirror, flip);
  if (transformation.testFlag(QImageIOHandler::TransformationRotate90))
    out = out.transformed(QTransform().rotate(90));
  return out;
}

std::variant<UprightImage, ImageRefused> decodeUprightImage(const QByteArray& bytes,
                                                            int reduceToLongSide) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // If read() turned the picture itself, applyTransformation would turn it a second time.
  reader.setAutoTransform(false);
  if (!reader.canRead()) return ImageRefused{QStringLiteral("no image format reads these bytes")};

  const bool jpeg = reader.format() == "jpeg";
  const QSize declared = reader.size();
  if (declared.isValid()) {
    // Widened before multiplying: 65000 x 65000 is 4,225,000,000, more than a 32-bit int holds.
    const qint64 pixels = qint64(declared.width()) * declared.height();
    const qint64 bound = jpeg ? kMaxJpegPixels : kMaxFullDecodePixels;
    if (declared.isEmpty() || pixels > bound) {
      return ImageRefused{QStringLiteral("declared size %1x%2 is beyond %3 pixels")
                              .arg(declared.width())
                              .arg(declared.height())
                              .arg(bound)};
    }
  }
  const QImageIOHandler::Transformations transformation =
      jpeg ? transformationForExifOrientation(readJpegExifOrientation(bytes))
           : reader.transformation();

  if (jpeg && reduceToLongSide > 0 && declared.isValid() &&
      qMax(declared.width(), declared.height()) > reduceToLongSide) {
    // A very flat picture would lose its short side: 60000 x 10 reduced to 1024 gives a height of
    // 0, which is raised to 1.
    QSize reduced = declared.scaled(reduceToLongSide, reduceToLongSide, Qt::KeepAspectRatio);
    reader.setScaledSize(reduced.expandedTo(QSize(1, 1)));
  }
  const QImage stored = reader.read();
  if (stored.isNull()) {
    return ImageRefused{QStringLiteral("decoding failed: ") + reader.errorString()};
  }
  // The declared size, not the decoded one, so that a reduced decode still reports full size: 3000
  // x 2000 with orientation 6, reduced to 1024, gives a 682 x 1024 image and an uprightSize of
  // 2000 x 3000.
  const QSize storedSize = declared.isValid() ? declared : stored.size();
  UprightImage out;
  out.image = applyTransformation(stored, transformation);
  out.uprightSize = transformation.testFlag(QImageIOHandler::TransformationRotate90)
                        ? storedSize.transposed()
                        : storedSize;
  return out;
}

}  // namespace tzm
