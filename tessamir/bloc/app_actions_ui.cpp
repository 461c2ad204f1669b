// AppActionsUI's message and channel operations, the views' refresh and the UI reset.
#include "tessamir/bloc/app_actions_ui.h"

#include <QDateTime>
#include <algorithm>

#include "tessamir/bloc/app_actions_ui_text.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/proc/worker_bridge.h"
#include "tessamir/ui_utilz/app_init_prefs.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

using namespace aaui;

// Returns a shared pointer of its own, so the bridge outlives a suspended request even if AppState
// lets go of it meanwhile. With no worker it throws, so a caller either catches that or lets it
// travel through its task to whoever awaits it.
std::shared_ptr<WorkerBridge> AppActionsUI::_proc() {
  std::shared_ptr<WorkerBridge> proc = AppState::instance().proc;
  if (!proc) throw WorkerBridgeError(QStringLiteral("Background service not connected"));
  return proc;
}

// ---- views

void AppActionsUI::notifyUI(const ChannelPtr& channel, bool bypassDefer) {
  // Hands the channel's rows to the views that show it. While an older page loads the channel is
  // deferred, and then only the app-wide notifier fires, so the lists keep their rows until the
  // page is in; bypassDefer lets a message being sent appear regardless.
  AppState& state = AppState::instance();
  if (channel->isDeferred() && !bypassDefer) {
    state.appStateNotify->notify();
    return;
  }
  // A copy: a listener may make the channel sort again while the views take the list.
  const std::shared_ptr<ChannelStateUI::MessageList> rows = channel->messages();
  const bool isCurrent = state.currentChannel && state.currentChannel->dbid == channel->dbid;
  if (!state.chatColumns.empty()) {
    bool matched = false;
    for (const auto& column : state.chatColumns) {
      // A column without a notifier is not a match, so a current channel shown only in such a
      // column still ends in the warning below.
      if (!column->channel || column->channel->dbid != channel->dbid || !column->dynNotify) {
        continue;
      }
      column->dynNotify->setList(rows);
      matched = true;
    }
    if (!matched && isCurrent) {
      log()->warning(QStringLiteral("[AAUI] notifyUI: Channel ") + num(channel->dbid) +
                     QStringLiteral(" is currentChannel but not in any column!"));
    }
  }
  // This notifier follows currentChannel and not the columns, so it gets the rows even when a
  // column has already taken them.
  if (isCurrent && state.messagesNotify) state.messagesNotify->setList(rows);
  state.appStateNotify->notify();
}

// Fires the notifiers without setList(): a reaction changes a shared message object in place, so
// the rows the views hold are already up to date. Unlike notifyUI() it does not look at deferral,
// so a reaction shows even while an older page loads.
void AppActionsUI::_notifyReactionUpdate(const ChannelPtr& channel) {
  AppState& state = AppState::instance();
  for (const auto& column : state.chatColumns) {
    if (column->channel && column->channel->dbid == channel->dbid && column->dynNotify) {
      column->dynNotify->notify();
    }
  }
  if (state.currentChannel && state.currentChannel->dbid == channel->dbid && state.messagesNotify) {
    state.messagesNotify->notify();
  }
}

void AppActionsUI::_notifyViews(const ChannelPtr& channel) {
  _notifyReactionUpdate(channel);
  AppState::instance().appStateNotify->notify();
}

// ---- messages

QCoro::Task<bool> AppActionsUI::sendMessageOut(ChannelPtr channel, MsgPtr message) {
  // The message is shown first and sent second. Its row stays in the list whatever the worker
  // answers, and the outcome is written onto the same shared object, followed by another
  // notifyUI(). An exception from the request becomes a false result and does not reach the
  // caller.
  channel->totalMsgCount += 1;
  channel->addMessage(message);
  notifyUI(channel, true);
  QString failure;
  try {
    const SendMsgAck ack = co_await _proc()->sendMessageWithAck(
        SendMsgData::fromObject(channel->dbid, message->msgData));
    const std::optional<qint64> local = message->msgData.ingestOrderLocal;
    // The worker's serial is taken only when the message has no usable one: a local value of 0 is
    // replaced by the acknowledged serial, while a local value of 57 is kept.
    if (ack.success && ack.localSerial && (!local || *local < 1)) {
      message->msgData = message->msgData.withOrderingMetadata(*ack.localSerial);
    }
    // Queued is not failed: isSent goes false but sendFailed is left alone, which is how the two
    // states are told apart.
    if (ack.queued) message->isSent = false;
    notifyUI(channel, true);
    co_return ack.success;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  log()->error(QStringLiteral("[AAUI] sendMessage error: ") + failure);
  message->isSent = false;
  message->sendFailed = true;
  notifyUI(channel, true);
  co_return false;
}

void AppActionsUI::viewChannel(const ChannelPtr& channel) {
  log()->info(QStringLiteral("[AAUI] viewChannel()  channelDbid: ") +
              longPeer(channel->toString()));
  // Must be set before loading starts: a QCoro task runs at once up to its first wait, so rows
  // already in memory are sent out during the next call, and notifyUI() feeds messagesNotify only
  // for the current channel. The discarded task goes on by itself, holding its own channel
  // pointer.
  AppState::instance().currentChannel = channel;
  ensureChannelMessagesLoaded(channel);
}

void AppActionsUI::viewChannelListPage() {
  AppState::instance().currentChannel.reset();
  try {
    // -1 goes in the place of a channel dbid, since no channel is open now. A worker that is not
    // connected is only logged, so going back to the list works without one.
    _proc()->viewChannel(-1);
  } catch (const std::exception& e) {
    log()->error(QStringLiteral("[AAUI] viewChannelListPage error: ") + errorText(e));
  }
}

QCoro::Task<> AppActionsUI::ensureChannelMessagesLoaded(ChannelPtr channel) {
  log()->info(QStringLiteral("[AAUI] ensureChannelMessagesLoaded()  channelDbid: ") +
              num(channel->dbid));
  // The channel counts as seen as soon as it is opened, before any message is loaded and whether
  // or not the load succeeds.
  channel->newMsgCount = 0;
  channel->lastSeenDate = QDateTime::fromMSecsSinceEpoch(UiRuntime::clock().nowMs());
  // Reads the pointer directly because _proc() would throw: without a worker, messages already in
  // memory can still be shown below.
  if (const std::shared_ptr<WorkerBridge> proc = AppState::instance().proc) {
    proc->viewChannel(channel->dbid, channel->lastSeenDate);
  }
  if (!channel->messagesIsEmpty()) {
    log()->info(QStringLiteral("[AAUI] ensureChannelMessagesLoaded: messages already loaded (") +
                num(channel->messagesLength()) + QStringLiteral("), notifying UI"));
    notifyUI(channel);
    co_return;
  }
  const QString name = peer(channel->name());
  QString failure;
  try {
    std::shared_ptr<WorkerBridge> proc = _proc();
    // The reply, or the error that ended the request; a reply after the limit is dropped.
    OneShot<std::optional<GetRecentMessagesResult>> reply;
    // Runs as a separate task so that the wait below can give up on it. Everything it needs comes
    // in as by-value parameters, which are copied into the coroutine's frame; captures would live
    // in the lambda object, which is gone once this statement ends while the request may still be
    // running.
    [](std::shared_ptr<WorkerBridge> p, qint64 dbid,
       OneShot<std::optional<GetRecentMessagesResult>> out) -> QCoro::Task<> {
      std::optional<GetRecentMessagesResult> result;
      QString error;
      try {
        result = co_await p->getRecentMessages(dbid);
      } catch (const std::exception& e) {
        error = errorText(e);
      }
      if (!result) {
        log()->error(QStringLiteral("[AAUI] getRecentMessages error: ") + error);
      }
      // Set on failure too, with an empty result, so the waiting side learns of an error at once
      // and does not sit out the time limit.
      out.set(result);
    }(proc, channel->dbid, reply);
    // Two layers of optional keep three outcomes apart: the outer one empty means the limit
    // passed, the inner one empty means the request failed, and both filled means a result
    // arrived.
    const std::optional<std::optional<GetRecentMessagesResult>> answered =
        co_await uiWaitFor(reply, std::chrono::milliseconds(kRecentMessagesLimit));
    GetRecentMessagesResult result;
    if (!answered) {
      log()->error(QStringLiteral("[AAUI] ensureChannelMessagesLoaded TIMEOUT for channel: ") +
                   name);
    } else if (!*answered) {
      throw WorkerBridgeError(QStringLiteral("the recent messages request failed"));
    } else {
      result = **answered;
    }
    log()->info(QStringLiteral("[AAUI] getRecentMessages()  channel: ") + name +
                QStringLiteral("  msgList: ") + num(result.msgMaps.size()));
    MsgList page;
    page.reserve(result.msgMaps.size());
    for (const QVariantMap& map : result.msgMaps) {
      page.append(std::make_shared<MsgDataUI>(MsgDataUI::fromMap(map)));
    }
    // Goes by dbid and not by the pointer held here: the channel may have been removed during the
    // wait, and then the lookup finds nothing and the page is dropped.
    procGetRecentMessages(channel->dbid, page);
    // With this flag set getPrevMsgs() returns early, so no older pages are asked for until
    // _clearChannelMessagesUI() lowers it again.
    if (page.isEmpty()) channel->allMsgsLoaded = true;
    co_return;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  log()->error(QStringLiteral("[AAUI] ensureChannelMessagesLoaded ERROR for channel: ") + name +
               QStringLiteral(": ") + failure);
  channel->allMsgsLoaded = true;
}

void AppActionsUI::syncActiveViewingChannels() {
  QSet<qint64> dbids;
  QStringList shown;
  for (const auto& column : AppState::instance().chatColumns) {
    // Skips empty columns and repeats: columns showing channels 7, 9 and 7 give the set {7, 9},
    // logged in column order.
    if (!column->channel || dbids.contains(column->channel->dbid)) continue;
    dbids.insert(column->channel->dbid);
    shown.append(num(column->channel->dbid));
  }
  log()->info(QStringLiteral("[AAUI] syncActiveViewingChannels() channelDbids: {") +
              shown.join(QStringLiteral(", ")) + QLatin1Char('}'));
  try {
    _proc()->setActiveViewingChannels(dbids);
  } catch (const std::exception& e) {
    log()->error(QStringLiteral("[AAUI] syncActiveViewingChannels error: ") + errorText(e));
  }
}

void AppActionsUI::getPrevMsgs(qint64 channelDbid, qint64 limit) {
  log()->info(QStringLiteral("[AAUI] getPrevMsgs()  channelDbid: ") + num(channelDbid) +
              QStringLiteral(", limit: ") + num(limit));
  AppState& state = AppState::instance();
  const ChannelPtr channel = ConnectionStateUI::instance().getChannelByDbid(channelDbid);
  if (!channel) {
    log()->error(QStringLiteral("[AAUI] getPrevMsgs()  channel not found:  channelDbid: ") +
                 num(channelDbid));
    return;
  }
  // One request per channel at a time. The entry is removed at the end of _getPrevMsgsRequest(),
  // so a repeated call while a page is under way is dropped and not queued.
  if (state.loadingPrevChannels.contains(channelDbid)) {
    log()->trace(QStringLiteral(
                     "[AAUI] getPrevMsgs() ignored duplicate request while loading: channelDbid=") +
                 num(channelDbid));
    return;
  }
  if (channel->allMsgsLoaded) return;
  // Both marks must be in place before the request starts, because the task runs at once: if
  // _proc() throws, the whole request, including the cleanup that takes both marks away, is over
  // before the call below returns.
  state.loadingPrevChannels.insert(channelDbid);
  channel->deferDirty(true);
  _getPrevMsgsRequest(channel, limit);
}

namespace {

// The first column that shows the channel and has a controller.
std::shared_ptr<ChatWidgetController> firstController(qint64 channelDbid) {
  for (const auto& column : AppState::instance().chatColumns) {
    if (column->channel && column->channel->dbid == channelDbid && column->controller) {
      return column->controller;
    }
  }
  return nullptr;
}

}  // namespace

QCoro::Task<> AppActionsUI::_getPrevMsgsRequest(ChannelPtr channel, qint64 limit) {
  const qint64 dbid = channel->dbid;
  bool failed = false;
  QString failure;
  try {
    // Success and failure both have to end the deferral started in getPrevMsgs(). On success
    // procGetPrevMessages() does it, otherwise the failure branch below.
    const MsgList page = co_await _proc()->getPrevMsgs(dbid, limit);
    procGetPrevMessages(dbid, page);
  } catch (const std::exception& e) {
    failed = true;
    failure = errorText(e);
  }
  if (failed) {
    // The stack part stays empty: C++ exceptions carry none.
    log()->error(QStringLiteral("[AAUI] getPrevMsgs() error channelDbid=") + num(dbid) +
                 QStringLiteral(": ") + failure + QLatin1Char('\n'));
    // Comes before notifyUI(), which would otherwise stop at the app-wide notifier. The check
    // covers an exception thrown after the deferral had already ended.
    if (channel->isDeferred()) channel->deferDirty(false);
    if (const auto controller = firstController(dbid)) controller->isLoading = false;
    notifyUI(channel);
  }
  // Runs on both outcomes, or later requests for this channel would be ignored as duplicates. The
  // task can resume after AppState is gone, hence the exists() test.
  if (AppState::exists()) AppState::instance().loadingPrevChannels.remove(dbid);
}

void AppActionsUI::procGetPrevMessages(qint64 channelDbid, const MsgList& page) {
  const ChannelPtr channel = _handleNewMessage(page, channelDbid);
  if (!channel) return;
  // An empty page is the sign that history has ended; a short one is not, so the end shows only
  // with the request after the last messages.
  if (page.isEmpty()) {
    channel->hasMoreMessages = false;
    log()->info(QStringLiteral("[AAUI] procGetPrevMessages() - No more messages for channel ") +
                num(channelDbid));
  }
  // The controller is settled before the rows go out, so a listener woken by notifyUI() already
  // reads the final isLoading and hasMore.
  if (const auto controller = firstController(channelDbid)) {
    controller->isLoading = false;
    controller->hasMore = channel->hasMoreMessages;
  }
  // The order counts: rows are added while still deferred, then the deferral ends, then one
  // notifyUI() delivers the complete list. Notifying before deferDirty(false) would leave the
  // columns with the old rows.
  channel->addAllMessages(page);
  channel->deferDirty(false);
  notifyUI(channel);
}

void AppActionsUI::procGetRecentMessages(qint64 channelDbid, const MsgList& page) {
  const ChannelPtr channel = _handleNewMessage(page, channelDbid);
  if (!channel) return;
  // Does not touch the deferral: if an older page is loading at the same moment, notifyUI() holds
  // these rows back, and they go out together with that page.
  channel->addAllMessages(page);
  notifyUI(channel);
}

AppActionsUI::ChannelPtr AppActionsUI::_handleNewMessage(const MsgList& messages,
                                                         qint64 channelDbid) {
  // Prepares a page for display and finds its channel. A null return means the channel is not
  // known, and both callers then stop without changing anything.
  const ChannelPtr channel = ConnectionStateUI::instance().getChannelByDbid(channelDbid);
  if (!channel) {
    log()->error(QStringLiteral("[AAUI] _handleNewMessage()  channel not found:  channelDbid: ") +
                 num(channelDbid));
    return nullptr;
  }
  for (const MsgPtr& m : messages) {
    // The view model's sender is filled in here by linking to the channel's own member objects.
    // Own messages take channel->me whatever uuid they carry; the others are looked up by
    // userUuid.
    m->sender = m->me ? channel->me : channel->othersMap.value(m->msgData.userUuid);
  }
  return channel;
}

QCoro::Task<bool> AppActionsUI::sendReactionMessage(MsgPtr message, ChannelPtr channel,
                                                    QString emoji) {
  const qint64 target = messageKey(*message);
  const QString own = channel->me->uuid;
  // The worker stores own reactions under the own user's uuid: either names the person.
  QStringList ownIds{own};
  if (AppState::instance().myself && AppState::instance().myself->user) {
    ownIds.append(AppState::instance().myself->user->uuid);
  }
  QStringList users = message->reactions.value(emoji);
  // One call toggles. With own ids a and b, the users {b, c} become {c}, because either id counts
  // as the person and both are removed; the users {c} become {c, a}, because only the channel's
  // uuid is added.
  const bool withdraw = std::any_of(ownIds.cbegin(), ownIds.cend(),
                                    [&](const QString& id) { return users.contains(id); });
  if (withdraw) {
    for (const QString& id : ownIds) users.removeAll(id);
  } else {
    users.append(own);
  }
  message->reactions = withReaction(message->reactions, emoji, users);
  // The views change before the worker has heard of the reaction, so the tap has a visible effect
  // at once.
  _notifyReactionUpdate(channel);

  SendReactionCmd cmd;
  cmd.id = 0;
  cmd.channelDbid = channel->dbid;
  cmd.targetTimestamp = target;
  cmd.emoji = emoji;
  // The command is built the same way for adding and withdrawing and has no field that tells them
  // apart.
  cmd.user = own;
  QString failure;
  try {
    co_await _proc()->sendReactionCmd(cmd);
    log()->trace(QStringLiteral("[AAUI] Sent reaction: emoji=") + peer(emoji) +
                 QStringLiteral(", target=") + num(target));
    co_return true;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  log()->error(QStringLiteral("[AAUI] sendReactionMessage error: ") + failure);
  co_return false;
}

// ---- members

void AppActionsUI::setDisplayAlias(const ChannelPtr& channel, const SomebodyStateUI& member) {
  // The request copies the dbid and the member into its own task, so the references passed in here
  // need not outlive this call. The new name is shown without waiting for the reply.
  _setDisplayAliasRequest(channel->dbid, member);
  // The first one present wins: alias2, then alias, then the uuid, so the member has a name even
  // with neither alias. Present but empty still counts as present.
  const QString alias = member.alias2 ? *member.alias2 : member.alias ? *member.alias : member.uuid;
  channel->updateSomebody(member.uuid, alias);
  notifyUI(channel);
}

QCoro::Task<> AppActionsUI::_setDisplayAliasRequest(qint64 channelDbid, SomebodyStateUI member) {
  bool ok = false;
  try {
    ok = co_await _proc()->setDisplayAlias(channelDbid, member.uuid, member.alias, member.alias2);
  } catch (const std::exception& e) {
    log()->error(QStringLiteral("[AAUI] setDisplayAlias error: ") + errorText(e));
  }
  // A false reply and an exception both leave ok false, so either way the person gets one alert.
  if (!ok) GlobalUIAlert::showError(QStringLiteral("Failed to add user alias"));
}

QCoro::Task<> AppActionsUI::setChannelAlias(ChannelPtr channel, SomebodyStateUI newMe) {
  const QString newAlias = newMe.alias2 ? *newMe.alias2 : newMe.alias ? *newMe.alias : newMe.uuid;
  SomebodyData somebody = SomebodyData::blank();
  somebody.uuid = newMe.uuid;
  somebody.alias = newAlias;
  somebody.dbid = -1;
  log()->fatal(QStringLiteral("[WTF] setChannelAlias  Somebody: ") + mapText(somebody.toMap()));
  // Read before setMe() replaces the member, or the alias message sent later would give the new
  // name as the old one too.
  const std::optional<QString> oldAlias = channel->me->alias;
  channel->setMe(newMe);
  notifyUI(channel);
  bool ok = false;
  QString reply = QStringLiteral("false");
  try {
    ok = co_await _proc()->updateChannel(channel->dbid, {{QStringLiteral("me"), somebody.toMap()}});
    reply = flag(ok);
  } catch (const std::exception& e) {
    reply = errorText(e);
  }
  log()->fatal(QStringLiteral("[WTF] setChannelAlias  updateChannel returned: ") + reply);
  // The alias message goes out only after the worker has stored the change, so a failed update is
  // not announced to the channel.
  if (ok) {
    sendAliasMessage(channel, newAlias, oldAlias);
  } else {
    GlobalUIAlert::showError(QStringLiteral("Failed to update my alias"));
  }
}

void AppActionsUI::sendAliasMessage(const ChannelPtr& channel, const QString& newAlias,
                                    const std::optional<QString>& oldAlias) {
  log()->fatal(QStringLiteral("[WTF] sendAliasMessage()  newAlias: ") + peer(newAlias) +
               QStringLiteral(", oldAlias: ") + peer(oldAlias.value_or(QStringLiteral("null"))) +
               QStringLiteral(", type: ") + msgTypeName(MsgType::alias));
  // The new alias is the message's content and the previous one its content2, which stays empty
  // when there was none. The author's uuid comes from channel->me, so setMe() has to come first,
  // as it does in setChannelAlias().
  MsgData data(newAlias, MsgType::alias, channel->me->uuid,
               QDateTime::fromMSecsSinceEpoch(UiRuntime::clock().nowMs()));
  data.content2 = oldAlias;
  auto message = std::make_shared<MsgDataUI>(std::move(data));
  // Filled in by hand because this message is created here and does not pass through
  // _handleNewMessage(), which links the sender of loaded ones.
  message->me = true;
  message->sender = channel->me;
  // The result is not awaited: a request that throws marks the message itself as failed, and the
  // person sees that on its row.
  sendMessageOut(channel, message);
}

// ---- channels

QCoro::Task<ClearChannelMessagesResult> AppActionsUI::clearChannelMessages(qint64 channelDbid,
                                                                           bool deleteForAll) {
  log()->info(QStringLiteral("[AAUI] clearChannelMessages()  channelDbid: ") + num(channelDbid) +
              QStringLiteral(", deleteForAll: ") + flag(deleteForAll));
  const ClearChannelMessagesResult result =
      co_await _proc()->clearChannelMessages(channelDbid, deleteForAll);
  // The view model is emptied only once the worker confirms, so a refused request leaves the
  // messages on screen. An exception passes through to the awaiting caller.
  if (result.success) _clearChannelMessagesUI(channelDbid);
  co_return result;
}

void AppActionsUI::_clearChannelMessagesUI(qint64 channelDbid) {
  const ChannelPtr channel = ConnectionStateUI::instance().getChannelByDbid(channelDbid);
  if (!channel) {
    log()->warning(QStringLiteral("[AAUI] _clearChannelMessagesUI: channel not found ") +
                   num(channelDbid));
    return;
  }
  // Emptying comes first because ensureChannelMessagesLoaded() asks the worker only when the
  // channel holds no messages; with rows left it would just show them again.
  channel->clearMessages();
  channel->newMsgCount = 0;
  channel->totalMsgCount = 0;
  // Both end-of-history marks are taken back, since a value left from before the clearing would
  // keep getPrevMsgs() from asking for older pages.
  channel->hasMoreMessages = true;
  channel->allMsgsLoaded = false;
  log()->info(QStringLiteral("[AAUI] Channel ") + num(channelDbid) +
              QStringLiteral(" messages cleared, reloading recent messages"));
  ensureChannelMessagesLoaded(channel);
}

QCoro::Task<bool> AppActionsUI::reloadChannelMessages(qint64 channelDbid) {
  log()->info(QStringLiteral("[AAUI] reloadChannelMessages()  channelDbid: ") + num(channelDbid));
  co_return co_await _proc()->reloadChannelMessages(channelDbid);
}

QCoro::Task<std::pair<qint64, bool>> AppActionsUI::updateChannelLifecycle(
    qint64 channelDbid, std::optional<qint64> days) {
  log()->info(QStringLiteral("[AAUI] updateChannelLifecycle()  channelDbid: ") + num(channelDbid) +
              QStringLiteral(", days: ") + (days ? num(*days) : QStringLiteral("null")));
  const UpdateChannelLifecycleResult result =
      co_await _proc()->updateChannelLifecycle(channelDbid, days);
  if (result.success) {
    // Looked up after the wait, because the channel can be deleted while the worker is busy; the
    // result is still returned in that case.
    if (const ChannelPtr channel = ConnectionStateUI::instance().getChannelByDbid(channelDbid)) {
      channel->msgLifecycleDays = days;
      if (result.deletedCount > 0) {
        // Held at zero because the count shown here can be lower than the number deleted: 3 shown
        // and 5 deleted gives 0, not -2.
        channel->totalMsgCount = std::max<qint64>(0, channel->totalMsgCount - result.deletedCount);
      }
    }
  }
  co_return std::pair<qint64, bool>(result.deletedCount, result.success);
}

QCoro::Task<AppActionsUI::ChannelPtr> AppActionsUI::addChannel(ChannelData channel) {
  log()->info(QStringLiteral("[AAUI] addChannel()  name: ") + peer(channel.name));
  const qint64 dbid = co_await _proc()->addChannel(channel);
  // A negative dbid means the channel was not stored. The caller gets a null pointer and no view
  // model is created.
  if (dbid < 0) co_return ChannelPtr();
  ChannelData stored = channel;
  // The dbid is known only from the worker's reply, so the view model is built from a copy that
  // carries it.
  stored.dbid = dbid;
  co_return ConnectionStateUI::instance().addChannel(stored);
}

namespace {

// What a settings or tags edit changes in a chat space's view model: the views show an edit at
// once and get these back when the worker did not store it, so they never show what is not stored.
struct ChannelSettingsShown {
  QString name;
  bool notifyEnabled = false;
  bool shareEnabled = false;
  std::optional<QString> alias;
  std::optional<QString> notifyAlias;
  // One comma-separated string, as toggleStarredTag() splits it, or nothing when the channel has
  // no tags.
  std::optional<QString> tags;

  static ChannelSettingsShown of(const ChannelStateUI& c) {
    // The values must follow the order in which the fields are declared: swapping the two bools or
    // two of the optional strings would still compile.
    return {c._name, c.notifyEnabled, c.shareEnabled, c.alias, c.notifyAlias, c.tags};
  }
  void restore(ChannelStateUI& c) const {
    c._name = name;
    c.notifyEnabled = notifyEnabled;
    c.shareEnabled = shareEnabled;
    c.alias = alias;
    c.notifyAlias = notifyAlias;
    c.tags = tags;
  }
};

}  // namespace

QCoro::Task<> AppActionsUI::updateChannelSettings(ChannelPtr channel, std::optional<QString> alias,
                                                  QString name, std::optional<QString> notifyAlias,
                                                  bool notifyEnabledUser,
                                                  std::optional<bool> shareEnabled) {
  log()->info(QStringLiteral("[AAUI] updateChannelSettings()  channelDbid: ") + num(channel->dbid));
  // Keeps clearing apart from leaving alone. An absent alias adds no key to the map, an alias of
  // two spaces adds the key with a null value, and "Team" adds the text as typed.
  const auto blankToNone = [](const QString& text) -> QVariant {
    return text.trimmed().isEmpty() ? QVariant() : QVariant(text);
  };
  // Must be taken before the first edit below, since restore() puts back exactly what was read
  // here.
  const ChannelSettingsShown before = ChannelSettingsShown::of(*channel);
  QVariantMap changes;
  // A channel cannot lose its name this way: a blank one is left out of the request and the
  // current name stays.
  if (!name.trimmed().isEmpty()) {
    changes.insert(QStringLiteral("name"), name);
    channel->_name = name;
  }
  changes.insert(QStringLiteral("notifyEnabledUser"), notifyEnabledUser);
  channel->notifyEnabled = notifyEnabledUser;
  if (alias) {
    const QVariant value = blankToNone(*alias);
    changes.insert(QStringLiteral("alias"), value);
    channel->alias = value.isNull() ? std::nullopt : std::optional<QString>(*alias);
  }
  if (notifyAlias) {
    const QVariant value = blankToNone(*notifyAlias);
    changes.insert(QStringLiteral("notifyAlias"), value);
    channel->notifyAlias = value.isNull() ? std::nullopt : std::optional<QString>(*notifyAlias);
  }
  if (shareEnabled) {
    changes.insert(QStringLiteral("shareEnabled"), *shareEnabled);
    channel->shareEnabled = *shareEnabled;
  }
  log()->trace(QStringLiteral("[WTF] updateChannelSettings()  updateMap: ") + mapText(changes));
  try {
    const bool ok = co_await _proc()->updateChannel(channel->dbid, changes);
    if (!ok) before.restore(*channel);
    notifyUI(channel);
    // A false reply means nothing was stored: a failure like a thrown one.
    if (!ok) throw WorkerBridgeError(QStringLiteral("the worker did not store the settings"));
  } catch (const std::exception& e) {
    before.restore(*channel);
    notifyUI(channel);
    log()->error(QStringLiteral("[AAUI] updateChannelSettings()  error: ") + errorText(e));
    GlobalUIAlert::showError(QStringLiteral("Failed to update channel settings"));
    throw;
  }
}

QCoro::Task<bool> AppActionsUI::deleteChannel(qint64 channelDbid, bool deleteForEveryone,
                                              bool notifyMembersOnLeave) {
  log()->info(QStringLiteral("[AAUI] deleteChannel()  channelDbid: ") + num(channelDbid) +
              QStringLiteral(", deleteForEveryone: ") + flag(deleteForEveryone) +
              QStringLiteral(", notifyMembersOnLeave: ") + flag(notifyMembersOnLeave));
  const bool ok =
      co_await _proc()->deleteChannel(channelDbid, deleteForEveryone, notifyMembersOnLeave);
  // The channel leaves the views only after the worker has deleted it, so a refusal keeps it
  // listed.
  if (ok) ConnectionStateUI::instance().deleteChannel(channelDbid);
  co_return ok;
}

QCoro::Task<> AppActionsUI::saveChannelTags(ChannelPtr channel, QString tags) {
  log()->info(QStringLiteral("[AAUI] saveChannelTags()  channelDbid: ") + num(channel->dbid) +
              QStringLiteral(", tags: ") + peer(tags));
  // Blank text is kept as no tags at all, here and in the request, where it becomes a null value.
  const std::optional<QString> value =
      tags.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(tags);
  const ChannelSettingsShown before = ChannelSettingsShown::of(*channel);
  channel->tags = value;
  try {
    const bool ok = co_await _proc()->updateChannel(
        channel->dbid, {{QStringLiteral("tags"), value ? QVariant(*value) : QVariant()}});
    if (!ok) before.restore(*channel);
    notifyUI(channel);
    if (!ok) throw WorkerBridgeError(QStringLiteral("the worker did not store the tags"));
  } catch (const std::exception& e) {
    before.restore(*channel);
    notifyUI(channel);
    log()->error(QStringLiteral("[AAUI] saveChannelTags()  error: ") + errorText(e));
    GlobalUIAlert::showError(QStringLiteral("Failed to save tags"));
    // Passed on after the alert because toggleStarredTag() depends on it: without the exception it
    // would return a starred state that was never stored.
    throw;
  }
}

QCoro::Task<bool> AppActionsUI::toggleStarredTag(ChannelPtr channel) {
  log()->info(QStringLiteral("[AAUI] toggleStarredTag()  channelDbid: ") + num(channel->dbid));
  try {
    QStringList list;
    const QString tags = channel->tags.value_or(QString());
    // Splitting an empty string gives one empty piece, so without this test the first star would
    // be saved as ",Starred".
    if (!tags.isEmpty()) {
      for (const QString& piece : tags.split(QLatin1Char(','))) list.append(piece.trimmed());
    }
    // Only the exact tag is ours to remove: a tag typed as "starred" (which also shows as
    // starred) is the person's own and stays; the toggle then adds "Starred" beside it.
    const qsizetype at = list.indexOf(kStarredTag);
    const bool starred = at < 0;
    if (starred) {
      list.append(kStarredTag);
    } else {
      list.removeAt(at);
    }
    // "Work, Starred" is saved as "Work" and returns false; "Work" is saved as "Work,Starred" and
    // returns true. Removing the only tag leaves an empty string, which saveChannelTags() stores
    // as none.
    co_await saveChannelTags(channel, list.join(QLatin1Char(',')));
    co_return starred;
  } catch (const std::exception& e) {
    log()->error(QStringLiteral("[AAUI] toggleStarredTag()  error: ") + errorText(e));
    GlobalUIAlert::showError(QStringLiteral("Failed to update starred status"));
    throw;
  }
}

// ---- the app

QCoro::Task<> AppActionsUI::resetApp() {
  bool ok = false;
  try {
    // The worker goes first because the later steps cannot be undone: preferences are cleared and
    // the program ends only after it reports success.
    ok = co_await _proc()->resetApp();
    if (!ok) log()->error(QStringLiteral("[AAUI] resetApp: the worker reported failure"));
  } catch (const std::exception& e) {
    log()->error(QStringLiteral("[AAUI] resetApp error: ") + errorText(e));
  }
  if (!ok) {
    // Nothing was deleted: the preferences and the data stay, and the app runs on.
    GlobalUIAlert::showError(QStringLiteral("App reset failed"));
    co_return;
  }
  try {
    AppInitPrefs::instance().reset();
  } catch (const std::exception& e) {
    // Logged and passed over: the worker has already reset by now, so the program must still end.
    log()->error(QStringLiteral("[AAUI] resetApp: preferences not cleared: ") + errorText(e));
  }
  GlobalUIAlert::showWarning(QStringLiteral("App reset successfully, Terminating App NOW!"),
                             std::chrono::milliseconds(kResetExitDelay));
  // The same delay as the alert's duration, so the person has time to read it before the program
  // closes.
  co_await uiDelay(std::chrono::milliseconds(kResetExitDelay));
  // The worker ends before the program: nothing of the reset app stays running.
  if (std::shared_ptr<WorkerBridge> bridge = AppState::instance().proc) {
    try {
      co_await bridge->close();
    } catch (const std::exception& e) {
      log()->error(QStringLiteral("[AAUI] resetApp: worker close failed: ") + errorText(e));
    }
  }
  // Reached even when there is no worker or closing it failed, so a reset that succeeded always
  // gets to the exit.
  AppState::instance().quit(0);
}

void AppActionsUI::resetUI() {
  AppState& state = AppState::instance();
  for (const ChannelPtr& channel : ConnectionStateUI::instance().channelStates) {
    channel->clearMessages();
  }
  // The open channel's page is popped before currentChannel is reset, since that pointer is what
  // tells whether such a page is open. With no channel open nothing is popped, which leaves the
  // list page in place.
  if (state.currentChannel) {
    if (QWidget* context = GlobalUIAlert::currentContext()) {
      if (Navigator* navigator = Navigator::of(context)) navigator->pop();
    }
  }
  state.currentChannel.reset();
  // A null list, not an empty one, takes the rows away, so whoever listens to these notifiers has
  // to accept null.
  if (state.messagesNotify) state.messagesNotify->setList(nullptr);
  for (const auto& column : state.chatColumns) {
    if (column->dynNotify) column->dynNotify->setList(nullptr);
  }
  state.appStateNotify->notify();
}

}  // namespace tzm
