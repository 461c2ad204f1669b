// The message rows' views and day dividers: each row is a MessageRowW kept by the list view across
// changes of the rows and refreshed through updateWidget, so a bubble keeps its state (a running
// notice animation, an open decrypt card). DynamicMessagesNotify is declared in notify/, below
// the row views.
#include <QDateTime>
#include <QPointer>

#include "tessamir/notify/dynamic_messages_notify.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir/widget_chatz/message_rows.h"

namespace tzm {

QWidget* DynamicMessagesNotify::genWidget(QWidget* context, int index, const QVariantMap& options,
                                          int count) {
  // A notice's animation may end after its chat view is gone.
  MessageRowW::Owner owner{
      this, [self = QPointer<DynamicMessagesNotify>(this)](const std::shared_ptr<MsgDataUI>& row) {
        if (self) self->removeItem(row);
      }};
  auto* row = new MessageRowW(std::move(owner), rowAt(index), context);
  updateWidget(row, index, options, count);
  return row;
}

void DynamicMessagesNotify::updateWidget(QWidget* widget, int index, const QVariantMap& options,
                                         int count) {
  auto* row = qobject_cast<MessageRowW*>(widget);
  if (!row) return;
  row->update(dividerLabels.value(index), MessageRows::headerShown(*llist, index, count), options);
}

void DynamicMessagesNotify::_recomputeDividers() {
  dividerLabels =
      MessageRows::dividers(*llist, QDateTime::fromMSecsSinceEpoch(UiRuntime::clock().nowMs()));
}

}  // namespace tzm
