// Classifies attachment files by name, MIME type and leading bytes, and reads or removes JPEG
// metadata while keeping the picture's orientation. Pure functions: no state, no logging. The
// tests that read an attachment's record are in data/attachment_meta_format.h.
//
// "The last dot part" of a name is the text after its last ".", or the whole name when it has
// no "." at all.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tzm {

// Lower-cases the extension (given without its dot) and looks it up; anything not in the table
// is "application/octet-stream".
QString mimeTypeForExtension(const QString& extension);

// The last dot part, lower-cased, is one of the 12 image extensions.
[[nodiscard]] bool isImageFileName(const QString& name);
// None for an empty name, and for a name whose last dot part is no image type.
[[nodiscard]] std::optional<QString> imageMimeTypeForFileName(const QString& name);
// GIF, SVG and ICO pictures go out as they are, never converted or stripped.
[[nodiscard]] bool isPassthroughImageFormat(const QString& name);

// An image type this program decodes and re-encodes (JPEG, PNG, WebP, BMP, TIFF); not HEIC/HEIF,
// GIF, SVG, ICO, AVIF or anything else.
[[nodiscard]] bool isConvertibleImageMime(const QString& mimeType);

[[nodiscard]] bool isHeicHeifMime(const QString& mimeType);
[[nodiscard]] bool isHeicHeifExtension(const std::optional<QString>& extension);
// False for a path without a "." and for one ending in ".".
[[nodiscard]] bool isHeicHeifPath(const QString& path);
// An ISO base media "ftyp" box at offset 4 naming a HEIF brand.
[[nodiscard]] bool isHeicHeifBytes(const QByteArray& bytes);

// The EXIF orientation 1 to 8 of a JPEG; 1 whenever it cannot be read.
int readJpegExifOrientation(const QByteArray& bytes);

// The JPEG without its APP1 (EXIF, XMP, ...) and APP13 segments; an orientation other than 1
// is kept in a minimal EXIF segment right after FF D8. Returns the input array itself (the same
// shared data) when there is nothing to strip and also when a segment is malformed, so no caller
// ever gets a cut image: an unchanged size means nothing was stripped.
QByteArray stripJpegExifInPlace(const QByteArray& bytes);

// False when the bytes are a JPEG that still holds EXIF data before its scan; the minimal
// orientation segment that stripping leaves is not metadata and does not count.
[[nodiscard]] bool verifyExifStripped(const QByteArray& bytes);

// Whether a picture carries data about itself that stripping is meant to remove: EXIF in a JPEG
// (the orientation-only segment does not count); EXIF, text or time chunks in a PNG; EXIF or
// XMP in a WebP; none in a BMP. Another format, or bytes too damaged to read, count as carrying
// it: a privacy warning too many beats one missing.
[[nodiscard]] bool imageCarriesMetadata(const QByteArray& bytes);

namespace detail {
// The 36-byte APP1 segment that carries only an orientation (1 to 8).
QByteArray buildMinimalExifOrientation(int orientation);
}  // namespace detail

}  // namespace tzm
