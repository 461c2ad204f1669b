/*
 * Wraps the export chooser in the column's popup frame and passes the chosen answer to the
 * caller's callback.
 */
#include "tessamir/widget_chatz/chat_column_overlay_attachment_export.h"

namespace tzm {

ChatColumnOverlayAttachmentExport::ChatColumnOverlayAttachmentExport(
    std::shared_ptr<AttachmentMeta> attachment, std::function<void(AttachmentExportResult)> result,
    QWidget* parent)
    : ChatColumnPopupFrame(nullptr, kCardWidthShare, parent, kCardMaxWidth),
      _content(new AttachmentExportContent(std::move(attachment), std::move(result))) {
  setObjectName(QStringLiteral("attachment-export-card"));
  // Set here because the base is constructed before _content exists.
  setChild(_content);
}

}  // namespace tzm
