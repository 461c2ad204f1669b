/*
 * Checks the HEIC test and the tile label on records that carry only a name and a MIME type, the
 * two fields both functions go by.
 */
#include "tessamir_core/data/attachment_meta_format.h"

#include <gtest/gtest.h>

namespace tzm {
namespace {

AttachmentMeta meta(const QString& originalName, const QString& mimeType) {
  AttachmentMeta m;
  m.originalName = originalName;
  m.mimeType = mimeType;
  return m;
}

TEST(AttachmentFormat, HeicTestOnAttachments) {
  // The extension alone decides here, since the MIME type is generic.
  EXPECT_TRUE(isHeicHeifAttachment(meta("IMG_1.HEIC", "application/octet-stream")));
  EXPECT_TRUE(isHeicHeifAttachment(meta("picture", "image/heif")));
  EXPECT_FALSE(isHeicHeifAttachment(meta("IMG_1.jpg", "image/jpeg")));
}

TEST(AttachmentFormat, ChipLabelIsTheExtensionElseTheMimeSubtype) {
  EXPECT_EQ(imageChipLabel(meta("a.jpeg", "image/png")), "JPEG");
  EXPECT_EQ(imageChipLabel(meta("picture", "image/png")), "PNG");
  // A trailing dot gives no extension, and the subtype keeps its "+xml" suffix.
  EXPECT_EQ(imageChipLabel(meta("picture.", "image/svg+xml")), "SVG+XML");
  EXPECT_EQ(imageChipLabel(meta("picture", "image/")), std::nullopt);
  EXPECT_EQ(imageChipLabel(meta("picture", "png")), std::nullopt);
}

}  // namespace
}  // namespace tzm
