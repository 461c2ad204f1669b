// The export chooser as the chat column shows it: a centred card with rounded corners and a
// shadow, at most 360 wide or 90 % of the window's width. The column completes the waiting export
// with the chosen answer and closes the card; any other close answers cancel (ChatWidgetState).
#pragma once

#include <functional>
#include <memory>

#include "tessamir/attachmentz/attachment_export_content.h"
#include "tessamir/widget_chatz/chat_column_popup_frame.h"

namespace tzm {

class ChatColumnOverlayAttachmentExport : public ChatColumnPopupFrame {
  Q_OBJECT

 public:
  static constexpr int kCardMaxWidth = 360;
  static constexpr double kCardWidthShare = 0.9;

  ChatColumnOverlayAttachmentExport(std::shared_ptr<AttachmentMeta> attachment,
                                    std::function<void(AttachmentExportResult)> result,
                                    QWidget* parent = nullptr);

  AttachmentExportContent* content() const { return _content; }
  const std::shared_ptr<AttachmentMeta>& attachment() const { return _content->attachment(); }

 private:
  AttachmentExportContent* _content;
};

}  // namespace tzm
