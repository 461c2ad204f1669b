// The converter on the calling thread: bound, orientation, format, transparency, what it leaves
// as it is, and what it refuses.
#include "tessamir_core/imagez/image_conversion.h"

#include <gmock/gmock.h>

#include "tessamir_core/imagez/image_test_support.h"

namespace tzm {
namespace {

QImage read(const QByteArray& bytes, QByteArray* format = nullptr) {
  if (format) *format = imageFormatOf(bytes);
  return QImage::fromData(bytes);
}

TEST(ImageConversion, BoundsTurnsAndWritesTheFormatAsked) {
  const QByteArray big = testimage::encode(testimage::gradient(3000, 2000), "jpeg", 90);
  struct Case {
    const char* what;
    QByteArray bytes;
    ImageConversion conversion;
    QByteArray format;
    QSize size;
  };
  const Case cases[] = {
      {"bounded jpeg", big, {"jpeg", 1280, false}, "jpeg", {1280, 853}},
      {"jpeg to png", big, {"png", 720, false}, "png", {720, 480}},
      {"sideways, written upright", testimage::jpegWithOrientation(6), {"png", 0, false}, "png",
       {32, 64}},
      {"never enlarged", testimage::pngWithAlpha(), {"jpeg", 2048, false}, "jpeg",
       QImage::fromData(testimage::pngWithAlpha()).size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = convertImage(c.bytes, c.conversion);
    ASSERT_TRUE(std::holds_alternative<QByteArray>(out));
    QByteArray format;
    const QImage image = read(std::get<QByteArray>(out), &format);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(image.size(), c.size);
  }
  // Sideways: the stored top-left (red) shows top-right once upright.
  const QImage upright = read(std::get<QByteArray>(
      convertImage(testimage::jpegWithOrientation(6), {"png", 0, false})));
  EXPECT_GT(upright.pixelColor(upright.width() - 4, 4).red(), 200);
}

TEST(ImageConversion, LeavesWhatNeedsNoChangeAndRefusesWhatDoesNotDecode) {
  const QByteArray clean = testimage::encode(testimage::gradient(200, 100), "jpeg", 90);
  for (const ImageConversion& c : {ImageConversion{"jpeg", 0, true},
                                   ImageConversion{"jpeg", 1024, false}}) {
    auto out = convertImage(clean, c);
    ASSERT_TRUE(std::holds_alternative<QByteArray>(out));
    EXPECT_TRUE(std::get<QByteArray>(out) == clean) << "not recompressed";
  }
  const QByteArray sideways = testimage::jpegWithOrientation(6);
  EXPECT_TRUE(std::get<QByteArray>(convertImage(sideways, {"jpeg", 0, true})) == sideways)
      << "the orientation alone is no metadata";

  for (const QByteArray& bad : {clean.first(clean.size() / 2), QByteArray("not a picture"),
                                testimage::encode(testimage::gradient(50, 50), "png").first(80)}) {
    auto out = convertImage(bad, {"jpeg", 720, true});
    EXPECT_TRUE(std::holds_alternative<ImageRefused>(out));
  }
}

}  // namespace
}  // namespace tzm
