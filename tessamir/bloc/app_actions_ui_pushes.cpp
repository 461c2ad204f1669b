// AppActionsUI's handlers of the worker's pushes: sent status, counts, relay sync, members'
// reactions and aliases, read-only and cleared chat spaces, attachment progress and arrival. A
// push for something the UI does not hold is logged and dropped.
#include <QDateTime>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_actions_ui_text.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/proc/worker_bridge.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir/widgetz/global_ui_alert.h"

namespace tzm {

using namespace aaui;

namespace {

// Gives null when the store has no channel with this id, so each handler here tests the result
// before using it.
std::shared_ptr<ChannelStateUI> channelOf(qint64 dbid) {
  return ConnectionStateUI::instance().getChannelByDbid(dbid);
}

}  // namespace

// Applies the worker's result to a message that is already on screen. The message is found by its
// key through the channel's own lookup, the same one procUIAttachmentReceived uses.
void AppActionsUI::procSentStatus(qint64 channelDbid, qint64 key, bool success) {
  log()->info(QStringLiteral("[AAUI] procSentStatus()  channelDbid: ") + num(channelDbid) +
              QStringLiteral(", messageId: ") + num(key) + QStringLiteral(", success: ") +
              flag(success));
  const ChannelPtr channel = channelOf(channelDbid);
  if (!channel) {
    log()->error(QStringLiteral("[AAUI] procSentStatus()  no current channel"));
    return;
  }
  const MsgPtr message = channel->findMessageByAttachmentKey(key);
  if (!message) {
    log()->warning(QStringLiteral("[AAUI] procSentStatus()  message not found in any queue: ") +
                   num(key));
    return;
  }
  message->isSent = success;
  // A success clears the mark of an earlier failed try; a false push leaves that mark as it was.
  if (success) message->sendFailed = false;
  // Bypasses the batch deferral, so the views show the new status at once and not when the batch
  // closes.
  notifyUI(channel, true);
}

void AppActionsUI::procNewMsgCount(qint64 channelDbid, qint64 count) {
  const ChannelPtr channel = channelOf(channelDbid);
  if (!channel) {
    log()->error(QStringLiteral("[AAUI] procNewMsgCount()  channel not found:  channelDbid: ") +
                 num(channelDbid));
    return;
  }
  // The count is set, not added: a push of 6 gives 6 whatever stood there before, so a repeated
  // push does no harm.
  channel->newMsgCount = count;
  notifyUI(channel);
}

void AppActionsUI::procTotalMsgCount(qint64 relayDbid, qint64 count) {
  log()->info(QStringLiteral("[AAUI] procTotalMsgCount()  relayDbid: ") + num(relayDbid) +
              QStringLiteral(", totalMsgCount: ") + num(count));
  // The setting covers both alerts below. It is tested before the lookup, so with it off an
  // unknown relay is not logged either.
  if (!AppState::instance().settingsState.userSettings.showRelayTotalCount) return;
  const auto duration = std::chrono::milliseconds(kRelayCountAlertDuration);
  // This alert names no relay, so it comes before the lookup: a push with relay -1 and count 0
  // shows it without an error in the log.
  if (count < 1) {
    GlobalUIAlert::showInfo(QStringLiteral("Received messages processed"), duration);
    return;
  }
  const auto relay = ConnectionStateUI::instance().relayStateOnMap.value(relayDbid);
  if (!relay) {
    log()->error(QStringLiteral("[AAUI] procTotalMsgCount()  relay not found: relayDbid: ") +
                 num(relayDbid));
    return;
  }
  GlobalUIAlert::showInfo(QStringLiteral("Receiving ") + num(count) +
                              QStringLiteral(" messages from relay \"") + relay->relayData->name +
                              QLatin1Char('"'),
                          duration);
}

void AppActionsUI::procRelaySyncStart(qint64 relayDbid, qint64 count) {
  log()->info(QStringLiteral("[AAUI] procRelaySyncStart()  relayDbid: ") + num(relayDbid) +
              QStringLiteral(", totalMsgCount: ") + num(count));
  AppState& state = AppState::instance();
  // One entry per relay: a second start replaces the count, so 5 and then 8 leaves a single entry
  // of 8.
  state.syncingRelays.insert(relayDbid, count);
  // The map belongs to the app and to no channel, so the app-wide notifier fires, and only once
  // the map has changed.
  state.appStateNotify->notify();
}

void AppActionsUI::procRelaySyncDone(qint64 relayDbid) {
  log()->info(QStringLiteral("[AAUI] procRelaySyncDone()  relayDbid: ") + num(relayDbid));
  AppState& state = AppState::instance();
  // Removing a relay that is not in the map changes nothing, so a done without a start is
  // harmless; listeners are notified all the same.
  state.syncingRelays.remove(relayDbid);
  state.appStateNotify->notify();
}

// Adds or removes one member under one emoji of the target message. The member list is copied,
// changed and handed to withReaction, whose result replaces the message's reactions. A push that
// changes nothing still reaches the notifications at the end.
void AppActionsUI::procUIChannelReaction(const UIChannelReactionCmd& push) {
  log()->trace(QStringLiteral("[AAUI] procUIChannelReaction: emoji=") + peer(push.emoji) +
               QStringLiteral(", target=") + num(push.target) + QStringLiteral(", user=") +
               peer(push.user) + QStringLiteral(", added=") + flag(push.added));
  const ChannelPtr channel = channelOf(push.channel);
  if (!channel) {
    log()->warning(QStringLiteral("[AAUI] procUIChannelReaction: channel not found ") +
                   num(push.channel));
    return;
  }
  MsgPtr message;
  // The push names its target only by message key, so timestamps are compared in whole
  // milliseconds and the first match is taken.
  for (const MsgPtr& m : *channel->messages()) {
    if (messageKey(*m) == push.target) {
      message = m;
      break;
    }
  }
  if (!message) {
    log()->warning(QStringLiteral("[AAUI] procUIChannelReaction: message not found ") +
                   num(push.target));
    return;
  }
  // Null means the message has no entry for this emoji. The copy then starts empty: an add fills
  // it, a removal leaves the message alone.
  const QStringList* listed = message->reactions.find(push.emoji);
  QStringList users = listed ? *listed : QStringList();
  if (push.added) {
    // The same push may come twice; the member must still be listed once.
    if (!users.contains(push.user)) users.append(push.user);
    message->reactions = withReaction(message->reactions, push.emoji, users);
  } else if (listed) {
    users.removeAll(push.user);
    message->reactions = withReaction(message->reactions, push.emoji, users);
  }
  // During a batch the channel's views are not refreshed for each reaction, but the app-wide
  // notifier below fires either way.
  if (!channel->isDeferred()) _notifyReactionUpdate(channel);
  AppState::instance().appStateNotify->notify();
}

// Stores the member's new alias, adding the member if unknown. When the push is an alias response,
// a row with the member's name also goes into the channel.
void AppActionsUI::procSomebodyAliasUpdate(const UISomebodyAliasUpdateCmd& push) {
  const ChannelPtr channel = channelOf(push.channelDbid);
  if (!channel) {
    log()->error(QStringLiteral("[AAUI] procSomebody()  channel not found:  channelDbid: ") +
                 num(push.channelDbid));
    return;
  }
  // For the user's own uuid this gives the own record with its alias unchanged, so a push cannot
  // rename the user. The record returned is also the row's sender below.
  const std::shared_ptr<SomebodyStateUI> member =
      channel->updateOrAddSomebody(push.uuid, push.newAlias);
  if (push.aliasResponse) {
    // alias2 goes before alias, and the uuid stands in when neither is set. Being set is what
    // counts: an alias2 that holds an empty text is still taken.
    const QString shown = member->alias2  ? *member->alias2
                          : member->alias ? *member->alias
                                          : member->uuid;
    // The time is the UI clock's at arrival, not one from the push, and it becomes the row's
    // message key.
    MsgData data(shown, MsgType::alias_response, member->uuid,
                 QDateTime::fromMSecsSinceEpoch(UiRuntime::clock().nowMs()));
    auto message = std::make_shared<MsgDataUI>(std::move(data));
    // Set here because the row is built on the spot and does not pass through _handleNewMessage,
    // which attaches senders.
    message->sender = member;
    channel->addMessage(message);
  }
  notifyUI(channel);
}

void AppActionsUI::procChannelReadOnlyCmd(const UIChannelReadOnlyCmd& push) {
  const ChannelPtr channel = channelOf(push.channelDbid);
  if (!channel) {
    log()->warning(QStringLiteral("[MAIN] UIChannelReadOnlyCmd: channel not found ") +
                   num(push.channelDbid));
    return;
  }
  channel->isReadOnly = true;
  log()->info(QStringLiteral("[MAIN] Channel ") + num(push.channelDbid) +
              QStringLiteral(" marked read-only: ") + flag(push.isReadOnly));
  notifyUI(channel);
}

// No lookup is needed here: _clearChannelMessagesUI finds the channel itself and logs when there
// is none.
void AppActionsUI::procClearChannelMessagesCmd(const UIClearChannelMessagesCmd& push) {
  _clearChannelMessagesUI(push.channelDbid);
}

void AppActionsUI::procUIAttachmentProgress(const UIAttachmentProgressCmd& push) {
  log()->trace(QStringLiteral("[AAUI] procUIAttachmentProgress: file=") + peer(push.file) +
               QStringLiteral(", progress=") + push.progressText() + QLatin1Char('%'));
  const ChannelPtr channel = channelOf(push.channel);
  if (!channel) {
    log()->warning(QStringLiteral("[AAUI] procUIAttachmentProgress: channel not found ") +
                   num(push.channel));
    return;
  }
  // Progress entries are stored by transfer key, so a push without one stores nothing; the views
  // are refreshed all the same.
  if (!push.transferKey.isEmpty()) {
    channel->updateAttachmentTransferProgress(push.transferKey, push.bytesDone, push.totalBytes,
                                              static_cast<int>(push.status), push.message,
                                              push.isDownload);
  }
  // Progress adds, removes and moves no row, so the lighter refresh is enough.
  _notifyViews(channel);
}

// The order matters: the load backoff is lifted, the cached list dropped and only then the views
// refreshed, so a bubble that is drawn again finds no list and may load it at once.
void AppActionsUI::procUIAttachmentReceived(const UIAttachmentReceivedCmd& push) {
  log()->info(QStringLiteral("[AAUI] procUIAttachmentReceived: channel=") + num(push.channel) +
              QStringLiteral(", key=") + num(push.key) + QStringLiteral(", count=") +
              num(push.count));
  // Done before the channel lookup, so the backoff is reset even when the UI does not hold the
  // channel. Without a worker the step is skipped.
  if (const std::shared_ptr<WorkerBridge> proc = AppState::instance().proc) {
    proc->resetAttachmentMetaLoadBackoff(push.channel, push.key);
  }
  const ChannelPtr channel = channelOf(push.channel);
  if (!channel) {
    log()->warning(QStringLiteral("[AAUI] procUIAttachmentReceived: channel not found ") +
                   num(push.channel));
    return;
  }
  if (const MsgPtr message = channel->findMessageByAttachmentKey(push.key)) {
    // A missing list, not an empty one, is what makes the bubble load the attachments again; a
    // list left in place would go on being shown.
    message->attachments.reset();
    log()->trace(
        QStringLiteral("[AAUI] procUIAttachmentReceived: invalidated cached attachments for key=") +
        num(push.key));
  }
  _notifyViews(channel);
}

}  // namespace tzm
