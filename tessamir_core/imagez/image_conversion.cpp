#include "tessamir_core/imagez/image_conversion.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include "tessamir_core/utilz/attachment_format_utils.h"

namespace tzm {

QByteArray imageFormatOf(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return QImageReader::imageFormat(&buffer);
}

QImage opaqueOnWhite(const QImage& image) {
  if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB32);
  QImage canvas(image.size(), QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  painter.drawImage(0, 0, image);
  painter.end();
  return canvas;
}

QByteArray encodeImage(const QImage& image, const char* format, int quality) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  if (!writer.write(image)) return {};
  return out;
}

namespace {

// A JPEG ends its last scan with the end-of-image marker (FF never stands alone inside a scan);
// a PNG has its closing IEND chunk.
bool cutShort(const QByteArray& format, const QByteArray& bytes) {
  if (format == "jpeg") {
    const qsizetype end = bytes.lastIndexOf(QByteArrayView("\xFF\xD9", 2));
    return end < 0 || end < bytes.lastIndexOf(QByteArrayView("\xFF\xDA", 2));
  }
  if (format == "png") return !bytes.contains(QByteArrayView("IEND", 4));
  return false;
}

// Qt's readers keep a picture's text chunks and comments, and its writers write them again
// (PNG tEXt, JPEG COM): a copy without them, colours and resolution kept.
QImage withoutText(const QImage& image) {
  if (image.textKeys().isEmpty()) return image;
  QImage bare(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
              image.format());
  bare.setColorTable(image.colorTable());
  bare.setColorSpace(image.colorSpace());
  bare.setDotsPerMeterX(image.dotsPerMeterX());
  bare.setDotsPerMeterY(image.dotsPerMeterY());
  return bare.copy();
}

}  // namespace

std::variant<QByteArray, ImageRefused> convertImage(const QByteArray& original,
                                                    const ImageConversion& conversion) {
  const QByteArray source = imageFormatOf(original);
  if (source.isEmpty()) return ImageRefused{QStringLiteral("no image format reads these bytes")};
  const QByteArray format = conversion.format.isEmpty() ? source : conversion.format;
  if (!QImageWriter::supportedImageFormats().contains(format)) {
    return ImageRefused{QStringLiteral("cannot write the format ") + QString::fromLatin1(format)};
  }
  // A JPEG loses its metadata in place, never recompressed for that alone.
  const QByteArray bytes = source == "jpeg" && conversion.stripMetadata
                               ? stripJpegExifInPlace(original)
                               : original;
  const bool metadataToGo = conversion.stripMetadata && imageCarriesMetadata(bytes);
  // Nothing asked of it: not even decoded.
  if (conversion.maxLongSide <= 0 && !metadataToGo) return bytes;

  // Qt's JPEG and PNG readers fill a picture cut short with grey and call it read.
  if (cutShort(source, bytes)) return ImageRefused{QStringLiteral("the picture is cut short")};
  auto decoded = decodeUprightImage(bytes, conversion.maxLongSide);
  if (auto* refused = std::get_if<ImageRefused>(&decoded)) return std::move(*refused);
  const UprightImage& upright = std::get<UprightImage>(decoded);
  const QSize full = upright.uprightSize;
  const int bound = conversion.maxLongSide;
  const bool shrink = bound > 0 && qMax(full.width(), full.height()) > bound;
  // Fitting already and with nothing to lose, it stays as it is, in its own format and with
  // its own orientation tag; re-encoded, it is written upright.
  if (!shrink && !metadataToGo) return bytes;
  const QSize target = shrink ? full.scaled(bound, bound, Qt::KeepAspectRatio).expandedTo({1, 1})
                              : full;

  const QImage picture = withoutText(
      upright.image.size() == target
          ? upright.image
          : upright.image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  QByteArray out = format == "jpeg" ? encodeImage(opaqueOnWhite(picture), "jpeg", kConvertedQuality)
                                    : encodeImage(picture, format.constData(),
                                                  format == "webp" ? kConvertedQuality : -1);
  if (out.isEmpty()) return ImageRefused{QStringLiteral("the picture could not be written")};
  return out;
}

}  // namespace tzm
