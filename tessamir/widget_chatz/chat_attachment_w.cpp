#include "tessamir/widget_chatz/chat_attachment_w.h"

#include <QMouseEvent>

#include "tessamir/notify/row_options.h"
#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm {

void ChatAttachmentW::mouseReleaseEvent(QMouseEvent* event) {
  const auto open = _showAttachmentProgress.value<rowoptions::ShowAttachmentProgress>();
  if (event->button() != Qt::LeftButton || !open || !_message || !_message->attachments) {
    PlaceholderW::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  open(_message->attachments, _message->msgData.content2, _message);
}

}  // namespace tzm
