/*
 * Sorts attachments by file name, MIME text or leading bytes, and edits JPEG metadata at segment
 * level. The name tests reduce a name to a lower-cased extension and look it up, while the byte
 * tests trust only the content. The JPEG functions share jpeg::walkSegments, whose callback
 * returns false to end the walk. Stripping reads the orientation first, then copies the segments
 * it keeps behind a freshly built orientation segment. Verification compares against that same
 * builder's output, so the builder, its size constant and the value's offset must change together.
 */
#include "tessamir_core/utilz/attachment_format_utils.h"

#include <QHash>
#include <QtEndian>
#include <QSet>

#include "tessamir_core/utilz/jpeg_segments.h"

namespace tzm {
namespace {

using jpeg::byteAt;

const QHash<QString, QString>& mimeTable() {
  static const QHash<QString, QString> table = {
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"bmp", "image/bmp"},
      {"tiff", "image/tiff"},
      {"tif", "image/tiff"},
      {"heic", "image/heic"},
      {"heif", "image/heif"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"mp4", "video/mp4"},
      {"mov", "video/quicktime"},
      {"avi", "video/x-msvideo"},
      {"mkv", "video/x-matroska"},
      {"webm", "video/webm"},
      {"wmv", "video/x-ms-wmv"},
      {"m4v", "video/x-m4v"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"aac", "audio/aac"},
      {"ogg", "audio/ogg"},
      {"flac", "audio/flac"},
      {"m4a", "audio/mp4"},
      {"wma", "audio/x-ms-wma"},
      {"pdf", "application/pdf"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"txt", "text/plain"},
      {"rtf", "application/rtf"},
      {"csv", "text/csv"},
      {"json", "application/json"},
      {"xml", "application/xml"},
      {"html", "text/html"},
      {"htm", "text/html"},
      {"zip", "application/zip"},
      {"rar", "application/vnd.rar"},
      {"7z", "application/x-7z-compressed"},
      {"tar", "application/x-tar"},
      {"gz", "application/gzip"},
  };
  return table;
}

const QSet<QString>& imageExtensions() {
  static const QSet<QString> set = {"jpg",  "jpeg", "png",  "gif",  "webp", "bmp",
                                    "tiff", "tif",  "heic", "heif", "svg",  "ico"};
  return set;
}

// The text after the last ".", or the whole name without one.
QString lastDotPart(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? name : name.mid(dot + 1);
}

// The text after the last "."; none without a "." or when the name ends with one.
std::optional<QString> afterLastDot(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || dot == name.size() - 1) return std::nullopt;
  return name.mid(dot + 1);
}

// Reads in the byte order of a TIFF header; 0 when the value's last byte lies beyond the data.
struct TiffReader {
  // A reference, so the array must outlive the reader.
  const QByteArray& d;
  bool littleEndian;

  quint32 u16(qint64 o) const {
    // The 0 for an unreadable value matches no tag the caller looks for and gives an entry count
    // of 0, so callers need no separate error path.
    if (o < 0 || o + 1 >= d.size()) return 0;
    const quint32 a = byteAt(d, o), b = byteAt(d, o + 1);
    return littleEndian ? (a | b << 8) : (a << 8 | b);
  }
  quint32 u32(qint64 o) const {
    if (o < 0 || o + 3 >= d.size()) return 0;
    quint32 v = 0;
    for (int i = 0; i < 4; ++i) {
      const quint32 b = byteAt(d, o + i);
      v |= littleEndian ? b << (8 * i) : b << (8 * (3 - i));
    }
    return v;
  }
};

constexpr quint32 kTagOrientation = 274;
// 28 fixed bytes, 4 for the value and 4 for the next-directory offset, as
// buildMinimalExifOrientation writes them.
constexpr qint64 kMinimalExifSize = 36;

// The orientation that the segment at s holds (the Exif segment of readJpegExifOrientation).
int orientationOfExifSegment(const QByteArray& d, const jpeg::Segment& s) {
  const qint64 n = d.size();
  // The TIFF header follows the marker (2 bytes), the length (2) and the Exif header (6).
  // Directory offsets count from here: in the minimal segment offset 8 leads to byte 18, the first
  // entry starts at 20 and its value at 28.
  const qint64 t = s.pos + 10;
  if (t + 8 > n) return 1;
  const TiffReader r{d, byteAt(d, t) == 'I' && byteAt(d, t + 1) == 'I'};
  // Summed in 64 bits, so an offset such as 0xFFFFFFF8 lands far beyond the data and is refused
  // below instead of wrapping back into it.
  const qint64 ifd = t + qint64{r.u32(t + 4)};
  if (ifd + 2 > n) return 1;
  const quint32 count = r.u16(ifd);
  // The count comes from the file and may be as high as 65535; the check on each entry's end stops
  // the loop at the end of the data.
  for (quint32 k = 0; k < count; ++k) {
    const qint64 e = ifd + 2 + 12 * qint64{k};
    if (e + 12 > n) return 1;
    if (r.u16(e) == kTagOrientation) {
      // A SHORT sits in the first two bytes of the four-byte value field in either byte order, so
      // the same offset serves both. The first orientation entry decides: a value of 0 or 9 gives
      // 1 without looking further.
      const quint32 v = r.u16(e + 8);
      return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
    }
  }
  return 1;
}

// The segment is exactly what stripping leaves for an orientation.
bool isMinimalOrientationSegment(const QByteArray& d, const jpeg::Segment& s) {
  // Checked first so that the read at offset 28 stays inside the data.
  if (s.end - s.pos != kMinimalExifSize || s.end > d.size()) return false;
  const int o = byteAt(d, s.pos + 28);
  if (o < 1 || o > 8) return false;
  // Comparing all 36 bytes rejects a segment of the right size that holds anything more, for
  // example a nonzero next-directory offset at byte 32.
  return d.mid(static_cast<qsizetype>(s.pos), kMinimalExifSize) ==
         detail::buildMinimalExifOrientation(o);
}

// Used both to find out whether there is work and to choose what to drop, so the two passes of
// stripJpegExifInPlace cannot disagree.
bool isStripped(quint8 marker) {
  return marker == jpeg::kMarkerApp1 || marker == jpeg::kMarkerApp13;
}

}  // namespace

QString mimeTypeForExtension(const QString& extension) {
  return mimeTable().value(extension.toLower(), QStringLiteral("application/octet-stream"));
}

bool isImageFileName(const QString& name) {
  return imageExtensions().contains(lastDotPart(name).toLower());
}

std::optional<QString> imageMimeTypeForFileName(const QString& name) {
  if (name.isEmpty()) return std::nullopt;
  QString mime = mimeTypeForExtension(lastDotPart(name).toLower());
  // Unknown extensions come back as "application/octet-stream" and fail here too, just as
  // "audio/mpeg" does for "song.mp3".
  if (!mime.startsWith(QLatin1String("image/"))) return std::nullopt;
  return mime;
}

bool isPassthroughImageFormat(const QString& name) {
  const QString ext = lastDotPart(name).toLower();
  return ext == QLatin1String("gif") || ext == QLatin1String("svg") || ext == QLatin1String("ico");
}

bool isConvertibleImageMime(const QString& mimeType) {
  const QString m = mimeType.toLower();
  // The whole text must match, so a type followed by parameters is not convertible.
  for (const char* type : {"image/jpeg", "image/png", "image/webp", "image/bmp", "image/tiff"}) {
    if (m == QLatin1String(type)) return true;
  }
  return false;
}

bool isHeicHeifMime(const QString& mimeType) {
  if (mimeType.isEmpty()) return false;
  const QString m = mimeType.toLower();
  return m == QLatin1String("image/heic") || m == QLatin1String("image/heif");
}

bool isHeicHeifExtension(const std::optional<QString>& extension) {
  if (!extension || extension->isEmpty()) return false;
  const QString e = extension->toLower();
  return e == QLatin1String("heic") || e == QLatin1String("heif");
}

bool isHeicHeifPath(const QString& path) {
  return isHeicHeifExtension(afterLastDot(path));
}

bool isHeicHeifBytes(const QByteArray& bytes) {
  // Twelve bytes cover the box size, "ftyp" and the major brand. Only that brand is compared,
  // case-sensitively; compatible brands listed after it are not consulted.
  if (bytes.size() < 12 || bytes.mid(4, 4) != "ftyp") return false;
  static const QSet<QByteArray> brands = {"heic", "heix", "mif1", "hevc", "hevx"};
  return brands.contains(bytes.mid(8, 4));
}

int readJpegExifOrientation(const QByteArray& bytes) {
  int orientation = 1;
  jpeg::walkSegments(bytes, [&](const jpeg::Segment& s) {
    // Other segments, XMP among them, are passed over. The walk ends at the first Exif segment
    // even when that one yields only the default 1.
    if (!jpeg::isExifSegment(bytes, s)) return true;
    orientation = orientationOfExifSegment(bytes, s);
    return false;
  });
  return orientation;
}

QByteArray stripJpegExifInPlace(const QByteArray& bytes) {
  bool found = false;
  jpeg::walkSegments(bytes, [&](const jpeg::Segment& s) {
    // Overwritten for each segment, which works only because the walk stops as soon as it turns
    // true.
    found = s.hasLength && isStripped(s.marker);
    return !found;
  });
  if (!found) return bytes;

  // Has to come from the input, since the copy below leaves out the segment that holds it.
  const int orientation = readJpegExifOrientation(bytes);
  QByteArray out;
  out.reserve(bytes.size());
  out.append(bytes.left(2));
  // 1 is what readers assume without a tag, so an upright picture gets no segment at all.
  if (orientation != 1) out.append(detail::buildMinimalExifOrientation(orientation));

  bool malformed = false;
  const jpeg::WalkResult result = jpeg::walkSegments(bytes, [&](const jpeg::Segment& s) {
    // Must precede the append, which would otherwise read past the end of the array.
    if (s.end > bytes.size()) {
      malformed = true;  // a length that runs past the end
      return false;
    }
    if (!(s.hasLength && isStripped(s.marker))) {
      out.append(bytes.constData() + s.pos, static_cast<qsizetype>(s.end - s.pos));
    }
    return true;
  });
  if (malformed) return bytes;
  switch (result.end) {
    case jpeg::WalkEnd::scan:
      // Everything from the scan on is copied in one piece, so segments behind the start of the
      // scan stay as they are.
      out.append(bytes.constData() + result.pos, static_cast<qsizetype>(bytes.size() - result.pos));
      return out;
    case jpeg::WalkEnd::endOfData:
      // A lone byte left after the last segment is not a marker; dropping it would cut the file.
      return result.pos == bytes.size() ? out : bytes;
    // These ends mean the segment structure could not be followed to the scan, so the partly built
    // copy is discarded.
    case jpeg::WalkEnd::notJpeg:
    case jpeg::WalkEnd::stopped:
    case jpeg::WalkEnd::strayByte:
    case jpeg::WalkEnd::badLength:
      break;
  }
  return bytes;
}

bool verifyExifStripped(const QByteArray& bytes) {
  bool exifLeft = false;
  jpeg::walkSegments(bytes, [&](const jpeg::Segment& s) {
    // Only Exif segments are judged, so a JPEG with nothing but XMP passes, as do bytes that are
    // no JPEG. One Exif segment beyond the minimal form is enough to fail.
    exifLeft = jpeg::isExifSegment(bytes, s) && !isMinimalOrientationSegment(bytes, s);
    return !exifLeft;
  });
  return !exifLeft;
}

namespace {

// Chunks: length (big-endian), type, data, CRC; ends at IEND.
bool pngCarriesMetadata(const QByteArray& bytes) {
  static const QSet<QByteArray> metadata = {"eXIf", "tEXt", "zTXt", "iTXt", "tIME"};
  qint64 pos = 8;
  // Twelve bytes are the smallest chunk: length, type and CRC without data. IEND is such a chunk,
  // so a file cut inside it counts as cut short.
  while (pos + 12 <= bytes.size()) {
    const qint64 length = qFromBigEndian<quint32>(bytes.constData() + pos);
    const QByteArray type = bytes.mid(pos + 4, 4);
    if (metadata.contains(type)) return true;
    if (type == "IEND") return false;
    // Held in 64 bits, the position cannot wrap and grows by at least 12. An IHDR of 13 data bytes
    // at 8 puts the next chunk at 33.
    pos += 12 + length;
  }
  return true;  // cut short before IEND: unreadable
}

// RIFF chunks: four-character code, size (little-endian), data padded to an even size.
bool webpCarriesMetadata(const QByteArray& bytes) {
  // Skips "RIFF", the total size and "WEBP"; the total size is not consulted.
  qint64 pos = 12;
  while (pos + 8 <= bytes.size()) {
    const QByteArray code = bytes.mid(pos, 4);
    if (code == "EXIF" || code == "XMP ") return true;
    const qint64 size = qFromLittleEndian<quint32>(bytes.constData() + pos + 4);
    // The stored size leaves out the padding byte: a chunk of size 3 at 12 is followed by one at
    // 24 (12 + 8 + 3 + 1).
    pos += 8 + size + (size & 1);
  }
  // Only chunks that end exactly at the end of the data count as fully read; a size running past
  // it or a few left-over bytes report metadata.
  return pos != bytes.size();
}

}  // namespace

bool imageCarriesMetadata(const QByteArray& bytes) {
  if (bytes.startsWith("\xFF\xD8")) return !verifyExifStripped(bytes);
  if (bytes.startsWith("\x89PNG\r\n\x1A\n")) return pngCarriesMetadata(bytes);
  if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return webpCarriesMetadata(bytes);
  if (bytes.startsWith("BM")) return false;
  return true;
}

namespace detail {

// The orientation is not checked here; callers pass 1 to 8, which fits the single byte written.
QByteArray buildMinimalExifOrientation(int orientation) {
  const char o = static_cast<char>(orientation);
  static constexpr char kHead[] = {
      '\xFF', '\xE1', '\x00', '\x22',                  // APP1, length 34
      'E',    'x',    'i',    'f',    '\x00', '\x00',  // Exif header
      'I',    'I',    '\x2A', '\x00',                  // TIFF, little-endian, 42
      '\x08', '\x00', '\x00', '\x00',                  // IFD0 at 8
      '\x01', '\x00',                                  // one entry
      '\x12', '\x01', '\x03', '\x00',                  // tag 274, SHORT
      '\x01', '\x00', '\x00', '\x00',                  // count 1
  };
  // The size is passed explicitly because the head contains zero bytes and has no terminator.
  QByteArray out(kHead, sizeof kHead);
  out.append(o).append(3, '\0');  // the value, padded to four bytes
  out.append(4, '\0');            // no next IFD
  return out;
}

}  // namespace detail

}  // namespace tzm
