// The message rows of one chat view (a chat column or the single-column chat page): row 0 is the
// newest message. Made by AppState::newDynamicMessagesNotify, filled by AppActionsUI::notifyUI and
// the push handlers.
//
// The row list is usually the channel's own sorted message cache (ChannelStateUI::messages()),
// one list object that every view of that channel holds: a row inserted or removed through one
// notifier (a reaction notice, an alias-share notice) shows in all of them until the next re-sort
// of the channel hands out a new list. setList takes the list itself, never a copy.
//
// Every change of the rows (setList, addItem, removeItem) ends the same way: the day dividers are
// recomputed (_recomputeDividers fills dividerLabels), observers are notified, then the new-item
// callback runs. notify() alone (a reaction or progress refresh) leaves rows and dividers as they
// are.
//
// The row builder lives beside the row views it builds (this layer lies below them), in
// widget_chatz/dynamic_messages_notify_rows.cpp: genWidget / updateWidget build a row
// from llist->at(index) and the row at index + 1 only, reading dividerLabels[index] for the day
// divider and the row options map (keys "channelStateUI", "showDetails",
// "showAttachmentProgress", "showAttachmentExport", "showReactionDetails"). A row's transient
// notice removes itself with removeItem(row) when its animation ends.
#pragma once

#include <QHash>
#include <QString>
#include <memory>

#include "tessamir/ui_utilz/dynamic_list_notify_abstract.h"
#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm {

class DynamicMessagesNotify : public DynamicListNotifyAbstract<MsgDataUI> {
 public:
  // Row index -> the day-divider label drawn above that row.
  QHash<int, QString> dividerLabels;

  // Takes the list itself (none: an empty list).
  void setList(std::shared_ptr<RowList> list) override;
  // Inserts the message at row 0 (the newest end) of the list held now.
  void addItem(std::shared_ptr<MsgDataUI> message);
  // Removes the first occurrence of that message object; a message not in the list changes
  // nothing but still recomputes, notifies and runs the callback. Logs "[DNM]" lines before and
  // after, at debug level.
  void removeItem(const std::shared_ptr<MsgDataUI>& message);
  // The end of every change of the rows: dividers, observers, callback.
  void rowsChanged();

  // The row builder (dynamic_messages_notify_rows.cpp).
  QWidget* genWidget(QWidget* context, int index, const QVariantMap& options, int count) override;
  void updateWidget(QWidget* widget, int index, const QVariantMap& options, int count) override;
  void _recomputeDividers();
};

}  // namespace tzm
