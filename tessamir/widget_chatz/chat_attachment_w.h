// The attachment bubble of a message, given the message, the chat view model and the column's
// progress and export operations. Until the attachments screens provide it, a stand-in that
// names it; a click on it opens the message's transfer progress, and its outer edge carries the
// reaction strip (whose popup shares the attachments) as the text bubble's does.
#pragma once

#include <QVariant>
#include <memory>

#include "tessamir/widgetz/placeholder_w.h"

namespace tzm {

class ChannelStateUI;
class MsgDataUI;
class ReactionBarW;

class ChatAttachmentW : public PlaceholderW {
  Q_OBJECT

 public:
  ChatAttachmentW(std::shared_ptr<MsgDataUI> message, std::shared_ptr<ChannelStateUI> channel,
                  QVariant showAttachmentProgress, QVariant showAttachmentExport,
                  QWidget* parent = nullptr);

  ReactionBarW* reactionBar() const { return _bar; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  std::shared_ptr<MsgDataUI> _message;
  std::shared_ptr<ChannelStateUI> _channel;
  QVariant _showAttachmentProgress;
  QVariant _showAttachmentExport;
  ReactionBarW* _bar;
};

}  // namespace tzm
