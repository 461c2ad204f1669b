// ProcBgAttachments over real pictures made here: MIME type, upright size, thumbnail and ids
// for every format it reads, and the files it cannot or must not decode.
#include "tessamir_core/proc/attachments/proc_bg_attachments.h"

#include <gmock/gmock.h>

#include <QImage>
#include <QSet>

#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/imagez/image_test_support.h"
#include "tessamir_core/utilz/cuid.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

class ProcBgAttachmentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log list is shared by the process, so lines of an earlier test would spoil the exact
    // counts below.
    Zlog::clearLogList();
    Zlog::setLog(
        std::make_shared<const Logger>(std::make_shared<DeviceLogFilter>(), nullptr, nullptr));
  }
  // Puts the normal logger back, since the one set in SetUp would otherwise stay in place for
  // later tests.
  void TearDown() override { Zlog::setLog(Zlog::logNormal()); }
  // Counts the lines that contain the text anywhere, so a test can give just the fixed start of a
  // message.
  static qsizetype logged(const QString& text) { return Zlog::logList().filter(text).size(); }
};

// Runs each picture through the whole path, from signature to pool job, and checks the result
// fields together with the log lines that failures must leave.
TEST_F(ProcBgAttachmentsTest, EveryFormatGivesItsTypeUprightSizeAndABoundedThumbnail) {
  struct Case {
    const char* what;
    QByteArray bytes;
    QString name;
    QString mime;
    std::optional<QSize> size;  // none: no size and no thumbnail
  };
  // Used twice: whole under a .jpg name, to show that the signature beats the extension, and cut
  // in half, to show a recognized type that does not decode.
  const QByteArray png = testimage::encode(testimage::gradient(300, 200), "png");
  // Orientations 6 and 8 turn the picture by a quarter, so the 64x32 source must be reported as
  // 32x64. The noisy PNG compresses badly and so presses on the thumbnail's byte limit. The bombs,
  // like the truncated and corrupt files, keep their image type but get no size.
  const Case cases[] = {
      {"jpeg", testimage::jpegWithOrientation(1), "a.jpg", "image/jpeg", QSize(64, 32)},
      {"jpeg on its side", testimage::jpegWithOrientation(6), "a.jpg", "image/jpeg", QSize(32, 64)},
      {"jpeg, XMP before EXIF", testimage::jpegWithOrientation(8, true), "a", "image/jpeg",
       QSize(32, 64)},
      {"large jpeg", testimage::encode(testimage::gradient(4000, 3000), "jpeg", 90), "b.jpeg",
       "image/jpeg", QSize(4000, 3000)},
      {"png with alpha", testimage::pngWithAlpha(), "c.png", "image/png", QSize(40, 30)},
      {"noisy png", testimage::encode(testimage::noise(1600, 1200), "png"), "n.png", "image/png",
       QSize(1600, 1200)},
      {"gif", testimage::gif1x1(), "d.gif", "image/gif", QSize(1, 1)},
      {"webp", testimage::encode(testimage::gradient(120, 80), "webp"), "e.webp", "image/webp",
       QSize(120, 80)},
      {"bmp", testimage::encode(testimage::gradient(120, 80), "bmp"), "f.bmp", "image/bmp",
       QSize(120, 80)},
      {"tiff", testimage::encode(testimage::gradient(120, 80), "tiff"), "g.tif", "image/tiff",
       QSize(120, 80)},
      {"image named wrongly", png, "h.jpg", "image/png", QSize(300, 200)},
      {"heic", testimage::heicHeader() + QByteArray(200, 'h'), "IMG_1.HEIC", "image/heic", {}},
      {"not an image", QByteArray("just some words in a text file"), "notes.txt", "text/plain", {}},
      {"truncated png", png.left(png.size() / 2), "t.png", "image/png", {}},
      {"corrupt jpeg",
       QByteArray("\xFF\xD8\xFF\xE0 and then nothing of a JPEG"),
       "x.jpg",
       "image/jpeg",
       {}},
      {"png bomb", testimage::pngBomb(), "bomb.png", "image/png", {}},
      {"jpeg bomb", testimage::jpegBomb(), "bomb.jpg", "image/jpeg", {}},
      {"bmp bomb", testimage::bmpBomb(), "bomb.bmp", "image/bmp", {}},
  };
  // One object serves all cases, which also shows that no state passes from one file to the next.
  ProcBgAttachments attachments;
  QSet<QString> ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AttachmentProcessResult r = test::run(attachments.processBytes(c.bytes, c.name));
    EXPECT_EQ(r.bytes, c.bytes);
    EXPECT_EQ(r.sizeBytes, c.bytes.size());
    EXPECT_EQ(r.mimeType, c.mime);
    // The file id is due even when decoding fails, so this is checked before the branch on size.
    EXPECT_TRUE(Cuid::isGeneratedId(r.fileCuid));
    ids.insert(r.fileCuid);
    if (!c.size) {
      // All four must be absent together: a size without a thumbnail, or an id without bytes,
      // fails here.
      EXPECT_FALSE(r.width || r.height || r.thumbBytes || r.thumbCuid);
      continue;
    }
    EXPECT_EQ(r.width, c.size->width());
    EXPECT_EQ(r.height, c.size->height());
    // Stops the test here on failure, because the lines below dereference both optionals.
    ASSERT_TRUE(r.thumbBytes && r.thumbCuid);
    EXPECT_TRUE(Cuid::isGeneratedId(*r.thumbCuid));
    ids.insert(*r.thumbCuid);
    EXPECT_TRUE(r.thumbBytes->startsWith("\xFF\xD8\xFF")) << "a JPEG";
    // 131072 bytes is 128 KiB, the most a thumbnail may weigh whatever the picture holds.
    EXPECT_LE(r.thumbBytes->size(), 131072);
    const QImage thumb = QImage::fromData(*r.thumbBytes, "jpeg");
    // A picture over 512 on either side is fitted into 512x512: 4000x3000 gives 512x384. A smaller
    // one keeps its size, so 300x200 must not be enlarged; scaled alone would enlarge it, hence
    // the condition below.
    const QSize expected = c.size->scaled(512, 512, Qt::KeepAspectRatio);
    EXPECT_EQ(thumb.size(), c.size->width() > 512 || c.size->height() > 512 ? expected : *c.size);
  }
  // A set drops duplicates, so one repeated id anywhere, even between a file and a thumbnail,
  // makes the count fall short.
  EXPECT_EQ(ids.size(), 18 + 11) << "every id fresh: 18 files, 11 thumbnails";

  // A refused or undecodable picture is logged, never silently thumbnail-less.
  EXPECT_EQ(logged("[ATTACH-PROC] Failed to decode image (worker), returning without dimensions"),
            6);
  // Seven cases have no size, but the text file is no image and never reaches the pool, which
  // leaves six.
  EXPECT_EQ(logged("[ATTACH-PROC] ⚠ THUMBNAIL GENERATION FAILED COMPLETELY: MIME="), 6);
  // The BMP bomb is refused without this line, so it shows only in the two counts of six above.
  EXPECT_EQ(logged("[ATTACH-PROC] Image not decoded: declared size"), 2) << "png and jpeg bombs";
}

// Calls the static detection directly, without a pool or any decoding, so bare signatures are
// enough as input.
TEST_F(ProcBgAttachmentsTest, TheSignatureDecidesAndTheExtensionIsTheFallBack) {
  // Brings the short signatures up to the 8 bytes below which the signature table is not
  // consulted: "BM" becomes 10 bytes long.
  const QByteArray pad(8, '\0');
  struct Case {
    QByteArray bytes;
    QString name;
    QString mime;
  };
  // Arrays with zero bytes inside get an explicit length, since the constructor would otherwise
  // stop at the first zero. The "ftyp" literals are split after \x18 because the f is a hex digit
  // and would be read as part of the escape. The 10-byte "ftyphe" case is named .heic yet gives
  // video/mp4: once ftyp matches, the name no longer counts.
  const Case cases[] = {
      {QByteArray("\xFF\xD8\xFF\xDB") + pad, "x.png", "image/jpeg"},
      {QByteArray("\x89PNG\r\n\x1A\n") + pad, "x", "image/png"},
      {QByteArray("GIF87a") + pad, "x", "image/gif"},
      {QByteArray("RIFF\0\0\0\0WEBP", 12), "x", "image/webp"},
      {QByteArray("RIFF\0\0\0\0WAVE", 12), "x.zzz", "application/octet-stream"},
      {QByteArray("RIFF\0\0\0\0WEB", 11), "x.pdf", "application/pdf"},  // too short for WebP
      {QByteArray("BM") + pad, "x", "image/bmp"},
      {QByteArray("II*\0", 4) + pad, "x", "image/tiff"},
      {QByteArray("MM\0*", 4) + pad, "x", "image/tiff"},
      {QByteArray("\0\0\0\x18"
                  "ftypheic",
                  12),
       "x", "image/heic"},
      {QByteArray("\0\0\0\x18"
                  "ftypheix",
                  12),
       "x", "image/heic"},
      {QByteArray("\0\0\0\x18"
                  "ftypmif1",
                  12),
       "x", "image/heif"},
      {QByteArray("\0\0\0\x18"
                  "ftyphevx",
                  12),
       "x", "image/heif"},
      {QByteArray("\0\0\0\x18"
                  "ftypavis",
                  12),
       "x", "image/avif"},
      {QByteArray("\0\0\0\x18"
                  "ftypqt  ",
                  12),
       "x", "video/quicktime"},
      {QByteArray("\0\0\0\x18"
                  "ftypM4A ",
                  12),
       "x", "audio/mp4"},
      {QByteArray("\0\0\0\x18"
                  "ftypisom",
                  12),
       "x", "video/mp4"},
      {QByteArray("\0\0\0\x18"
                  "ftyphe",
                  10),
       "x.heic", "video/mp4"},  // brand cut off
      {QByteArray("%PDF-1.7") + pad, "x", "application/pdf"},
      {QByteArray("\xFF\xFB\x90\x00") + pad, "x", "audio/mpeg"},
      {QByteArray("ID3\x04") + pad, "x", "audio/mpeg"},
      {QByteArray("%PDF-1."), "report.PDF", "application/pdf"},  // 7 bytes: the name decides
      {QByteArray("%PDF-1."), "report", "application/octet-stream"},
      {QByteArray("%PDF-1."), "report.", "application/octet-stream"},
      {QByteArray("plain text here"), "a.b.TXT", "text/plain"},
  };
  for (const Case& c : cases) {
    // The hex dump in the failure message tells the cases apart, as many share the name "x" and
    // hold unprintable bytes.
    EXPECT_EQ(ProcBgAttachments::_detectMimeType(c.bytes, c.name), c.mime)
        << c.bytes.toHex().toStdString() << " " << c.name.toStdString();
  }
  // Only the part after the last dot counts and its case is kept; lower-casing is left to
  // _detectMimeType, as "report.PDF" and "a.b.TXT" show above.
  EXPECT_EQ(ProcBgAttachments::_getExtension("a.b.JpG"), "JpG");
  EXPECT_EQ(ProcBgAttachments::_getExtension("a."), "");
  EXPECT_EQ(ProcBgAttachments::_getExtension("noext"), "");
}

// Checks the converter through the same accessors callers use, so a swap to one that converts
// nothing would fail here.
TEST_F(ProcBgAttachmentsTest, TheWorkersConverterConvertsOnThePoolButNotHeic) {
  EXPECT_TRUE(ProcBgAttachments::supportsNativeConversion());
  const NativeImageConverter& converter = ProcBgAttachments::nativeConverter();
  // Conversion being supported in general does not cover HEIC: the answer is an empty optional,
  // not an error.
  EXPECT_EQ(test::run(converter.convert(testimage::heicHeader(), NativeOutputFormat::jpeg,
                                        MediaImageResizeOption::fit1280, true)),
            std::nullopt);
  // Changes format and size in one call. The longer side goes from 1500 to 720, and the height
  // follows as 1000 * 720 / 1500 = 480.
  const std::optional<QByteArray> png =
      test::run(converter.convert(testimage::encode(testimage::gradient(1500, 1000), "jpeg"),
                                  NativeOutputFormat::png, MediaImageResizeOption::fit720, false));
  // The next line dereferences the result, so an empty one must end the test here.
  ASSERT_TRUE(png);
  EXPECT_EQ(QImage::fromData(*png, "png").size(), QSize(720, 480));
  EXPECT_EQ(nativeOutputFormatText(NativeOutputFormat::png), "NativeOutputFormat.png");
  EXPECT_EQ(nativeOutputFormatText(NativeOutputFormat::jpeg), "NativeOutputFormat.jpeg");
}

}  // namespace
}  // namespace tzm
