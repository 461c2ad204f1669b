/*
 * Replaces or edits the row list behind a chat view. Whichever way the rows change, control ends
 * in rowsChanged, so dividers and observers follow the list.
 */
#include "tessamir/notify/dynamic_messages_notify.h"

#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

void DynamicMessagesNotify::setList(std::shared_ptr<RowList> list) {
  // A null list is replaced by an empty one, because addItem and removeItem dereference llist
  // without checking.
  llist = list ? std::move(list) : std::make_shared<RowList>();
  rowsChanged();
}

void DynamicMessagesNotify::addItem(std::shared_ptr<MsgDataUI> message) {
  llist->prepend(std::move(message));
  rowsChanged();
}

void DynamicMessagesNotify::removeItem(const std::shared_ptr<MsgDataUI>& message) {
  if (message) {
    Zlog::log()->debug(QStringLiteral("[DNM] removeItem called for ") +
                       msgTypeName(message->msgData.type) + QStringLiteral(" uuid=") +
                       peerTextForLog(message->msgData.userUuid) + QStringLiteral(" alias=") +
                       peerTextForLog(message->alias()));
  }
  // A null message skips the search and counts as not removed.
  const bool removed = message && llist->removeOne(message);
  Zlog::log()->debug(QStringLiteral("[DNM] removeItem result: ") +
                     (removed ? QStringLiteral("true") : QStringLiteral("false")) +
                     QStringLiteral(", list length now: ") + QString::number(llist->size()));
  rowsChanged();
}

void DynamicMessagesNotify::rowsChanged() {
  // Comes before notify(), since views redrawn by it read dividerLabels by row index.
  _recomputeDividers();
  notify();
}

}  // namespace tzm
