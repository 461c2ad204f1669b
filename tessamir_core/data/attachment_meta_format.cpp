/*
 * Judges an attachment by its MIME type and file name together, for HEIC detection and for tile
 * labels.
 */
#include "tessamir_core/data/attachment_meta_format.h"

#include "tessamir_core/utilz/attachment_format_utils.h"

namespace tzm {

bool isHeicHeifAttachment(const AttachmentMeta& meta) {
  return isHeicHeifMime(meta.mimeType) || isHeicHeifExtension(meta.fileExtension());
}

std::optional<QString> imageChipLabel(const AttachmentMeta& meta) {
  if (auto ext = meta.fileExtension()) return ext;
  const qsizetype slash = meta.mimeType.lastIndexOf(QLatin1Char('/'));
  // "image/" has its slash at 5 and size 6, so no subtype follows.
  if (slash < 0 || slash == meta.mimeType.size() - 1) return std::nullopt;
  return meta.mimeType.mid(slash + 1).toUpper();
}

}  // namespace tzm
