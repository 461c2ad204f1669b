// Re-encodes a picture as the person's export or send options ask: upright, its longer side
// bounded (never enlarged), written in the format asked (JPEG on white), without its metadata
// (text chunks and comments are dropped before writing; Qt writes no EXIF). A picture that
// needs no change (it fits the bound and has no metadata to lose) comes back as it was, in its
// own format: a clean picture is never recompressed for nothing. Pure: safe on any thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <variant>

#include "tessamir_core/imagez/upright_image.h"

namespace tzm {

// The JPEG and WebP quality of a converted picture (the thumbnails search their own).
inline constexpr int kConvertedQuality = 90;

struct ImageConversion {
  // What a re-encoded picture is written as: a format Qt writes ("jpeg", "png", "webp", ...);
  // empty: the picture's own.
  QByteArray format;
  int maxLongSide = 0;  // 0: any size
  bool stripMetadata = false;
};

// The converted bytes, or why the picture could not be read or written.
std::variant<QByteArray, ImageRefused> convertImage(const QByteArray& bytes,
                                                    const ImageConversion& conversion);

// The format Qt's reader finds in the bytes ("jpeg", "png", "webp", ...); empty when none.
QByteArray imageFormatOf(const QByteArray& bytes);

// Transparent pixels would come out black in a JPEG: the picture laid on white.
QImage opaqueOnWhite(const QImage& image);
// Empty when the writer fails.
QByteArray encodeImage(const QImage& image, const char* format, int quality = -1);

}  // namespace tzm
