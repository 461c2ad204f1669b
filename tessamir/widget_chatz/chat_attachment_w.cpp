/*
 * Adds a reaction strip and a click action to a placeholder bubble. The message's `me` flag
 * decides the strip's side and colour, and a null message counts as someone else's. The progress
 * operation is kept as a QVariant and unpacked only when a click arrives.
 */
#include "tessamir/widget_chatz/chat_attachment_w.h"

#include <QMouseEvent>

#include "tessamir/notify/row_options.h"
#include "tessamir/widget_chatz/reaction_bar_w.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm {

namespace {

// The text bubble's strip colours: tertiary for an own message, secondary else, at 40 %.
QColor stripColor(bool me) {
  QColor color = KitTheme::color(me ? ColorRole::tertiary : ColorRole::secondary);
  color.setAlphaF(0.4f);
  return color;
}

}  // namespace

// The strip is built from the members because the parameters have been moved from, so `_bar` must
// stay declared after them.
ChatAttachmentW::ChatAttachmentW(std::shared_ptr<MsgDataUI> message,
                                 std::shared_ptr<ChannelStateUI> channel,
                                 QVariant showAttachmentProgress, QVariant showAttachmentExport,
                                 QWidget* parent)
    : PlaceholderW(QStringLiteral("ChatAttachmentW"), 64, parent),
      _message(std::move(message)),
      _channel(std::move(channel)),
      _showAttachmentProgress(std::move(showAttachmentProgress)),
      _showAttachmentExport(std::move(showAttachmentExport)),
      _bar(new ReactionBarW(_message, _channel, _message && _message->me,
                            stripColor(_message && _message->me), 16, 8, this)) {}

void ChatAttachmentW::resizeEvent(QResizeEvent* event) {
  PlaceholderW::resizeEvent(event);
  const bool me = _message && _message->me;
  // In a bubble 300 wide a strip 16 wide starts at 284 for an own message, otherwise at 0.
  _bar->setGeometry(me ? width() - _bar->width() : 0, 0, _bar->width(), height());
}

void ChatAttachmentW::changeEvent(QEvent* event) {
  PlaceholderW::changeEvent(event);
  // The strip keeps the colour it was given, so a palette change must pass a new one.
  if (event->type() == QEvent::PaletteChange) _bar->setColor(stripColor(_message && _message->me));
}

void ChatAttachmentW::mouseReleaseEvent(QMouseEvent* event) {
  // A variant of another type yields an empty function, and the click then goes to the base class.
  const auto open = _showAttachmentProgress.value<rowoptions::ShowAttachmentProgress>();
  if (event->button() != Qt::LeftButton || !open || !_message || !_message->attachments) {
    PlaceholderW::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  open(_message->attachments, _message->msgData.content2, _message);
}

}  // namespace tzm
