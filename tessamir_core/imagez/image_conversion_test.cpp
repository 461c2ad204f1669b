// The converter on the calling thread: bound, orientation, format, transparency, what it leaves
// as it is, and what it refuses.
#include "tessamir_core/imagez/image_conversion.h"

#include <gmock/gmock.h>

#include "tessamir_core/imagez/image_test_support.h"
#include "tessamir_core/utilz/attachment_format_utils.h"

namespace tzm {
namespace {

// Gives the pixels as Qt's plain decoder sees them and, when `format` is passed, the encoding
// found in the same bytes, so a case can check both. Bytes that don't decode give a null image,
// whose size matches no case below.
QImage read(const QByteArray& bytes, QByteArray* format = nullptr) {
  if (format) *format = imageFormatOf(bytes);
  return QImage::fromData(bytes);
}

// A picture whose writer puts a text chunk (PNG) or a comment (JPEG) into the file.
QByteArray withText(const char* format, int w, int h) {
  // The text set here is the marker the first test searches for in the written bytes.
  QImage image = testimage::gradient(w, h);
  image.setText(QStringLiteral("Author"), QStringLiteral("someone private"));
  return testimage::encode(image, format);
}

TEST(ImageConversion, BoundsTurnsStripsAndWritesTheFormatAsked) {
  const QByteArray big = testimage::encode(testimage::gradient(3000, 2000), "jpeg", 90);
  struct Case {
    const char* what;
    QByteArray bytes;
    ImageConversion conversion;
    QByteArray format;
    QSize size;
  };
  // The short side is cut down to a whole number, not rounded: 2000 * 1024 / 3000 is 682.67 and
  // gives 682. The sideways picture is stored 64 x 32, so its bound applies to 32 x 64 and gives
  // 24 x 48.
  const Case cases[] = {
      {"bounded jpeg", big, {"jpeg", 1280, false}, "jpeg", {1280, 853}},
      {"bounded, its own format", big, {"", 1024, true}, "jpeg", {1024, 682}},
      {"jpeg to png", big, {"png", 720, false}, "png", {720, 480}},
      {"sideways, written upright", testimage::jpegWithOrientation(6), {"png", 48, false}, "png",
       {24, 48}},
      {"transparent png to jpeg", testimage::pngWithAlpha(), {"jpeg", 20, false}, "jpeg",
       {20, 15}},
      {"png text dropped", withText("png", 40, 20), {"", 0, true}, "png", {40, 20}},
      {"jpeg comment dropped", withText("jpeg", 400, 200), {"jpeg", 100, true}, "jpeg",
       {100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = convertImage(c.bytes, c.conversion);
    // ASSERT ends the whole test here, because std::get on a refusal would throw.
    ASSERT_TRUE(std::holds_alternative<QByteArray>(out));
    const QByteArray& bytes = std::get<QByteArray>(out);
    QByteArray format;
    const QImage image = read(bytes, &format);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(image.size(), c.size);
    // Checked for all cases, though it can fail just for those made by withText.
    EXPECT_FALSE(bytes.contains("someone private"));
    if (c.conversion.stripMetadata) EXPECT_FALSE(imageCarriesMetadata(bytes));
  }
  // Sideways: the stored top-left (red) shows top-right once upright.
  const QImage upright = read(std::get<QByteArray>(
      convertImage(testimage::jpegWithOrientation(6), {"png", 48, false})));
  // The 16-pixel red block shrinks by 48/64 to 12 pixels, so in the 24 x 48 result it covers x 12
  // to 23 and y 0 to 11; the pixel read is (20, 4).
  EXPECT_GT(upright.pixelColor(upright.width() - 4, 4).red(), 200);
  // Transparency turns white, not black.
  const QImage opaque =
      read(std::get<QByteArray>(convertImage(testimage::pngWithAlpha(), {"jpeg", 20, false})));
  // At half size the transparent part covers x 0 to 9, so (1, 7) lies well inside it. The limit of
  // 240 instead of 255 leaves room for JPEG loss.
  EXPECT_GT(opaque.pixelColor(1, 7).lightness(), 240);
}

TEST(ImageConversion, LeavesWhatNeedsNoChangeAndRefusesWhatDoesNotDecode) {
  const QByteArray clean = testimage::encode(testimage::gradient(200, 100), "jpeg", 90);
  // At 40 x 30 and without text it has nothing to bound or strip, so the JPEG asked for below must
  // not be written.
  const QByteArray png = testimage::pngWithAlpha();
  const QByteArray sideways = testimage::jpegWithOrientation(6);
  const struct {
    const char* what;
    QByteArray bytes;
    ImageConversion conversion;
  } kept[] = {
      {"clean jpeg, strip", clean, {"jpeg", 0, true}},
      {"jpeg fits the bound", clean, {"jpeg", 1024, false}},
      {"the orientation alone is no metadata", sideways, {"jpeg", 0, true}},
      {"never enlarged, nor turned into another format", png, {"jpeg", 2048, true}},
  };
  for (const auto& k : kept) {
    SCOPED_TRACE(k.what);
    auto out = convertImage(k.bytes, k.conversion);
    ASSERT_TRUE(std::holds_alternative<QByteArray>(out));
    // Compares whole files, since equal pixels alone would not show that the encoder was left out.
    EXPECT_TRUE(std::get<QByteArray>(out) == k.bytes) << "not re-encoded";
  }

  // The halved JPEG and the PNG cut to 80 bytes still begin with a valid signature and header, so
  // they pass for pictures until their pixels are needed; the plain text fails at once.
  for (const QByteArray& bad : {clean.first(clean.size() / 2), QByteArray("not a picture"),
                                testimage::encode(testimage::gradient(50, 50), "png").first(80)}) {
    auto out = convertImage(bad, {"jpeg", 720, true});
    EXPECT_TRUE(std::holds_alternative<ImageRefused>(out));
  }
}

}  // namespace
}  // namespace tzm
