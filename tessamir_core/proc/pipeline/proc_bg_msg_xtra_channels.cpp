// The channel notices among the special kinds: another member deleted the channel (it becomes
// read-only here) or cleared it for everybody (it is emptied here too).
//
// Both destroy or freeze what the person holds, and anyone who holds the channel's key can send
// them. The records name no owner of a channel (the own isAdmin flag is all there is, and a
// share package sets it as sent), so the rule is the one the records allow: a notice counts only
// from a member this worker knows (one who announced an alias), never from an unknown sender or
// from one claiming to be the person.
#include <stdexcept>

#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/pipeline/proc_bg_actions_abstract.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_xtra.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

std::shared_ptr<ChannelData> channelOf(const InMsgData& job) {
  const auto channel = job.channelState ? job.channelState->channelData : nullptr;
  if (!channel) throw std::invalid_argument("message without a channel");
  return channel;
}

// Neither the person (by the channel's own member or the own identity) nor an unknown sender.
bool fromKnownMember(ProcBgMsg& pipe, const ChannelData& channel, const QString& sender) {
  if (sender == pipe._myIdentifier()) return false;
  return ProcBgMsgXtra::isKnownMember(
      channel, sender, pipe._myStowbin->somebodyDataMap.value_or(MyStowbin::SomebodyMap()));
}

// A destructive notice from anyone but a known member is refused, with a warning naming the
// handler; true when refused.
bool refusedAsNoKnownMember(ProcBgMsg& pipe, const ChannelData& channel, const QString& sender,
                            const char* handler) {
  if (fromKnownMember(pipe, channel, sender)) return false;
  Zlog::log()->warning(QStringLiteral("[PMSGXTRA] %1: refused, sender is no known member: ")
                           .arg(QLatin1String(handler)) +
                       peerTextForLog(sender) + QStringLiteral(", channel ") +
                       peerTextForLog(channel.name));
  return true;
}

}  // namespace

bool ProcBgMsgXtra::isKnownMember(const ChannelData& channel, const QString& uuid,
                                  const QMap<qint64, std::shared_ptr<SomebodyData>>& stored) {
  if (uuid.trimmed().isEmpty()) return false;
  if (channel.me && channel.me->uuid == uuid) return false;
  if (channel.getSomebodyByUuid(uuid)) return true;
  for (const qint64 dbid : channel.othersDbIdList) {
    const auto member = stored.value(dbid);
    if (member && member->uuid == uuid) return true;
  }
  return false;
}

QCoro::Task<MsgXtraProcessResult> ProcBgMsgXtra::_processDeletedMessage(InMsgData job,
                                                                        MsgData msg) {
  QString failure;
  try {
    const std::shared_ptr<ChannelData> channel = channelOf(job);
    if (refusedAsNoKnownMember(_procMsg, *channel, msg.userUuid, "_processDeletedMessage")) {
      co_return MsgXtraProcessResult::remove_message;
    }
    ProcBgActionsAbstract& actions = ProcBgActionsAbstract::instance();
    // In memory first, so it holds even when storing fails.
    channel->isReadOnly = true;
    if (!co_await actions.store().storeChannel(channel)) {
      Zlog::log()->warning(
          QStringLiteral("[PMSGXTRA] _processDeletedMessage: read-only flag held "
                         "in memory only"));
    }
    actions.pushes().sendUIChannelReadOnlyCmd(channel->dbid);
    Zlog::log()->info(QStringLiteral("[PMSGXTRA] _processDeletedMessage: Channel ") +
                      peerTextForLog(channel->name) + QStringLiteral(" marked as read-only"));
    co_return MsgXtraProcessResult::send_ui;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  Zlog::log()->error(QStringLiteral("[PMSGXTRA] Error processing deleted message: ") + failure);
  co_return MsgXtraProcessResult::send_ui;
}

QCoro::Task<MsgXtraProcessResult> ProcBgMsgXtra::_processClearMessagesMessage(InMsgData job,
                                                                              MsgData msg) {
  QString failure;
  try {
    const std::shared_ptr<ChannelData> channel = channelOf(job);
    if (refusedAsNoKnownMember(_procMsg, *channel, msg.userUuid, "_processClearMessagesMessage")) {
      co_return MsgXtraProcessResult::remove_message;
    }
    // Inside the pipeline's loop: the ratchet states go at once, not as a job of the loop.
    co_await ProcBgActionsAbstract::instance().clearChannelMessagesInLoop(channel->dbid);
    Zlog::log()->info(
        QStringLiteral(
            "[PMSGXTRA] _processClearMessagesMessage: Cleared all messages for channel ") +
        peerTextForLog(channel->name));
    co_return MsgXtraProcessResult::remove_message;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  Zlog::log()->error(QStringLiteral("[PMSGXTRA] Error processing clear_messages: ") + failure);
  co_return MsgXtraProcessResult::remove_message;
}

}  // namespace tzm
