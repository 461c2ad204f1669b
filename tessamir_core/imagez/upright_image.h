// Decodes a picture the way a thumbnail needs it: upright, and never at a size that would let a
// small file claim a huge allocation.
//
// The declared pixel size is read from the header and checked before any pixel is decoded.
// A JPEG's EXIF orientation comes from our own segment walk (readJpegExifOrientation) and is
// applied here explicitly: Qt's reader misses it when an XMP segment precedes the EXIF one.
// Other formats give their orientation through the reader (TIFF). Pure: safe on any thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QString>
#include <variant>

namespace tzm {

// A JPEG is decoded scaled down by the codec (DCT scaling), so its bound is on time rather
// than memory; every other format is decoded whole as 32-bit pixels (Qt's own 128 MiB budget).
inline constexpr qint64 kMaxJpegPixels = qint64(1) << 28;         // 268 megapixels
inline constexpr qint64 kMaxFullDecodePixels = qint64(32) << 20;  // 33.5 megapixels

struct UprightImage {
  // The picture turned upright. It may be smaller than `uprightSize` (a reduced JPEG decode)
  // and then has the same aspect ratio, within rounding.
  QImage image;
  // The picture's pixel size after its orientation: what a sideways-stored picture shows.
  QSize uprightSize;
};

// Why a picture was not decoded; the text is for the log.
struct ImageRefused {
  QString reason;
};

// `reduceToLongSide` > 0 lets a JPEG whose longer side exceeds it decode at about that size.
std::variant<UprightImage, ImageRefused> decodeUprightImage(const QByteArray& bytes,
                                                            int reduceToLongSide = 0);

// The transformation an EXIF orientation 1 to 8 asks for (anything else: none).
QImageIOHandler::Transformations transformationForExifOrientation(int orientation);
// Mirror and flip first, then the quarter turn clockwise, as EXIF defines them.
QImage applyTransformation(const QImage& image, QImageIOHandler::Transformations transformation);

}  // namespace tzm
