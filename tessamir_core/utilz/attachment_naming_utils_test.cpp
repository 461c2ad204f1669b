/*
 * Checks how the date and the names of an attached picture are derived, using small real JPEGs
 * with hand-built Exif blocks. ExifDates lays out a TIFF block, wraps it in an APP1 segment and
 * puts it behind the SOI; those bytes then go to the date reader or to the name resolver. The
 * resolver test adds a temporary file whose modification time is set by hand, and a missing path
 * that forces the current time.
 */
#include "tessamir_core/utilz/attachment_naming_utils.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QFile>
#include <QTemporaryDir>

#include "tessamir_core/utilz/jpeg_test_support.h"

namespace tzm {
namespace {

using namespace testjpeg;

}  // namespace

// Must stay outside the unnamed namespace: gtest finds it by argument-dependent lookup in tzm,
// which does not look into unnamed namespaces.
void PrintTo(const ResolvedAttachmentNames& names, std::ostream* os) {
  *os << names.toString().toStdString();
}

namespace {

QDateTime local(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// An Exif block with IFD0 (DateTime, and the Exif IFD pointer when any Exif date is given) and
// an Exif IFD (DateTimeOriginal, DateTimeDigitized); texts are 20 bytes with their zero.
struct ExifDates {
  std::optional<QByteArray> dateTime, original, digitized;
  bool littleEndian = true;
  bool emptyExifIfd = false;  // a pointer to an Exif IFD without dates

  // Offsets are worked out before anything is written, so the order must stay IFD0, Exif IFD,
  // texts. With all three dates each directory takes 2 + 2 * 12 + 4 = 30 bytes: the Exif IFD lands
  // at 8 + 30 = 38 and the texts start at 68.
  QByteArray tiff() const {
    TiffBuilder t(littleEndian);
    const bool exifIfd = original || digitized || emptyExifIfd;
    const int ifd0Count = (dateTime ? 1 : 0) + (exifIfd ? 1 : 0);
    const int exifCount = (original ? 1 : 0) + (digitized ? 1 : 0);
    const quint32 exifAt = 8 + TiffBuilder::directorySize(ifd0Count);
    quint32 textAt = exifAt + (exifIfd ? TiffBuilder::directorySize(exifCount) : 0);
    QByteArray texts;
    // Returns the offset the text will have in the finished block; with three 20-byte texts these
    // are 68, 88 and 108.
    auto text = [&](const QByteArray& s) {
      const quint32 at = textAt + static_cast<quint32>(texts.size());
      texts += s + QByteArray(1, '\0');
      return at;
    };
    QList<IfdEntry> ifd0, exif;
    // The count includes the closing zero: 19 characters give 20, and the case with a trailing
    // blank gives 21.
    if (dateTime) ifd0.append({306, 2, quint32(dateTime->size() + 1), text(*dateTime)});
    if (exifIfd) ifd0.append({34665, 4, 1, exifAt});
    if (original) exif.append({36867, 2, quint32(original->size() + 1), text(*original)});
    if (digitized) exif.append({36868, 2, quint32(digitized->size() + 1), text(*digitized)});
    QByteArray body = t.directory(ifd0);
    if (exifIfd) body += t.directory(exif);
    return t.block(body + texts);
  }

  QByteArray jpeg() const { return withSegmentsAfterSoi(realJpeg(), exifSegment(tiff())); }
};

TEST(AttachmentNaming, ExifDatePrefersOriginalThenDigitizedThenDateTime) {
  const QByteArray a = "2023:07:14 09:30:00", b = "2021:01:02 03:04:05", c = "2019:12:31 23:59:59";
  struct Case {
    const char* what;
    ExifDates exif;
    std::optional<QDateTime> want;
  };
  // The first date present decides, even when it is rejected: a 1969 or blank original gives none
  // although a good digitized date follows. Month 13 is refused, but days and times carry over:
  // 25:61 on February 28 is one day, 2 hours and 1 minute on, so March 1, 02:01.
  const Case cases[] = {
      {"all three", {.dateTime = c, .original = a, .digitized = b}, local(2023, 7, 14, 9, 30, 0)},
      {"big-endian",
       {.dateTime = c, .original = a, .digitized = b, .littleEndian = false},
       local(2023, 7, 14, 9, 30, 0)},
      {"digitized", {.dateTime = c, .digitized = b}, local(2021, 1, 2, 3, 4, 5)},
      {"IFD0 only", {.dateTime = c}, local(2019, 12, 31, 23, 59, 59)},
      {"IFD0 beside an empty Exif IFD",
       {.dateTime = c, .emptyExifIfd = true},
       local(2019, 12, 31, 23, 59, 59)},
      {"1969 stops the search",
       {.dateTime = c, .original = "1969:07:14 09:30:00", .digitized = b},
       std::nullopt},
      {"spaces and colons",
       {.dateTime = c, .original = "    :  :     :  :  ", .digitized = b},
       std::nullopt},
      {"month 13", {.dateTime = "2023:13:01 00:00:00"}, std::nullopt},
      {"hours carry", {.dateTime = "2023:02:28 25:61:00"}, local(2023, 3, 1, 2, 1, 0)},
      {"day 31 of February carries",
       {.dateTime = "2023:02:31 00:00:00"},
       local(2023, 3, 3, 0, 0, 0)},
      {"trailing blanks", {.dateTime = "2020:05:06 07:08:09 "}, local(2020, 5, 6, 7, 8, 9)},
      {"none", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tryExtractExifDate(c.exif.jpeg()), c.want) << c.what;
  }
}

TEST(AttachmentNaming, ExifDateBehindAnXmpSegment) {
  ExifDates e;
  e.original = "2023:07:14 09:30:00";
  // XMP and Exif both use marker E1, so the reader must look at the payload and go on past the
  // first APP1.
  const QByteArray bytes = withSegmentsAfterSoi(realJpeg(), xmpSegment() + exifSegment(e.tiff()));
  EXPECT_EQ(tryExtractExifDate(bytes), local(2023, 7, 14, 9, 30, 0));
}

TEST(AttachmentNaming, ExifDateOfHostileOrBrokenBlocksIsNone) {
  TiffBuilder t(true);
  // 501 entries, tag 306 among them, its text right behind the directory.
  QList<IfdEntry> many(501, IfdEntry{1, 3, 1, 0});
  const quint32 textAt = 8 + TiffBuilder::directorySize(501);
  // The date is well formed and its offset, 8 + 6018 = 6026, is right, so only the directory's
  // size can be the reason for none.
  many[0] = {306, 2, 20, textAt};
  const QByteArray bigDir =
      t.block(t.directory(many) + QByteArray("2023:07:14 09:30:00") + QByteArray(1, '\0'));
  EXPECT_EQ(tryExtractExifDate(withSegmentsAfterSoi(realJpeg(), exifSegment(bigDir))),
            std::nullopt);

  // A text offset far beyond the data, a pointer to nowhere, a wrong magic number.
  const QByteArray farText = t.block(t.directory({{306, 2, 20, 0xFFFFFFF0u}}));
  // In 32 bits 0xFFFFFFF0 + 20 would wrap to 4 and seem to lie inside the block.
  const QByteArray farPointer = t.block(t.directory({{34665, 4, 1, 0xFFFFFFF0u}}));
  QByteArray badMagic = ExifDates{.dateTime = "2023:07:14 09:30:00"}.tiff();
  // Byte 2 holds the low byte of 42 only because the block is little-endian.
  badMagic[2] = 43;
  for (const QByteArray& tiff : {farText, farPointer, badMagic}) {
    EXPECT_EQ(tryExtractExifDate(withSegmentsAfterSoi(realJpeg(), exifSegment(tiff))),
              std::nullopt);
  }

  const QByteArray good = ExifDates{.original = "2023:07:14 09:30:00"}.jpeg();
  // Results are ignored here, since a cut behind the Exif segment may still leave a readable date;
  // the point is that each call returns.
  for (qsizetype n = 0; n < good.size(); ++n) (void)tryExtractExifDate(good.left(n));
  // The Exif segment ends at byte 76 of this picture, so 120 positions cover its header,
  // directories and text and run into the next segments.
  for (qsizetype i = 0; i < 120; ++i) {
    QByteArray bad = good;
    bad[i] = char(0xFF);
    (void)tryExtractExifDate(bad);
  }
  EXPECT_EQ(tryExtractExifDate(encode(testPicture(), "PNG")), std::nullopt);
}

TEST(AttachmentNaming, TitleAndExportNameFormats) {
  const QDateTime t = local(2025, 3, 3, 14, 5, 9);
  EXPECT_EQ(naming::displayTitleFor(t), "Mar 3, 2025 2:05 PM");
  EXPECT_EQ(naming::exportNameFor(t, "jpg"), "TZM_20250303_140509.jpg");
  EXPECT_EQ(naming::displayTitleFor(local(2024, 12, 25, 0, 7, 0)), "Dec 25, 2024 12:07 AM");
  EXPECT_EQ(ResolvedAttachmentNames({"a", "b"}).toString(),
            "ResolvedAttachmentNames(displayTitle: a, exportName: b)");
}

TEST(AttachmentNaming, ResolveTakesExifThenModificationTimeThenNow) {
  ExifDates e;
  e.original = "2023:07:14 09:30:00";
  const QByteArray tagged = e.jpeg();
  const QByteArray plain = realJpeg();

  // The path does not exist, so the names can come only from the Exif date; the extension is
  // lower-cased.
  EXPECT_EQ(QCoro::waitFor(resolveAttachmentNames("/nowhere/x.JPG", "IMG.JPG", tagged)),
            (ResolvedAttachmentNames{"Jul 14, 2023 9:30 AM", "TZM_20230714_093000.jpg"}));
  EXPECT_EQ(QCoro::waitFor(resolveAttachmentNames("/nowhere/x", "photo", tagged)).exportName,
            "TZM_20230714_093000.jpg");
  EXPECT_EQ(QCoro::waitFor(resolveAttachmentNames("/nowhere/x.pdf", "report.pdf", tagged)),
            (ResolvedAttachmentNames{"report.pdf", "report.pdf"}));

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile file(dir.filePath("p.png"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(plain);
  ASSERT_TRUE(file.flush());  // a later flush would stamp the time again
  const QDateTime modified = local(2020, 1, 2, 15, 4, 5);
  ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
  file.close();
  EXPECT_EQ(QCoro::waitFor(resolveAttachmentNames(file.fileName(), "p.PNG", plain)),
            (ResolvedAttachmentNames{"Jan 2, 2020 3:04 PM", "TZM_20200102_150405.png"}));
  // A broken Exif date falls through to the file's time.
  e.original = "1969:07:14 09:30:00";
  // The extension follows the given name, not the path, which ends in .png.
  EXPECT_EQ(QCoro::waitFor(resolveAttachmentNames(file.fileName(), "p.jpeg", e.jpeg())).exportName,
            "TZM_20200102_150405.jpeg");

  // The export name holds whole seconds, so the lower bound is also cut to its second: a call at
  // 10:00:05.700 parses as 10:00:05, against a bound of 10:00:04.
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  const auto now =
      QCoro::waitFor(resolveAttachmentNames(dir.filePath("missing.jpg"), "m.jpg", plain));
  const QDateTime after = QDateTime::currentDateTime().addSecs(1);
  // Skips the four characters "TZM_" and takes the 15 of the date and time.
  const QDateTime parsed =
      QDateTime::fromString(now.exportName.mid(4, 15), QStringLiteral("yyyyMMdd_HHmmss"));
  EXPECT_TRUE(parsed >= before.addMSecs(-before.time().msec()) && parsed <= after)
      << now.exportName.toStdString();
  EXPECT_TRUE(now.exportName.endsWith(".jpg"));
}

TEST(AttachmentNaming, HeicTitleFollowsTheConvertedExtension) {
  struct Case {
    const char* title;
    const char* converted;
    const char* want;
  };
  // A title changes only if it has a HEIC or HEIF extension behind a base name and the converted
  // name has a different extension; the new one is lower-cased.
  const Case cases[] = {
      {"IMG_1.HEIC", "IMG_1.jpg", "IMG_1.jpg"},
      {"Holiday.heif", "x.PNG", "Holiday.png"},
      {"IMG_1.heic", "IMG_1.HEIC", "IMG_1.heic"},
      {".heic", "a.jpg", ".heic"},
      {"IMG_1.jpg", "IMG_1.png", "IMG_1.jpg"},
      {"Jul 14, 2023 9:30 AM", "a.jpg", "Jul 14, 2023 9:30 AM"},
      {"IMG_1.heic", ".jpg", "IMG_1.heic"},
      {"IMG_1.heic", "noext", "IMG_1.heic"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(adjustDisplayTitleForHeicConversion(c.title, c.converted), c.want) << c.title;
  }
}

}  // namespace
}  // namespace tzm
