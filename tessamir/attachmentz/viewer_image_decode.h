// Decoding a picture for the image viewer: no wider than the screen's physical width, with the
// size it declares bounded before any pixel is decoded.
#pragma once

#include <QByteArray>
#include <QImage>

namespace tzm {

// Pictures declaring more pixels than this are not decoded (a 24-megapixel photo is well below).
inline constexpr qint64 kViewerMaxSourcePixels = 200'000'000;

// The picture in `bytes` (its orientation applied), scaled down to `maxWidth` pixels wide keeping
// its aspect ratio when wider (a `maxWidth` below 1 leaves it free); a null image when it cannot
// be decoded or declares too many pixels.
QImage decodeForScreen(const QByteArray& bytes, int maxWidth);

}  // namespace tzm

namespace tzm {

// Thumbnails declaring more pixels than this are not decoded (the worker makes them a few hundred
// pixels wide; a peer may send anything).
inline constexpr qint64 kThumbnailMaxSourcePixels = 40'000'000;

// The thumbnail in `bytes` scaled down to just cover `cover` (its aspect ratio kept), or at its
// own size when `cover` is empty; a null image when it cannot be decoded or declares too many
// pixels.
QImage decodeThumbnail(const QByteArray& bytes, QSize cover);

}  // namespace tzm
