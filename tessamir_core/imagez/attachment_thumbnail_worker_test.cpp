// The thumbnail job itself, on the calling thread: orientation, the size and quality search,
// the never-enlarge rule, transparency, and what does not decode.
#include "tessamir_core/imagez/attachment_thumbnail_worker.h"

#include <gmock/gmock.h>

#include <QImage>

#include "tessamir_core/imagez/image_test_support.h"
#include "tessamir_core/imagez/upright_image.h"

namespace tzm {
namespace {

namespace job = thumbnail_job;

// An answer without thumbBytes gives a null image of size 0 x 0, which fails the size checks.
QImage decoded(const QVariantMap& answer) {
  return QImage::fromData(answer.value(job::thumbBytes).toByteArray(), "jpeg");
}

// Starts from the default parameters and replaces only the byte target, so sides and qualities
// follow the defaults: 512 pixels, then 85, 75, 65.
QVariantMap run(const QByteArray& bytes, int maxSize = job::defaultMaxSize) {
  QVariantMap params = job::defaultParams(bytes);
  params.insert(job::maxSize, maxSize);
  return procBgAttachmentsThumbnailWorker(params);
}

enum Corner { TL, TR, BL, BR };

// Samples four pixels in from both edges, away from the border: in a 64 x 32 image BR reads (59,
// 27).
QColor colourAt(const QImage& image, Corner corner) {
  const int x = (corner == TL || corner == BL) ? 4 : image.width() - 5;
  const int y = (corner == TL || corner == TR) ? 4 : image.height() - 5;
  return image.pixelColor(x, y);
}

// JPEG is lossy, so each channel may differ by up to 59.
bool near(const QColor& a, const QColor& b) {
  return qAbs(a.red() - b.red()) < 60 && qAbs(a.green() - b.green()) < 60 &&
         qAbs(a.blue() - b.blue()) < 60;
}

TEST(ThumbnailWorker, EveryExifOrientationIsAppliedToSizeAndPixels) {
  struct Case {
    int orientation;
    bool xmpFirst;
    Corner red;
    Corner green;
  };
  // Where the stored top-left (red) and top-right (green) blocks show once upright.
  const Case cases[] = {
      {1, false, TL, TR}, {2, false, TR, TL}, {3, false, BR, BL}, {4, false, BL, BR},
      {5, false, TL, BL}, {6, false, TR, BR}, {7, false, BR, TR}, {8, false, BL, TL},
      {6, true, TR, BR},  {8, true, BL, TL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " xmp " << c.xmpFirst);
    const QVariantMap answer = run(testimage::jpegWithOrientation(c.orientation, c.xmpFirst));
    ASSERT_TRUE(answer.value(job::ok).toBool());
    // Orientations 5 to 8 swap the sides. With 6, the stored 64 x 32 picture stands 32 x 64, its
    // top-left block moves to the top right and its top-right block to the bottom right.
    const bool sideways = c.orientation >= 5;
    EXPECT_EQ(answer.value(job::width).toInt(), sideways ? 32 : 64);
    EXPECT_EQ(answer.value(job::height).toInt(), sideways ? 64 : 32);
    const QImage thumb = decoded(answer);
    // The longer side, 64, is below 512, so the search starts at 64 and the thumbnail keeps the
    // picture's size.
    ASSERT_EQ(thumb.size(), sideways ? QSize(32, 64) : QSize(64, 32)) << "never enlarged";
    EXPECT_TRUE(near(colourAt(thumb, c.red), Qt::red))
        << colourAt(thumb, c.red).name().toStdString();
    EXPECT_TRUE(near(colourAt(thumb, c.green), Qt::green));
  }
}

TEST(ThumbnailWorker, TheSearchShrinksSizeThenQualityAndStopsAtTheFirstFit) {
  // A 4000 x 3000 photo-like picture fits at once: 512 x 384, quality 85, from a reduced decode.
  const QVariantMap big = run(testimage::encode(testimage::gradient(4000, 3000), "jpeg", 90));
  ASSERT_TRUE(big.value(job::ok).toBool());
  // Width and height describe the upright original, not the thumbnail or the reduced decode.
  EXPECT_EQ(big.value(job::width).toInt(), 4000);
  EXPECT_EQ(big.value(job::height).toInt(), 3000);
  EXPECT_EQ(decoded(big).size(), QSize(512, 384));
  EXPECT_EQ(big.value(job::thumbQuality).toInt(), 85);

  // Noise meets the byte target only lower down; it still meets it.
  const QVariantMap noisy = run(testimage::encode(testimage::noise(1200, 900), "png"));
  ASSERT_TRUE(noisy.value(job::ok).toBool());
  EXPECT_LE(noisy.value(job::thumbBytes).toByteArray().size(), job::defaultMaxSize);
  EXPECT_LE(qMax(decoded(noisy).width(), decoded(noisy).height()), 512);
  // The quality is present only when an encoding met the target, which tells a fit from the
  // fallback answer.
  EXPECT_TRUE(noisy.contains(job::thumbQuality));

  // A target nothing meets: the last encoding (quality 65) at the smallest size tried, 228 for
  // a large picture and 160 for one of 200 (200, 170, 160), and no quality in the answer.
  struct Case {
    QSize picture;
    QSize thumb;
  };
  // The side shrinks by 0.85 with rounding: 512, 435, 370, 315, 268, 228, where the six passes
  // end; 900 * 228 / 1200 gives 171. From 300 it goes 255, 217, 184, then 156 is raised to 160,
  // and 100 * 160 / 300 rounds to 53.
  for (const Case& c :
       {Case{{1200, 900}, {228, 171}}, Case{{200, 100}, {160, 80}}, Case{{100, 300}, {53, 160}}}) {
    const QByteArray png =
        testimage::encode(testimage::noise(c.picture.width(), c.picture.height()), "png");
    // No JPEG fits in one byte, so each size runs through all its qualities.
    const QVariantMap answer = run(png, 1);
    // Missing the target is not a failure: the job still answers ok with its last encoding.
    ASSERT_TRUE(answer.value(job::ok).toBool());
    EXPECT_FALSE(answer.contains(job::thumbQuality));
    EXPECT_EQ(decoded(answer).size(), c.thumb) << c.picture.width();
    // Equal bytes need noise() to repeat itself for the same size, and the job to scale each pass
    // from the full picture; shrinking the previous thumbnail again would give other pixels than
    // this single scaling.
    EXPECT_EQ(
        answer.value(job::thumbBytes).toByteArray(),
        testimage::encode(testimage::noise(c.picture.width(), c.picture.height())
                              .scaled(c.thumb, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                          "jpeg", 65))
        << "the quality-65 encoding";
  }
}

TEST(ThumbnailWorker, TransparencyBecomesWhiteAndAThinPictureKeepsOnePixel) {
  const QVariantMap alpha = run(testimage::pngWithAlpha());
  ASSERT_TRUE(alpha.value(job::ok).toBool());
  const QImage thumb = decoded(alpha);
  // One point lies where the picture is transparent and must turn white, the other where its own
  // colour must survive.
  EXPECT_TRUE(near(thumb.pixelColor(5, 15), Qt::white));
  EXPECT_TRUE(near(thumb.pixelColor(35, 15), QColor(200, 30, 30)));

  const QVariantMap thin = run(testimage::encode(testimage::gradient(3000, 2), "png"));
  ASSERT_TRUE(thin.value(job::ok).toBool());
  // 2 * 512 / 3000 is about 0.34 and rounds to 0, which the job raises to 1 because an image
  // without height cannot be encoded.
  EXPECT_EQ(decoded(thin).size(), QSize(512, 1));
}

TEST(ThumbnailWorker, WhatDoesNotDecodeAnswersOnlyNotOk) {
  const QByteArray png = testimage::encode(testimage::gradient(50, 50), "png");
  const QByteArray jpeg = testimage::encode(testimage::gradient(50, 50), "jpeg");
  // The halved PNG and the JPEG cut to 20 bytes still begin with a valid signature, so recognising
  // the format is not enough to accept them.
  const QByteArray inputs[] = {
      QByteArray(),
      QByteArray("plain text, no picture"),
      testimage::heicHeader(),
      png.left(png.size() / 2),
      jpeg.left(20),
      QByteArray("\xFF\xD8\xFF\xE0garbage after a JPEG signature"),
      testimage::bmpBomb(),
      testimage::pngBomb(),
      testimage::jpegBomb(),
  };
  for (const QByteArray& input : inputs) {
    // Comparing the whole map also proves that no size or thumbnail bytes accompany the refusal;
    // on a mismatch the first 12 input bytes name the case.
    EXPECT_EQ(run(input), QVariantMap({{job::ok, false}})) << input.left(12).toHex().toStdString();
  }
}

// Calls the decoder directly, because the job's answer drops the reason for a refusal and only
// logs it.
TEST(UprightImage, ABombIsRefusedFromItsHeaderWithTheDeclaredSize) {
  for (const QByteArray& bomb : {testimage::pngBomb(), testimage::jpegBomb()}) {
    const auto result = decodeUprightImage(bomb, 1024);
    const auto* refused = std::get_if<ImageRefused>(&result);
    // Stops the test here, since the next line dereferences the pointer.
    ASSERT_NE(refused, nullptr);
    EXPECT_THAT(refused->reason.toStdString(), testing::HasSubstr("declared size"));
  }
}

}  // namespace
}  // namespace tzm
