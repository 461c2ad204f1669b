// The special kinds about members and their reactions: alias announcements and their answers,
// the developers' test burst, and reactions. Their texts (aliases, emoji, the burst's sequence)
// are the sender's own: they reach log lines only through peerTextForLog.
//
// What these handlers send names as its sender the identity the pipeline encrypts under (the
// own user uuid): a receiver refuses a payload whose sender differs from it, and a channel's own
// member record may carry an id of its own (a joined or seeded channel's fresh member).
#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <stdexcept>
#include <utility>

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

// A member's alias as it is kept and shown. The first twenty members live inside the channel
// record, which is written again with nearly every message of the channel: an alias as long as a
// relay message allows would make each of those writes as long.
QString keptAlias(const QString& alias) {
  constexpr qsizetype kMaxAliasLength = 256;
  if (alias.size() <= kMaxAliasLength) return alias;
  qsizetype cut = kMaxAliasLength;
  if (alias.at(cut - 1).isHighSurrogate()) --cut;  // a character is never split
  return alias.left(cut);
}

}  // namespace

QCoro::Task<MsgXtraProcessResult> ProcBgMsgXtra::_processAliasMessage(InMsgData job, MsgData msg) {
  QString failure;
  try {
    ProcBgActionsAbstract& appActions = ProcBgActionsAbstract::instance();
    const std::shared_ptr<ChannelData> channel = channelOf(job);
    msg.content = keptAlias(msg.content);
    if (msg.content2) msg.content2 = keptAlias(*msg.content2);
    const UpdateSomebodyResult result =
        co_await appActions.addUpdateSomebodyToChannel(job.channelState, msg.userUuid, msg.content);
    appActions.pushes().sendUISomebodyAliasUpdateCmd(channel->dbid, msg.userUuid, msg.content,
                                                     msg.content2.value_or(QString()), false);

    // A new member learns the own alias, and the channel's clock, from the answer.
    const std::shared_ptr<SomebodyData> me = channel->me;
    if (result == UpdateSomebodyResult::newAlias && me && me->alias) {
      co_await _procMsg.sendRatchetSync(channel->dbid, job.fromRelayUserId);
      MsgData answer(*me->alias, MsgType::alias_response, _procMsg._myIdentifier(),
                     QDateTime::currentDateTime());
      answer.content2 = QString::number(channel->maxSeenClock);
      co_await appActions.sendMessageFromBG(
          OutMsgData(channel->dbid, std::move(answer), job.fromRelayUserId, MsgOptions::noNotify));
    }
    co_return MsgXtraProcessResult::send_ui;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  Zlog::log()->error(QStringLiteral("[PMSGXTRA] _processAliasMessage error: ") + failure);
  co_return MsgXtraProcessResult::send_ui;
}

QCoro::Task<MsgXtraProcessResult> ProcBgMsgXtra::_processAliasMessageResponse(InMsgData job,
                                                                              MsgData msg) {
  QString failure;
  try {
    ProcBgActionsAbstract& appActions = ProcBgActionsAbstract::instance();
    const std::shared_ptr<ChannelData> channel = channelOf(job);
    msg.content = keptAlias(msg.content);
    const UpdateSomebodyResult result =
        co_await appActions.addUpdateSomebodyToChannel(job.channelState, msg.userUuid, msg.content);
    switch (result) {
      case UpdateSomebodyResult::newAlias:
        appActions.pushes().sendUISomebodyAliasUpdateCmd(channel->dbid, msg.userUuid, msg.content,
                                                         msg.content2.value_or(QString()), true);
        break;
      case UpdateSomebodyResult::updated:
        Zlog::log()->error(
            QStringLiteral(
                "[PMSGXTRA] _processAliasMessageResponse: somebody already exists for uuid: ") +
            peerTextForLog(msg.userUuid));
        break;
      case UpdateSomebodyResult::error:
        Zlog::log()->error(QStringLiteral("[PMSGXTRA] _processAliasMessageResponse: failed to "
                                          "addSomebodyToChannel for uuid: ") +
                           peerTextForLog(msg.userUuid));
        break;
    }

    // The clock is capped as the incoming path caps it, so the own next clock cannot overflow.
    bool isInteger = false;
    const qint64 clock = msg.content2.value_or(QString()).toLongLong(&isInteger);
    if (isInteger && clock > channel->maxSeenClock &&
        channel->maxSeenClock < ProcBgMsg::kMaxLogicalClock) {
      channel->maxSeenClock = std::min(clock, ProcBgMsg::kMaxLogicalClock);
      requireStored(co_await appActions.store().storeChannel(channel), "the channel");
    }
    co_return MsgXtraProcessResult::remove_message;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  Zlog::log()->error(QStringLiteral("[PMSGXTRA] _processAliasMessageResponse error: ") + failure);
  co_return MsgXtraProcessResult::remove_message;
}

QCoro::Task<MsgXtraProcessResult> ProcBgMsgXtra::_processTestBurstMessage(InMsgData job,
                                                                          MsgData msg) {
  constexpr auto done = MsgXtraProcessResult::remove_message;
  const QString content = peerTextForLog(msg.content);
  QString failure;
  try {
    ProcBgActionsAbstract& appActions = ProcBgActionsAbstract::instance();
    const QStringList parts = msg.content.split(QLatin1Char('_'));
    if (parts.size() >= 3 && parts[0] == QLatin1String("TEST") &&
        parts[1] == QLatin1String("SEQ")) {
      // Every member that echoes answers every member: outside developer mode one member could
      // make the whole channel talk at will.
      const auto& settings = appActions.store().appSettings;
      if (!settings || !settings->isDeveloperMode) {
        Zlog::log()->debug(QStringLiteral("[BURST] Test burst ignored outside developer mode: ") +
                           content);
        co_return done;
      }
      const std::shared_ptr<ChannelData> channel = channelOf(job);
      MsgData echo(QStringLiteral("ACK_") + parts[2], MsgType::testBurstMsg,
                   _procMsg._myIdentifier(), QDateTime::currentDateTime());
      co_await appActions.sendMessageFromBG(OutMsgData(channel->dbid, std::move(echo)));
      Zlog::log()->trace(QStringLiteral("[BURST] Echoed test burst message seq: ") +
                         peerTextForLog(parts[2]));
    } else if (parts.size() >= 2 && parts[0] == QLatin1String("ACK")) {
      Zlog::log()->trace(QStringLiteral("[BURST] Received ACK response: ") + content);
    } else {
      Zlog::log()->warning(QStringLiteral("[BURST] Invalid test burst message format: ") + content);
    }
    co_return done;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  Zlog::log()->error(QStringLiteral("[BURST] Error processing test burst message: ") + failure);
  co_return done;
}

QCoro::Task<MsgXtraProcessResult> ProcBgMsgXtra::_processReactionMessage(InMsgData job,
                                                                         MsgData msg) {
  QString failure;
  try {
    ProcBgActionsAbstract& appActions = ProcBgActionsAbstract::instance();
    bool isInteger = false;
    const qint64 target = msg.content2.value_or(QString()).toLongLong(&isInteger);
    if (!isInteger) {
      Zlog::log()->warning(
          QStringLiteral("[REACT] Invalid reaction message format: targetTimestamp=null"));
      co_return MsgXtraProcessResult::remove_message;
    }
    const std::shared_ptr<ChannelData> channel = channelOf(job);
    if (!channel->reactionsBoxCuid) throw std::runtime_error("the channel has no reactions box");
    const bool added = co_await appActions.store().reactionsManager->procReaction(
        channel->dbid, *channel->reactionsBoxCuid, target, msg.content, msg.userUuid);

    UIChannelReactionCmd push;
    push.channel = channel->dbid;
    push.target = target;
    push.emoji = msg.content;
    push.user = msg.userUuid;
    push.added = added;
    appActions.pushes().sendUIReactionCmd(push);
    Zlog::log()->trace(QStringLiteral("[REACT] Processed reaction: emoji=") +
                       peerTextForLog(msg.content) + QStringLiteral(", user=") +
                       peerTextForLog(msg.userUuid) + QStringLiteral(", target=") +
                       QString::number(target) + QStringLiteral(", added=") +
                       (added ? QStringLiteral("true") : QStringLiteral("false")));
    co_return MsgXtraProcessResult::remove_message_send_ui;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  Zlog::log()->error(QStringLiteral("[REACT] Error processing reaction message: ") + failure);
  co_return MsgXtraProcessResult::remove_message;
}

}  // namespace tzm
