// The attachment format tests that read an attachment's record; the name-, MIME- and byte-level
// ones they build on are in utilz/attachment_format_utils.h.
#pragma once

#include <QString>
#include <optional>

#include "tessamir_core/data/attachment_records.h"

namespace tzm {

// The MIME type is HEIC or HEIF, or else the file extension is.
[[nodiscard]] bool isHeicHeifAttachment(const AttachmentMeta& meta);

// The label of a picture tile: the attachment's file extension, else the MIME subtype in upper
// case ("image/png" gives "PNG"); none when the MIME type has no subtype.
[[nodiscard]] std::optional<QString> imageChipLabel(const AttachmentMeta& meta);

}  // namespace tzm
