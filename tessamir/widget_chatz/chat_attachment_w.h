// The attachment bubble of a message, given the message, the chat view model and the column's
// progress and export operations. Until the attachments screens provide it, a stand-in that
// names it; a click on it opens the message's transfer progress.
#pragma once

#include <QVariant>
#include <memory>

#include "tessamir/widgetz/placeholder_w.h"

namespace tzm {

class ChannelStateUI;
class MsgDataUI;

class ChatAttachmentW : public PlaceholderW {
  Q_OBJECT

 public:
  ChatAttachmentW(std::shared_ptr<MsgDataUI> message, std::shared_ptr<ChannelStateUI> channel,
                  QVariant showAttachmentProgress, QVariant showAttachmentExport,
                  QWidget* parent = nullptr)
      : PlaceholderW(QStringLiteral("ChatAttachmentW"), 64, parent),
        _message(std::move(message)),
        _channel(std::move(channel)),
        _showAttachmentProgress(std::move(showAttachmentProgress)),
        _showAttachmentExport(std::move(showAttachmentExport)) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::shared_ptr<MsgDataUI> _message;
  std::shared_ptr<ChannelStateUI> _channel;
  QVariant _showAttachmentProgress;
  QVariant _showAttachmentExport;
};

}  // namespace tzm
