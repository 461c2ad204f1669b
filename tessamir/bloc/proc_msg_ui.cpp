/*
 * Takes one incoming message, resolves its chat space and sender, and routes it by kind. Transient
 * kinds go straight into the row lists of the open views, while the others are added to the chat
 * space itself. Both routes end by notifying the UI about the chat space. A message for an unknown
 * chat space is logged and dropped before anything is changed.
 */
#include "tessamir/bloc/proc_msg_ui.h"

#include <QSet>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

bool isTransient(MsgType type) {
  return type == MsgType::reaction || type == MsgType::alias_response;
}

// The kinds the message rows have a bubble for.
bool isKnownKind(MsgType type) {
  switch (type) {
    case MsgType::decrypt_error:
    case MsgType::alias:
    case MsgType::text:
    case MsgType::leave:
    case MsgType::emoji_large:
    case MsgType::attachment:
    case MsgType::deleted:
      return true;
    default:
      return false;
  }
}

}  // namespace

// An empty result means the chat space is unknown and the caller must stop. An unknown sender
// still gives a result, with a null somebody, so the message is shown without one.
std::optional<ProcMsgUIData> ProcMsgUI::_getProcMsgUIData(qint64 channelDbid,
                                                          const QString& senderUuid) {
  const auto channel = ConnectionStateUI::instance().getChannelByDbid(channelDbid);
  if (!channel) {
    Zlog::log()->fatal(QStringLiteral("[PMUI] channel not found:  channelDbid: ") +
                       QString::number(channelDbid));
    return std::nullopt;
  }
  const auto member = channel->othersMap.value(senderUuid);
  if (!member) {
    Zlog::log()->error(QStringLiteral("[PMUI] user not found:  userUuid: ") +
                       peerTextForLog(senderUuid));
  }
  return ProcMsgUIData{channel, member};
}

void ProcMsgUI::inMessageProc(qint64 channelDbid, std::shared_ptr<MsgDataUI> message) {
  // The view model's text form: sizes, never the message's content.
  Zlog::log()->info(QStringLiteral("[PMUI] inMessageProc()  channelDbid: ") +
                    QString::number(channelDbid) + QStringLiteral(", msg: ") +
                    peerTextForLog(message->toString(), 1000));
  const std::optional<ProcMsgUIData> found =
      _getProcMsgUIData(channelDbid, message->msgData.userUuid);
  if (!found) return;
  const std::shared_ptr<ChannelStateUI>& channel = found->channelStateUI;
  // Counted before the kinds part, so transient notices raise the total as well.
  channel->totalMsgCount += 1;
  message->sender = found->somebody;

  AppState& state = AppState::instance();
  if (isTransient(message->msgData.type)) {
    // Views of one chat space usually share one row list: the row goes in once.
    QSet<const void*> inserted;
    bool taken = false;
    for (const auto& column : state.chatColumns) {
      // Columns are matched by dbid, not by pointer. A column without a notifier does not count as
      // taken, which leaves the fallback below open.
      if (!column->channel || column->channel->dbid != channelDbid || !column->dynNotify) continue;
      taken = true;
      const auto& notify = column->dynNotify;
      // With three matching columns of which two share a list, addItem runs twice and rowsChanged
      // once; adding again for the sharing column would show the row twice.
      if (inserted.contains(notify->llist.get())) {
        notify->rowsChanged();
        continue;
      }
      inserted.insert(notify->llist.get());
      notify->addItem(message);
    }
    // Used only when no column took the row: the current chat space's own notifier gets it, if
    // there is one.
    if (!taken && state.currentChannel && state.currentChannel->dbid == channelDbid &&
        state.messagesNotify) {
      state.messagesNotify->addItem(message);
    }
    AppActionsUI::notifyUI(channel, true);
    return;
  }
  channel->addMessage(message);
  AppActionsUI::notifyUI(channel, true);
  // Checked after the message was added, so an unknown kind is logged but still kept in the chat
  // space.
  if (!isKnownKind(message->msgData.type)) {
    Zlog::log()->fatal(QStringLiteral("[PMUI] unknown message type: ") +
                       msgTypeName(message->msgData.type));
  }
}

}  // namespace tzm
