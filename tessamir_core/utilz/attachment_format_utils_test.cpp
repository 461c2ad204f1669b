#include "tessamir_core/utilz/attachment_format_utils.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include "tessamir_core/utilz/jpeg_test_support.h"

namespace tzm {
namespace {

using namespace testjpeg;

QByteArray hex(const char* text) {
  return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// What Qt makes of a JPEG's orientation, as an EXIF orientation.
int qtOrientation(const QByteArray& jpeg) {
  QBuffer buffer;
  buffer.setData(jpeg);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "jpeg");
  switch (static_cast<int>(reader.transformation())) {
    case QImageIOHandler::TransformationNone:
      return 1;
    case QImageIOHandler::TransformationMirror:
      return 2;
    case QImageIOHandler::TransformationRotate180:
      return 3;
    case QImageIOHandler::TransformationFlip:
      return 4;
    case QImageIOHandler::TransformationFlipAndRotate90:
      return 5;
    case QImageIOHandler::TransformationRotate90:
      return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90:
      return 7;
    case QImageIOHandler::TransformationRotate270:
      return 8;
  }
  return 0;
}

// The picture as shown: the orientation applied.
QImage decoded(QByteArray bytes) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "jpeg");
  reader.setAutoTransform(true);
  return reader.read();
}

// The pixels as stored, without applying an orientation.
QImage rawDecoded(QByteArray bytes) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "jpeg");
  reader.setAutoTransform(false);
  return reader.read();
}

TEST(AttachmentFormat, MimeTableLooksUpLowerCasedExtensionsWithoutDot) {
  EXPECT_EQ(mimeTypeForExtension("JPG"), "image/jpeg");
  EXPECT_EQ(mimeTypeForExtension("jpeg"), "image/jpeg");
  EXPECT_EQ(mimeTypeForExtension("Docx"),
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  EXPECT_EQ(mimeTypeForExtension("htm"), "text/html");
  EXPECT_EQ(mimeTypeForExtension("m4a"), "audio/mp4");
  EXPECT_EQ(mimeTypeForExtension("7z"), "application/x-7z-compressed");
  for (const char* other : {".jpg", "jpe", "", "exe", "jpg "}) {
    EXPECT_EQ(mimeTypeForExtension(other), "application/octet-stream") << other;
  }
}

TEST(AttachmentFormat, NameTestsUseTheLastDotPart) {
  struct Case {
    const char* name;
    bool image;
    std::optional<QString> imageMime;
    bool passthrough;
  };
  // A name without a dot is its own last dot part.
  const Case cases[] = {
      {"png", true, "image/png", false},         {"photo", false, std::nullopt, false},
      {"a.b.JPEG", true, "image/jpeg", false},   {"song.mp3", false, std::nullopt, false},
      {"icon.ICO", true, "image/x-icon", true},  {"anim.gif", true, "image/gif", true},
      {"draw.Svg", true, "image/svg+xml", true}, {"photo.", false, std::nullopt, false},
      {"", false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isImageFileName(c.name), c.image) << c.name;
    EXPECT_EQ(imageMimeTypeForFileName(c.name), c.imageMime) << c.name;
    EXPECT_EQ(isPassthroughImageFormat(c.name), c.passthrough) << c.name;
  }
}

TEST(AttachmentFormat, HeicTestsOnTexts) {
  EXPECT_TRUE(isHeicHeifMime("IMAGE/HEIC"));
  EXPECT_TRUE(isHeicHeifMime("image/heif"));
  EXPECT_FALSE(isHeicHeifMime(""));
  EXPECT_FALSE(isHeicHeifMime("image/avif"));
  EXPECT_TRUE(isHeicHeifExtension(QString("HeIf")));
  EXPECT_FALSE(isHeicHeifExtension(std::nullopt));
  EXPECT_FALSE(isHeicHeifExtension(QString()));

  EXPECT_TRUE(isHeicHeifPath(R"(C:\Users\me\Pictures\IMG.HEIF)"));
  EXPECT_TRUE(isHeicHeifPath("/tmp/x.heic"));
  EXPECT_FALSE(isHeicHeifPath("/tmp/x.heic."));
  EXPECT_FALSE(isHeicHeifPath("heic"));
}

TEST(AttachmentFormat, HeicBytesNeedFtypAndAKnownBrand) {
  const QByteArray head = hex("00000018") + "ftyp";
  for (const char* brand : {"heic", "heix", "mif1", "hevc", "hevx"}) {
    EXPECT_TRUE(isHeicHeifBytes(head + brand)) << brand;
  }
  EXPECT_FALSE(isHeicHeifBytes(head + "HEIC"));
  EXPECT_FALSE(isHeicHeifBytes(head + "avif"));
  EXPECT_FALSE(isHeicHeifBytes(head + "hei"));  // 11 bytes
  EXPECT_FALSE(isHeicHeifBytes(hex("00000018") + "free" + "heic"));
  EXPECT_FALSE(isHeicHeifBytes(realJpeg()));
}

TEST(AttachmentFormat, MinimalOrientationSegmentGolden) {
  EXPECT_EQ(detail::buildMinimalExifOrientation(6),
            hex("FFE1 0022 457869660000 49492A00 08000000 0100 1201 0300 01000000 06000000 "
                "00000000"));
}

// Orientation as this code reads it and as Qt's JPEG reader applies it, for every value in
// both byte orders, with the Exif block behind the JFIF segment. Behind an XMP segment only this
// code finds it: Qt joins all APP1 segments before it looks for "Exif".
TEST(AttachmentFormat, OrientationAgreesWithQtImageReader) {
  const QByteArray jpeg = realJpeg();
  ASSERT_EQ(qtOrientation(jpeg), 1);
  ASSERT_EQ(uchar(jpeg[3]), 0xE0);
  const qsizetype afterJfif = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
  for (bool le : {true, false}) {
    for (int o = 1; o <= 8; ++o) {
      const QByteArray exif = orientationExif(o, le);
      const QByteArray behindJfif = jpeg.left(afterJfif) + exif + jpeg.mid(afterJfif);
      EXPECT_EQ(readJpegExifOrientation(behindJfif), o) << "le=" << le;
      EXPECT_EQ(qtOrientation(behindJfif), o) << "le=" << le;
      EXPECT_EQ(readJpegExifOrientation(withSegmentsAfterSoi(jpeg, xmpSegment() + exif)), o);
    }
  }
}

TEST(AttachmentFormat, OrientationOutsideOneToEightOrUnreadableIsOne) {
  const QByteArray jpeg = realJpeg();
  EXPECT_EQ(readJpegExifOrientation(withSegmentsAfterSoi(jpeg, orientationExif(0, false))), 1);
  EXPECT_EQ(readJpegExifOrientation(withSegmentsAfterSoi(jpeg, orientationExif(9, true))), 1);
  EXPECT_EQ(readJpegExifOrientation(encode(testPicture(), "PNG")), 1);
  EXPECT_EQ(readJpegExifOrientation(QByteArray()), 1);
  EXPECT_EQ(readJpegExifOrientation(hex("FFD8FFE1")), 1);

  // IFD0 offset far beyond the data: 64-bit sums, no wrap, no read.
  TiffBuilder t(true);
  QByteArray tiff = t.block(t.directory({{274, 3, 1, 6}}));
  tiff.replace(4, 4, hex("F8FFFFFF"));
  EXPECT_EQ(readJpegExifOrientation(withSegmentsAfterSoi(jpeg, exifSegment(tiff))), 1);
  // An entry count that runs past the end.
  QByteArray many = t.block(t.directory({{271, 2, 4, 0}}));
  many[8] = char(0xFF);
  EXPECT_EQ(readJpegExifOrientation(withSegmentsAfterSoi(jpeg, exifSegment(many))), 1);
}

// A hand-made JPEG skeleton: SOI, JFIF-like APP0, Exif, APP13, a DQT-like segment, RST0, SOS with
// scan bytes, EOI.
struct Skeleton {
  QByteArray app0 = segment(0xE0, "JFIF\0\x01\x02");
  QByteArray app13 = segment(0xED, "Photoshop 3.0\0");
  QByteArray dqt = segment(0xDB, QByteArray(5, '\x11'));
  QByteArray rst = hex("FFD0");
  QByteArray scan = hex("FFDA 0004 0000 12345678 FFD9");

  QByteArray with(const QByteArray& exif) const {
    return hex("FFD8") + app0 + exif + app13 + dqt + rst + scan;
  }
};

TEST(AttachmentFormat, StripDropsApp1AndApp13AndKeepsEverythingElseInOrder) {
  const Skeleton s;
  const QByteArray plainOrder = hex("FFD8") + s.app0 + s.dqt + s.rst + s.scan;

  EXPECT_EQ(stripJpegExifInPlace(s.with(orientationExif(1, true))), plainOrder);
  EXPECT_EQ(stripJpegExifInPlace(s.with(xmpSegment())), plainOrder);

  const QByteArray rotated = stripJpegExifInPlace(s.with(orientationExif(6, false)));
  EXPECT_EQ(rotated,
            hex("FFD8") + detail::buildMinimalExifOrientation(6) + s.app0 + s.dqt + s.rst + s.scan);
  EXPECT_EQ(uchar(rotated[2 + 28]), 6);
  EXPECT_EQ(readJpegExifOrientation(rotated), 6);
}

TEST(AttachmentFormat, NothingToStripGivesTheSameArray) {
  const QByteArray jpeg = realJpeg();
  const QByteArray out = stripJpegExifInPlace(jpeg);
  EXPECT_EQ(out.constData(), jpeg.constData());
  const QByteArray png = encode(testPicture(), "PNG");
  EXPECT_EQ(stripJpegExifInPlace(png).constData(), png.constData());
}

TEST(AttachmentFormat, StrippedRealJpegDecodesToTheSamePictureAndOrientation) {
  const QByteArray jpeg = realJpeg();
  const QImage original = rawDecoded(jpeg);
  ASSERT_FALSE(original.isNull());
  for (int o : {1, 3, 6, 8}) {
    const QByteArray tagged =
        withSegmentsAfterSoi(jpeg, orientationExif(o, o % 2 == 0) + xmpSegment());
    const QByteArray exifOnly = withSegmentsAfterSoi(jpeg, orientationExif(o, o % 2 == 0));
    const QByteArray out = stripJpegExifInPlace(tagged);
    EXPECT_LT(out.size(), tagged.size());
    EXPECT_EQ(qtOrientation(out), o);
    EXPECT_TRUE(verifyExifStripped(out)) << o;
    EXPECT_FALSE(verifyExifStripped(tagged)) << o;
    // Decoded with the orientation applied, both give the same pixels.
    EXPECT_EQ(decoded(out), decoded(exifOnly)) << o;
    EXPECT_EQ(rawDecoded(out), original) << o;
    EXPECT_EQ(decoded(out).size(), o >= 5 ? original.size().transposed() : original.size()) << o;
  }
}

TEST(AttachmentFormat, VerifyLooksOnlyAtSegmentsBeforeTheScan) {
  const Skeleton s;
  EXPECT_FALSE(verifyExifStripped(s.with(orientationExif(1, true))));
  EXPECT_TRUE(verifyExifStripped(s.with(xmpSegment())));
  EXPECT_TRUE(verifyExifStripped(hex("FFD8") + s.app0 + s.scan + orientationExif(3, true)));
  EXPECT_TRUE(verifyExifStripped(QByteArray("FFD")));
  EXPECT_TRUE(verifyExifStripped(encode(testPicture(), "PNG")));
  // An orientation segment that carries more than the orientation is metadata.
  QByteArray padded = detail::buildMinimalExifOrientation(6);
  padded[32] = 1;  // a next directory
  EXPECT_FALSE(verifyExifStripped(hex("FFD8") + padded + s.scan));
}

// What a strip request would have to remove, per format; anything unreadable counts as carrying it.
TEST(AttachmentFormat, MetadataIsFoundWhereEachFormatKeepsIt) {
  const Skeleton s;
  QImage texted = testPicture();
  texted.setText(QStringLiteral("Comment"), QStringLiteral("at home"));
  const QByteArray plainPng = encode(testPicture(), "PNG");
  const QByteArray textPng = encode(texted, "PNG");
  auto webp = [](const QByteArray& chunks) {
    QByteArray out = "RIFF" + QByteArray(4, '\0') + "WEBP" + chunks;
    return out;
  };
  const QByteArray vp8 = "VP8L" + hex("03000000") + "abc" + QByteArray(1, '\0');
  const QByteArray exif = "EXIF" + hex("02000000") + "ab";
  const struct {
    const char* what;
    QByteArray bytes;
    bool carries;
  } cases[] = {
      {"jpeg with EXIF", s.with(orientationExif(3, true)), true},
      {"jpeg with only the orientation", hex("FFD8") + detail::buildMinimalExifOrientation(6) + s.scan,
       false},
      {"plain png", plainPng, false},
      {"png with a text chunk", textPng, true},
      {"png cut before its end", plainPng.left(plainPng.size() - 12), true},
      {"png with a length past the end", plainPng.left(8) + hex("7FFFFFFF") + "IHDR", true},
      {"webp, image only", webp(vp8), false},
      {"webp with EXIF", webp(vp8 + exif), true},
      {"webp with a size past the end", webp("VP8L" + hex("FFFFFF7F")), true},
      {"bmp", encode(testPicture(), "BMP"), false},
      {"unknown bytes", QByteArray("II*\0 tiff"), true},
      {"empty", QByteArray(), true},
  };
  for (const auto& c : cases) EXPECT_EQ(imageCarriesMetadata(c.bytes), c.carries) << c.what;
}

// Malformed segments: the input comes back as it was, never a cut image.
TEST(AttachmentFormat, MalformedSegmentsLeaveTheInputUnchanged) {
  const Skeleton s;
  const QByteArray exif = orientationExif(6, true);
  const QByteArray cases[] = {
      // a segment length running past the end
      hex("FFD8") + exif + hex("FFDB 0040 1111"),
      // a length below 2 after the first stripped segment
      hex("FFD8") + exif + s.app0 + hex("FFDB 0001") + s.scan,
      // a length field cut off by the end
      hex("FFD8") + exif + hex("FFDB 00"),
      // a stray byte where a marker belongs, with Exif behind it
      hex("FFD8") + exif + hex("00") + orientationExif(3, true) + s.scan,
      // a lone byte after the last segment
      hex("FFD8") + exif + s.app0 + hex("FF"),
      // the Exif segment itself runs past the end
      hex("FFD8") + exif.left(20),
  };
  for (const QByteArray& bytes : cases) {
    const QByteArray out = stripJpegExifInPlace(bytes);
    EXPECT_EQ(out.constData(), bytes.constData()) << bytes.toHex().toStdString();
  }
  // Without a scan, segments that end exactly at the end are complete.
  EXPECT_EQ(stripJpegExifInPlace(hex("FFD8") + exif + s.app0),
            hex("FFD8") + detail::buildMinimalExifOrientation(6) + s.app0);
}

// Every prefix and a run of single-byte corruptions of a real tagged JPEG: either the input
// comes back, or a picture without metadata; a stripped prefix that reached the scan keeps the
// whole scan.
TEST(AttachmentFormat, CorruptedRealJpegsAreStrippedWholeOrNotAtAll) {
  const QByteArray tagged =
      withSegmentsAfterSoi(realJpeg(), orientationExif(6, true) + xmpSegment());
  const qsizetype scanAt = tagged.indexOf(hex("FFDA"));
  ASSERT_GT(scanAt, 0);

  auto strip = [](const QByteArray& bytes) -> std::optional<QByteArray> {
    (void)readJpegExifOrientation(bytes);
    (void)verifyExifStripped(bytes);
    QByteArray out = stripJpegExifInPlace(bytes);
    if (out.constData() == bytes.constData()) return std::nullopt;
    EXPECT_TRUE(verifyExifStripped(out));
    return out;
  };
  for (qsizetype n = 0; n <= tagged.size(); ++n) {
    const QByteArray prefix = tagged.left(n);
    if (auto out = strip(prefix); out && n > scanAt) {
      EXPECT_TRUE(out->endsWith(prefix.mid(scanAt))) << n;
    }
  }
  for (qsizetype i = 2; i < scanAt; ++i) {
    for (char v : {char(0x00), char(0x01), char(0xFF), char(0x7F)}) {
      QByteArray bad = tagged;
      bad[i] = v;
      strip(bad);
    }
  }
}

}  // namespace
}  // namespace tzm
