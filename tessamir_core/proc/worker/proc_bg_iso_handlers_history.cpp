// The worker's handlers of reactions, history pages and the channel lifetime: each calls its
// AppActionsBG operation and replies. The routes (proc_bg_iso_handlers.cpp) answer their
// failures.
#include <stdexcept>

#include "tessamir_core/asyncz/time_limit.h"
#include "tessamir_core/proc/worker/proc_bg_iso.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

// Stores the channel's new lifetime and purges by it.
QCoro::Task<> ProcBgIso::_updateChannelLifecycleCmd(UpdateChannelLifecycleCmd cmd) {
  AppActionsBG& actions = appActions();
  UpdateChannelLifecycleResult reply;
  reply.id = cmd.id;
  const std::shared_ptr<ChannelState> channel =
      actions.connState->channelStateMap.value(cmd.channelDbid);
  // For a channel that has no state or no data, the reply leaves with just its id set, before
  // anything is changed or stored.
  if (!channel || !channel->channelData) {
    _send(reply);
    co_return;
  }
  // This copy of the shared pointer keeps the ChannelData alive across the awaits below, even if
  // the channel leaves the map meanwhile.
  const std::shared_ptr<ChannelData> data = channel->channelData;
  data->msgLifecycleDays = cmd.selectedDays;
  // The store comes before the purge, so no messages are purged here for a lifetime that could not
  // be saved.
  if (!co_await actions.store().storeChannel(data)) {
    Zlog::log()->error(QStringLiteral("[PBGi] _updateChannelLifecycleCmd: lifetime not stored for "
                                      "channel %1")
                           .arg(cmd.channelDbid));
    _send(reply);
    co_return;
  }

  qint64 deleted = 0;
  // A null, zero or negative lifetime skips the purge and is answered with a count of 0; from 1
  // day up the purge runs.
  if (cmd.selectedDays && *cmd.selectedDays >= 1) {
    deleted = co_await actions.purgeExpiredMessages(cmd.channelDbid);
    // A negative count marks a failed purge. An answer of -1, for example, is logged and then
    // reported as 0 deleted, and the reply is still a success because the lifetime itself was
    // stored.
    if (deleted < 0) {
      Zlog::log()->warning(QStringLiteral("[PBGi] _updateChannelLifecycleCmd: purge returned error "
                                          "sentinel (%1) for channel %2")
                               .arg(deleted)
                               .arg(cmd.channelDbid));
      deleted = 0;
    }
  }
  Zlog::log()->info(
      QStringLiteral("[PBGi] _updateChannelLifecycleCmd: channel=%1 lifecycleDays=%2 "
                     "deletedCount=%3")
          .arg(cmd.channelDbid)
          .arg(cmd.selectedDays ? QString::number(*cmd.selectedDays) : QStringLiteral("null"))
          .arg(deleted));
  reply.success = true;
  reply.deletedCount = deleted;
  _send(reply);
}

// The operation's own answer is the reply: a reaction that failed is answered as failed.
QCoro::Task<> ProcBgIso::_procSendReactionCmd(SendReactionCmd cmd) {
  AppActionsBG& actions = appActions();
  // Two answers are folded in here: an empty optional means the limit passed, while a held false
  // means the operation ended in time but failed.
  const std::optional<bool> queued =
      co_await withinLimit(actions.sendReactionMessageFromUI(cmd), _options.reactionLimit);
  if (!queued) {
    Zlog::log()->error(
        QStringLiteral("[PBGi] sendReactionMessageFromUI timeout for cmd.id=%1").arg(cmd.id));
    // Nothing has been sent at this point, so the throw leaves the one answer to the route;
    // sending a reply here as well would answer the command twice.
    throw std::runtime_error("Reaction send timeout");
  }
  SendReactionResult reply;
  reply.id = cmd.id;
  reply.success = *queued;
  _send(reply);
  if (*queued) {
    Zlog::log()->trace(QStringLiteral("[PBGi] Reaction message queued: emoji=") + cmd.emoji +
                       QStringLiteral(", target=") + QString::number(cmd.targetTimestamp));
  }
}

// Despite "Next" in its name, this serves GetPrevMessagesCmd through getChannelPrevMsgs. The maps
// keep the order of the page, and an empty page is still answered, with no maps.
QCoro::Task<> ProcBgIso::_getNextMessagesCmd(GetPrevMessagesCmd cmd) {
  AppActionsBG& actions = appActions();
  const QList<MsgDataUI> page = co_await actions.getChannelPrevMsgs(cmd.channelDbid, cmd.limit);
  GetPrevMessagesResult reply;
  reply.id = cmd.id;
  for (const MsgDataUI& msg : page) reply.msgMaps.append(msg.toMap());
  _send(reply);
}

// Unlike the handler above, this one passes no limit: the operation gets just the channel.
QCoro::Task<> ProcBgIso::_getRecentMessagesCmd(GetRecentMessagesCmd cmd) {
  AppActionsBG& actions = appActions();
  const QList<MsgDataUI> page = co_await actions.getChannelRecentMsgs(cmd.channelDbid);
  GetRecentMessagesResult reply;
  reply.id = cmd.id;
  for (const MsgDataUI& msg : page) reply.msgMaps.append(msg.toMap());
  _send(reply);
}

}  // namespace tzm
