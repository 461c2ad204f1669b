// How the export views and the viewer name an attachment: its title and its kind's icon.
#pragma once

#include <QString>

#include "tessamir/widgetz/kit_icons.h"

namespace tzm {

class AttachmentMeta;

// `displayTitle`, else `originalName`.
QString attachmentTitle(const AttachmentMeta& meta);
// image, film, note, document lines or plain file, by the attachment's kind.
MaterialGlyph _iconForAttachment(const AttachmentMeta& meta);

}  // namespace tzm
