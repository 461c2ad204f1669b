/*
 * Gives an image attachment a display title and an export name built from one point in time.
 * resolveAttachmentNames tries the EXIF date in the bytes, then the file's modification time, then
 * the current time, and leaves names with other extensions alone. The EXIF path narrows step by
 * step from JPEG segment to TIFF header to directories to date text. Its reads go through a
 * checked reader that throws, and a single catch turns that into "no date", so the next source is
 * tried. Adjusting a title after a HEIC conversion is separate and works on text alone.
 */
#include "tessamir_core/utilz/attachment_naming_utils.h"

#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <stdexcept>

#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

constexpr quint32 kTagDateTime = 306;
constexpr quint32 kTagExifIfd = 34665;
constexpr quint32 kTagDateTimeOriginal = 36867;
constexpr quint32 kTagDateTimeDigitized = 36868;
constexpr quint32 kTypeAscii = 2;
constexpr quint32 kTypeLong = 4;
// Directories longer than this are not walked at all: no camera writes one, a crafted file would.
constexpr quint32 kMaxIfdEntries = 500;

// Bound once, at the first line, like every logger a component keeps.
const LoggerPtr& namingLog() {
  static const LoggerPtr log = Zlog::log();
  return log;
}

// Holds the extensions of imageExtensions in attachment_format_utils.cpp plus avif and jfif; an
// extension missing here keeps the attachment's own name.
const QSet<QString>& namingImageExtensions() {
  static const QSet<QString> set = {"jpg", "jpeg", "png",  "gif", "webp", "bmp",  "tiff",
                                    "tif", "heic", "heif", "svg", "ico",  "avif", "jfif"};
  return set;
}

QString timeText(const QDateTime& t) {
  return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Every read is checked; one beyond the data is an error that ends the scan.
class ExifBytes {
 public:
  // Keeps a reference, so the array must outlive this object.
  explicit ExifBytes(const QByteArray& d) : _d(d) {}
  qint64 size() const { return _d.size(); }

  quint8 u8(qint64 o) const {
    if (o < 0 || o >= _d.size()) throw std::out_of_range("EXIF read beyond the end of the data");
    return static_cast<quint8>(_d.at(static_cast<qsizetype>(o)));
  }
  quint32 u16(qint64 o, bool le) const {
    const quint32 a = u8(o), b = u8(o + 1);
    return le ? (a | b << 8) : (a << 8 | b);
  }
  quint32 u32(qint64 o, bool le) const {
    // The names fit big-endian data. In little-endian data the first pair is the low half: 08 00
    // 00 00 gives 8 and 0, hence 8.
    const quint32 hi = u16(o, le), lo = u16(o + 2, le);
    return le ? (hi | lo << 16) : (hi << 16 | lo);
  }
  QByteArray mid(qint64 o, qint64 n) const {
    if (o < 0 || n < 0 || o + n > _d.size()) {
      throw std::out_of_range("EXIF read beyond the end of the data");
    }
    return _d.mid(static_cast<qsizetype>(o), static_cast<qsizetype>(n));
  }

 private:
  const QByteArray& _d;
};

// An empty field means that no usable entry for the tag was met.
struct IfdDates {
  std::optional<QString> dateTime, original, digitized;
  std::optional<quint32> exifIfd;
};

// Keeps the first text or pointer of each tag of interest in the directory at i.
void walkIfd(const ExifBytes& d, qint64 i, qint64 end, qint64 tiff, bool le, IfdDates& out) {
  // Directories must lie within their segment, which ends at end. Leaving early keeps whatever out
  // has gathered so far.
  if (i + 2 > end) return;
  const quint32 n = d.u16(i, le);
  if (n > kMaxIfdEntries) return;
  for (quint32 k = 0; k < n; ++k) {
    const qint64 q = i + 2 + 12 * qint64{k};
    if (q + 12 > end) return;
    const quint32 tag = d.u16(q, le);
    const quint32 type = d.u16(q + 2, le);
    const quint32 count = d.u32(q + 4, le);
    // A regular EXIF date is 19 characters and a zero, count 20. Text this long never fits the
    // four-byte value field, so the field holds an offset from the TIFF header.
    if (type == kTypeAscii && count >= 19 && count <= 24) {
      const qint64 start = tiff + qint64{d.u32(q + 8, le)};
      // Skips just this entry; letting mid throw would end the scan of the whole file.
      if (start + count > d.size()) continue;
      // One character per byte, the terminating zero left out.
      const QString text = QString::fromLatin1(d.mid(start, count - 1)).trimmed();
      if (tag == kTagDateTime && !out.dateTime) out.dateTime = text;
      if (tag == kTagDateTimeOriginal && !out.original) out.original = text;
      if (tag == kTagDateTimeDigitized && !out.digitized) out.digitized = text;
    } else if (type == kTypeLong && count == 1) {
      // A single LONG fits the value field, so the pointer itself is read there rather than an
      // offset to it.
      if (tag == kTagExifIfd && !out.exifIfd) out.exifIfd = d.u32(q + 8, le);
    }
  }
}

// "yyyy:MM:dd HH:mm:ss"; hour, minute and second carry over like a calendar sum.
std::optional<QDateTime> parseExifDate(const QString& text) {
  if (text.size() < 19) return std::nullopt;
  int f[6];
  static constexpr int kStart[6] = {0, 5, 8, 11, 14, 17};
  static constexpr int kLength[6] = {4, 2, 2, 2, 2, 2};
  for (int i = 0; i < 6; ++i) {
    bool ok = false;
    // Fields are taken by position and the separators are not compared: "2024:03:05 14:07:09"
    // gives 2024, 3, 5, 14, 7 and 9. A date filled with blanks fails here.
    f[i] = QStringView(text).mid(kStart[i], kLength[i]).toInt(&ok);
    if (!ok) return std::nullopt;
  }
  const int year = f[0], month = f[1], day = f[2];
  // Refuses all-zero dates. The day is not matched to its month but carried over: 2023:02:31 is 1
  // February plus 30 days, 3 March.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  // The wall-clock sum is made in UTC, where no day is longer or shorter, then read as local.
  const QDateTime wall = QDateTime(QDate(year, month, 1), QTime(0, 0), Qt::UTC)
                             .addDays(day - 1)
                             .addSecs(qint64{f[3]} * 3600 + qint64{f[4]} * 60 + f[5]);
  // Takes the date and time over digit for digit; converting from UTC instead would shift the hour
  // by the local offset.
  return QDateTime(wall.date(), wall.time(), Qt::LocalTime);
}

// The date of one APP1 segment, its payload from s to the segment's end e.
std::optional<QDateTime> exifDateOfSegment(const ExifBytes& d, qint64 s, qint64 e) {
  // The explicit length 6 keeps both zero bytes in the comparison. An XMP segment, also an APP1,
  // drops out here.
  if (s + 6 > e || d.mid(s, 6) != QByteArray("Exif\0\0", 6)) return std::nullopt;
  const qint64 t = s + 6;
  if (t + 8 > e) return std::nullopt;
  const quint8 b0 = d.u8(t), b1 = d.u8(t + 1);
  bool le;
  if (b0 == 'I' && b1 == 'I') {
    le = true;
  } else if (b0 == 'M' && b1 == 'M') {
    le = false;
  } else {
    return std::nullopt;
  }
  // Read in the byte order just found, so a wrong order mark fails here as well.
  if (d.u16(t + 2, le) != 42) return std::nullopt;
  const quint32 ifd0 = d.u32(t + 4, le);
  // Offset 0 would point back at the TIFF header itself, so it means there is no directory.
  if (ifd0 == 0) return std::nullopt;

  IfdDates ifd0Dates;
  walkIfd(d, t + ifd0, e, t, le, ifd0Dates);
  if (ifd0Dates.exifIfd) {
    IfdDates exif;
    walkIfd(d, t + qint64{*ifd0Dates.exifIfd}, e, t, le, exif);
    // Capture time comes first, then digitizing time, then the general date from the first
    // directory. Only the one chosen is parsed: if its text is no date, the others are not tried.
    const std::optional<QString>& first = exif.original    ? exif.original
                                          : exif.digitized ? exif.digitized
                                                           : ifd0Dates.dateTime;
    return first ? parseExifDate(*first) : std::nullopt;
  }
  return ifd0Dates.dateTime ? parseExifDate(*ifd0Dates.dateTime) : std::nullopt;
}

ResolvedAttachmentNames namesFor(const QDateTime& time, const QString& extension) {
  return {naming::displayTitleFor(time), naming::exportNameFor(time, extension)};
}

}  // namespace

QString ResolvedAttachmentNames::toString() const {
  return QStringLiteral("ResolvedAttachmentNames(displayTitle: ") + displayTitle +
         QStringLiteral(", exportName: ") + exportName + QStringLiteral(")");
}

namespace naming {

QString displayTitleFor(const QDateTime& time) {
  // A fixed locale gives the same title whatever the user's language, for example "Mar 5, 2024
  // 2:07 PM".
  static const QLocale us(QLocale::English, QLocale::UnitedStates);
  return us.toString(time, QStringLiteral("MMM d, yyyy h:mm AP"));
}

QString exportNameFor(const QDateTime& time, const QString& extension) {
  // Gives, for example, "TZM_20240305_140709.jpg". The time stops at seconds, so two pictures from
  // the same second share a name.
  return QStringLiteral("TZM_") + QLocale::c().toString(time, QStringLiteral("yyyyMMdd_HHmmss")) +
         QLatin1Char('.') + extension;
}

}  // namespace naming

std::optional<QDateTime> tryExtractExifDate(const QByteArray& bytes) {
  const ExifBytes d(bytes);
  const qint64 n = d.size();
  // The size test must come first: these reads stand outside the try, and a throw would reach the
  // caller.
  if (n < 12 || d.u8(0) != 0xFF || d.u8(1) != 0xD8) return std::nullopt;
  try {
    qint64 p = 2;
    while (p + 4 < n) {
      if (d.u8(p) != 0xFF || d.u8(p + 1) == 0xDA) break;
      const qint64 len = d.u16(p + 2, false);
      if (len < 2) break;
      // The length counts its own two bytes but not the marker: 34 at position 2 ends the segment
      // at 38.
      const qint64 e = p + 2 + len;
      if (d.u8(p + 1) == 0xE1) {
        if (e > n) break;
        // A segment without a usable date does not end the search; a later APP1 may still have
        // one.
        if (auto date = exifDateOfSegment(d, p + 4, e)) return date;
      }
      // With a length of at least 2, each step moves on by 4 bytes or more, so the loop ends.
      p = e;
    }
  } catch (const std::exception& e) {
    namingLog()->debug(QStringLiteral("[NAMING] EXIF scan error: ") + QString::fromUtf8(e.what()));
  }
  return std::nullopt;
}

// The parameters are taken by value so that the coroutine owns them for as long as it lives.
QCoro::Task<ResolvedAttachmentNames> resolveAttachmentNames(QString filePath, QString fileName,
                                                            QByteArray bytes) {
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  // A name without an extension is treated as a JPEG: "photo" and "photo." both get a dated name
  // ending in ".jpg".
  const QString extension = dot < 0 || dot == fileName.size() - 1 ? QStringLiteral("jpg")
                                                                  : fileName.mid(dot + 1).toLower();
  if (!namingImageExtensions().contains(extension)) co_return {fileName, fileName};

  // Only JPEG bytes can succeed here; a PNG or HEIC picture goes on to the file's time.
  if (auto date = tryExtractExifDate(bytes)) {
    namingLog()->debug(QStringLiteral("[NAMING] Tier 1 (EXIF): ") + timeText(*date) +
                       QStringLiteral(" for ") + fileName);
    co_return namesFor(*date, extension);
  }

  const QFileInfo info(filePath);
  if (!filePath.isEmpty() && info.isFile()) {
    const QDateTime modified = info.lastModified();
    if (modified.isValid()) {
      namingLog()->debug(QStringLiteral("[NAMING] Tier 2 (mod date): ") + timeText(modified) +
                         QStringLiteral(" for ") + fileName);
      co_return namesFor(modified, extension);
    }
    namingLog()->debug(QStringLiteral("[NAMING] Tier 2 failed for ") + filePath +
                       QStringLiteral(": no modification time"));
  }

  namingLog()->debug(QStringLiteral("[NAMING] Tier 3 (now): fallback for ") + fileName);
  co_return namesFor(QDateTime::currentDateTime(), extension);
}

QString adjustDisplayTitleForHeicConversion(const QString& displayTitle,
                                            const QString& convertedFileName) {
  const qsizetype i = displayTitle.lastIndexOf(QLatin1Char('.'));
  // Also leaves a title alone whose only dot comes first, such as ".heic". Titles from
  // displayTitleFor contain no dot and come back unchanged.
  if (i <= 0) return displayTitle;
  const QString titleExt = displayTitle.mid(i + 1).toLower();
  if (titleExt != QLatin1String("heic") && titleExt != QLatin1String("heif")) return displayTitle;
  const qsizetype j = convertedFileName.lastIndexOf(QLatin1Char('.'));
  if (j <= 0) return displayTitle;
  const QString convertedExt = convertedFileName.mid(j + 1).toLower();
  if (convertedExt == titleExt) return displayTitle;
  // "IMG_1.HEIC" with the converted file "tmp.JPG" becomes "IMG_1.jpg".
  return displayTitle.left(i) + QLatin1Char('.') + convertedExt;
}

}  // namespace tzm
