/*
 * Picks the title and icon for an attachment from its metadata alone, without touching the file.
 */
#include "tessamir/attachmentz/attachment_labels.h"

#include "tessamir_core/data/attachment_records.h"

namespace tzm {

QString attachmentTitle(const AttachmentMeta& meta) {
  return meta.displayTitle ? *meta.displayTitle : meta.originalName;
}

// `document` leaves the switch and shares the plain file icon with any value that has no case of
// its own.
MaterialGlyph _iconForAttachment(const AttachmentMeta& meta) {
  switch (meta.kind()) {
    case AttachmentKind::image:
      return MaterialGlyph::image;
    case AttachmentKind::video:
      return MaterialGlyph::movie;
    case AttachmentKind::audio:
      return MaterialGlyph::audiotrack;
    case AttachmentKind::text:
      return MaterialGlyph::article;
    case AttachmentKind::document:
      break;
  }
  return MaterialGlyph::insertDriveFile;
}

}  // namespace tzm
