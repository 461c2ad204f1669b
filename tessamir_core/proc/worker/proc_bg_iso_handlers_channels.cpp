// The worker's channel handlers: add, update, remove (with the leave and deleted notices sent
// first), clear (with the clear notice sent first) and reload. The routes
// (proc_bg_iso_handlers.cpp) answer their failures.
//
// A notice that must reach the other members before its channel goes or is emptied is awaited
// through its own job's "sent or given up" completion, at most 5 s: the pipeline's out-queue
// callback would end when the notice is merely parked while a relay syncs, or when the queue
// emptied for any other reason.
#include <functional>

#include "tessamir_core/asyncz/time_limit.h"
#include "tessamir_core/proc/worker/proc_bg_iso.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// Queues the notice and waits until it has left, was given up, or the limit passed; logs when it
// did not leave. The caller goes on either way.
QCoro::Task<> flushNotice(
    std::function<QCoro::Task<>(qint64, std::optional<OneShot<bool>>)> queueNotice,
    qint64 channelDbid, QString timeoutText, QString givenUpText) {
  OneShot<bool> sent;
  co_await queueNotice(channelDbid, sent);
  switch (co_await awaitNoticeSent(sent)) {
    case NoticeSent::sent:
      break;
    case NoticeSent::timedOut:
      Zlog::log()->warning(timeoutText);
      break;
    case NoticeSent::givenUp:
      Zlog::log()->warning(givenUpText);
      break;
  }
}

}  // namespace

QCoro::Task<> ProcBgIso::_addChannelCmd(AddChannelCmd cmd) {
  AppActionsBG& actions = appActions();
  std::optional<qint64> dbid =
      co_await withinLimit(actions.addChannel(cmd.channel()), _options.channelChangeLimit);
  if (!dbid) {
    Zlog::log()->error(QStringLiteral("[PBGi] addChannel timeout"));
    dbid = -1;
  }
  AddChannelResult reply;
  reply.id = cmd.id;
  reply.dbid = *dbid;
  _send(reply);
}

QCoro::Task<> ProcBgIso::_updateChannelCmd(UpdateChannelCmd cmd) {
  AppActionsBG& actions = appActions();
  std::optional<bool> updated = co_await withinLimit(
      actions.updateChannel(cmd.channelDbid, cmd.changes), _options.channelChangeLimit);
  if (!updated) {
    Zlog::log()->error(QStringLiteral("[PBGi] updateChannel timeout"));
    updated = false;
  }
  _sendSuccess<UpdateChannelResult>(cmd.id, *updated);
}

QCoro::Task<> ProcBgIso::_removeChannelCmd(RemoveChannelCmd cmd) {
  AppActionsBG& actions = appActions();
  if (cmd.notifyLeave) {
    co_await flushNotice(
        [&actions](qint64 dbid, std::optional<OneShot<bool>> sent) {
          return actions.sendLeaveNotification(dbid, std::move(sent));
        },
        cmd.channelDbid, QStringLiteral("[PBGi] Leave notification flush timeout"),
        QStringLiteral("[PBGi] Leave notification not sent"));
  }
  bool removed = false;
  if (cmd.deleteForEveryone) {
    co_await flushNotice(
        [&actions](qint64 dbid, std::optional<OneShot<bool>> sent) {
          return actions.sendDeletedMessage(dbid, std::move(sent));
        },
        cmd.channelDbid, QStringLiteral("[PBGi] Deleted message flush timeout"),
        QStringLiteral("[PBGi] Deleted message not sent"));
    removed = co_await actions.deleteChannelIncludRelay(cmd.channelDbid);
  } else {
    removed = co_await actions.deleteChannel(cmd.channelDbid);
  }
  _sendSuccess<RemoveChannelResult>(cmd.id, removed);
}

QCoro::Task<> ProcBgIso::_clearChannelMessagesCmd(ClearChannelMessagesCmd cmd) {
  AppActionsBG& actions = appActions();
  if (cmd.deleteForAll) {
    co_await flushNotice(
        [&actions](qint64 dbid, std::optional<OneShot<bool>> sent) {
          return actions.sendClearMessagesMessage(dbid, std::move(sent));
        },
        cmd.channelDbid, QStringLiteral("[PBGi] Clear messages flush timeout"),
        QStringLiteral("[PBGi] Clear messages notice not sent"));
  }
  const AppActionsBG::ClearChannelMessagesAnswer answer =
      co_await actions.clearChannelMessages(cmd.channelDbid);
  ClearChannelMessagesResult reply;
  reply.id = cmd.id;
  reply.success = answer.success;
  reply.deletedMessages = answer.deletedMessages;
  reply.deletedReactions = answer.deletedReactions;
  reply.deletedAttachmentMeta = answer.deletedAttachmentMeta;
  reply.deletedAttachmentFiles = answer.deletedAttachmentFiles;
  reply.deletedRatchetStates = answer.deletedRatchetStates;
  reply.deletedQueuedOutgoing = answer.deletedQueuedOutgoing;
  reply.deletedPendingIncoming = answer.deletedPendingIncoming;
  reply.resetUnreadCount = answer.resetUnreadCount;
  _send(reply);
}

QCoro::Task<> ProcBgIso::_reloadChannelMessagesCmd(ReloadChannelMessagesCmd cmd) {
  _sendSuccess<ReloadChannelMessagesResult>(
      cmd.id, co_await appActions().reloadChannelMessages(cmd.channelDbid));
}

}  // namespace tzm
