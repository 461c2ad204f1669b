// The message side of AppActionsBG: reactions and the worker's own messages onto the pipeline,
// pages of stored history decrypted for the UI, and the lifecycle purge that deletes messages
// older than a channel's message lifetime.
#include <QDateTime>
#include <utility>

#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/actions/proc_bg_actions.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// Reactions are stored first and then handed to the pipeline, while history runs the other way:
// the store yields encrypted records, the pipeline decrypts them, and _procMsgs marks the own ones
// and adds reactions and attachments. The purge joins both, with the store walking the box and
// asking the pipeline for each record's time. Reactions, pages and purges run inside tryLogged, so
// an exception ends as a log line and a fallback answer (false, an empty list or -1) instead of
// reaching the caller. Channels are looked up by dbid on each call, and a missing one gets the
// same fallback.
constexpr qint64 kSecondsPerDay = 86'400;

}  // namespace

// True means stored here and queued, not delivered: the pipeline does the sending after this has
// answered.
QCoro::Task<bool> AppActionsBG::sendReactionMessageFromUI(SendReactionCmd cmd) {
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] Error sending reaction message: ")}, false,
      [&]() -> QCoro::Task<bool> {
        const std::shared_ptr<ChannelState> channel =
            connState->channelStateMap.value(cmd.channelDbid);
        if (!channel || !channel->channelData) {
          Zlog::log()->error(
              QStringLiteral("[AABG] sendReactionMessageFromUI() channel not found: ") +
              QString::number(cmd.channelDbid));
          co_return false;
        }
        const std::shared_ptr<ChannelData> data = channel->channelData;
        // Caught by the surrounding tryLogged, so the caller sees false and the reason is logged.
        if (!data->reactionsBoxCuid) throw std::runtime_error("the channel has no reactions box");
        // Own reactions are stored and sent under the one own identity, whatever the UI named, so
        // a second toggle finds the first.
        cmd.user = procMsg->_myIdentifier();
        // Stored before it is queued, so a reaction whose storing throws is never sent to the
        // others.
        co_await myStowbin->reactionsManager->procReaction(
            cmd.channelDbid, *data->reactionsBoxCuid, cmd.targetTimestamp, cmd.emoji, cmd.user);

        // The message carries the emoji as its text and the target's time twice: for target
        // 1700000000000, content2 is the string "1700000000000" and reactionKey the same number.
        MsgData msg(cmd.emoji, MsgType::reaction, cmd.user, QDateTime::currentDateTime());
        msg.content2 = QString::number(cmd.targetTimestamp);
        msg.reactionKey = cmd.targetTimestamp;
        procMsg->procMsgOut(OutMsgData(cmd.channelDbid, std::move(msg), -1, MsgOptions::noNotify));
        // Logged from cmd, because msg has been moved into the queue by now.
        Zlog::log()->trace(QStringLiteral("[AABG] Queued reaction message: emoji=") + cmd.emoji +
                           QStringLiteral(", target=") + QString::number(cmd.targetTimestamp));
        co_return true;
      });
}

// Answers true as soon as the job is handed over, which says nothing about delivery. There is no
// tryLogged here, so an exception would reach whoever awaits the task.
QCoro::Task<bool> AppActionsBG::sendMessageFromBG(OutMsgData job) {
  procMsg->procMsgOut(std::move(job));
  co_return true;
}

// ---- history pages

QCoro::Task<QList<MsgDataUI>> AppActionsBG::getChannelPrevMsgs(qint64 channelDbid,
                                                               qint64 pageSize) {
  // An empty list can mean an unknown channel, a logged failure or simply no messages; the caller
  // cannot tell them apart by the answer.
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] getChannelPrevMsgs() error:\n")}, {},
      [&]() -> QCoro::Task<QList<MsgDataUI>> {
        const std::shared_ptr<ChannelState> channel = connState->channelStateMap.value(channelDbid);
        if (!channel || !channel->channelData) {
          Zlog::log()->error(QStringLiteral("[AABG] getChannelPrevMsgs() channel not found: ") +
                             QString::number(channelDbid));
          co_return {};
        }
        // Only a size is passed, so where the page begins is decided by the store and not by the
        // caller.
        const auto page = co_await myStowbin->getChannelPrevMsgs(channelDbid, pageSize);
        QList<MsgData> messages = co_await procMsg->decryptStoredMsgs(channelDbid, page);
        co_return co_await _procMsgs(channel, std::move(messages));
      });
}

QCoro::Task<QList<MsgDataUI>> AppActionsBG::getChannelRecentMsgs(qint64 channelDbid) {
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] getChannelRecentMsgs() error:\n")}, {},
      [&]() -> QCoro::Task<QList<MsgDataUI>> {
        const std::shared_ptr<ChannelState> channel = connState->channelStateMap.value(channelDbid);
        if (!channel || !channel->channelData) {
          Zlog::log()->error(QStringLiteral("[AABG] getChannelRecentMsgs() channel not found: ") +
                             QString::number(channelDbid));
          co_return {};
        }
        // No size is passed here; how much counts as recent is up to the store.
        const auto page = co_await myStowbin->getChannelRecentMsgs(channelDbid);
        QList<MsgData> messages = co_await procMsg->decryptStoredMsgs(channelDbid, page);
        co_return co_await _procMsgs(channel, std::move(messages));
      });
}

// Takes the channel by value, so the state stays alive across the awaits below even if the channel
// is deleted meanwhile.
QCoro::Task<QList<MsgDataUI>> AppActionsBG::_procMsgs(std::shared_ptr<ChannelState> channel,
                                                      QList<MsgData> messages) {
  const std::shared_ptr<ChannelData> data = channel->channelData;
  const QString me = data->me ? data->me->uuid : QString();
  // The pipeline names the own identity in what the worker makes and binds a payload's sender to
  // its envelope's, so an own message may name either.
  const auto& settings = myStowbin->appSettings;
  const QString myself = settings && settings->myself && settings->myself->user
                             ? settings->myself->user->uuid
                             : QString();
  // Shared pointers, because the two populate calls fill in the very objects that are copied out
  // at the end.
  QList<std::shared_ptr<MsgDataUI>> page;
  for (MsgData& message : messages) {
    // Caught per message, so one that cannot be converted is logged and left out while the rest of
    // the page is still shown.
    try {
      // A sender made only of spaces counts as missing too, since no message without one can be
      // attributed.
      if (message.type == MsgType::dummy || message.userUuid.trimmed().isEmpty()) {
        Zlog::log()->warning(QStringLiteral("[AABG] _procMsgs() skipping invalid message type=") +
                             msgTypeName(message.type) + QStringLiteral(" userUuid=") +
                             peerTextForLog(message.userUuid) + QStringLiteral(" timestamp=") +
                             QString::number(message.timestampMs));
        continue;
      }
      // The message is moved from here on, so the sender is read from the new object.
      auto ui = std::make_shared<MsgDataUI>(std::move(message));
      const QString& sender = ui->msgData.userUuid;
      // Either identity is enough. The emptiness checks keep an identity that is not set from ever
      // matching a sender.
      ui->me = (!me.isEmpty() && sender == me) || (!myself.isEmpty() && sender == myself);
      ui->sendFailed = false;
      page.append(std::move(ui));
    } catch (const std::exception& e) {
      Zlog::log()->error(QStringLiteral("[AABG] Error creating MsgDataUI: ") + errorText(e));
    }
  }

  const qint64 dbid = data->dbid;
  if (data->reactionsBoxCuid) {
    // Reactions and attachments each have their own tryLogged: if one lookup fails, the page still
    // goes out and the other is still tried.
    co_await tryLogged({QStringLiteral("[AABG] _procMsgs() error:\n")}, [&]() -> QCoro::Task<> {
      co_await myStowbin->reactionsManager->populateMsgReactions(dbid, *data->reactionsBoxCuid,
                                                                 page);
    });
  }
  if (data->attachmentsBoxCuid) {
    co_await tryLogged({QStringLiteral("[AABG] _procMsgs() error:\n")}, [&]() -> QCoro::Task<> {
      co_await myStowbin->attachmentsManager->populateMsgAttachments(
          dbid, *data->attachmentsBoxCuid, page);
    });
  }

  QList<MsgDataUI> out;
  out.reserve(page.size());
  for (const std::shared_ptr<MsgDataUI>& ui : page) out.append(*ui);
  co_return out;
}

// ---- lifecycle purge

QCoro::Task<qint64> AppActionsBG::purgeExpiredMessages(qint64 channelDbid) {
  // Answers the number deleted, 0 when the channel keeps its messages without limit, and -1 when
  // the channel is unknown or the purge failed.
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] purgeExpiredMessages() error: ")}, -1, [&]() -> QCoro::Task<qint64> {
        const std::shared_ptr<ChannelState> channel = connState->channelStateMap.value(channelDbid);
        if (!channel || !channel->channelData) {
          Zlog::log()->warning(QStringLiteral("[AABG] purgeExpiredMessages() channel not found: ") +
                               QString::number(channelDbid));
          co_return -1;
        }
        const std::optional<qint64> days = channel->channelData->msgLifecycleDays;
        // A negative lifetime must stop here: -1 would put the cutoff a day in the future, and
        // every message would count as expired. With 30 days the cutoff lies 30 * 86,400 =
        // 2,592,000 seconds back.
        if (!days || *days <= 0) co_return 0;

        // A fixed length of day: no calendar arithmetic.
        const QDateTime cutoff = QDateTime::currentDateTime().addSecs(-*days * kSecondsPerDay);
        Zlog::log()->info(
            QStringLiteral("[AABG] purgeExpiredMessages() channel=%1 lifecycleDays=%2 "
                           "cutoff=%3")
                .arg(channelDbid)
                .arg(*days)
                .arg(cutoff.toString(Qt::ISODateWithMs)));

        // The callback holds its own reference to the pipeline and does not capture this, so the
        // pipeline stays alive for as long as the purge may call it.
        std::shared_ptr<ProcBgMsg> pipeline = procMsg;
        const MsgPurgeResult result = co_await myStowbin->msgBoxManager->purgeMessagesOlderThan(
            channelDbid, cutoff,
            [pipeline](qint64 dbid,
                       const MsgDataEnc& record) -> QCoro::Task<std::optional<QDateTime>> {
              // Returns the pipeline's task as it is. The lambda is no coroutine itself, so the
              // task does not depend on the lambda's captures.
              return pipeline->extractMessageTimestamp(dbid, record);
            });

        // Sent only when something went, so a purge that finds nothing leaves the UI alone.
        if (result.deleted > 0) _options.pushes.sendUIClearChannelMessagesCmd(channelDbid);
        Zlog::log()->info(QStringLiteral("[AABG] purgeExpiredMessages() channel=%1 deleted=%2 "
                                         "outliers=%3 decryptFailed=%4")
                              .arg(channelDbid)
                              .arg(result.deleted)
                              .arg(result.outliers)
                              .arg(result.failed));
        if (result.outliers > 0) {
          Zlog::log()->info(QStringLiteral("[AABG] purgeExpiredMessages() %1 timestamp outlier(s) "
                                           "detected and deleted in channel %2")
                                .arg(result.outliers)
                                .arg(channelDbid));
        }
        if (result.failed > 0) {
          Zlog::log()->warning(
              QStringLiteral("[AABG] purgeExpiredMessages() WARNING: %1 messages "
                             "could not be decrypted in channel %2. These messages "
                             "were skipped by the purge.")
                  .arg(result.failed)
                  .arg(channelDbid));
        }
        co_return result.deleted;
      });
}

// Channels are purged one after another, each awaited before the next. Since purgeExpiredMessages
// handles its own errors, a failing channel does not stop the walk.
QCoro::Task<> AppActionsBG::purgeAllExpiredMessages() {
  co_await tryLogged(
      {QStringLiteral("[AABG] purgeAllExpiredMessages() error: ")}, [&]() -> QCoro::Task<> {
        // A copy: channels added or removed while a purge waits do not disturb the walk; one
        // removed meanwhile answers "not found" and is skipped.
        const QList<std::shared_ptr<ChannelState>> channels = connState->channels;
        qint64 total = 0;
        for (const std::shared_ptr<ChannelState>& channel : channels) {
          if (!channel || !channel->channelData) continue;
          const std::optional<qint64> days = channel->channelData->msgLifecycleDays;
          if (!days || *days < 1) continue;
          const qint64 deleted = co_await purgeExpiredMessages(channel->channelData->dbid);
          // Leaves out the -1 of a failed or missing channel: answers of 5, -1 and 3 add up to 8,
          // not 7.
          if (deleted > 0) total += deleted;
        }
        if (total > 0) {
          Zlog::log()->info(
              QStringLiteral("[AABG] purgeAllExpiredMessages() total purged: %1 messages")
                  .arg(total));
        }
      });
}

}  // namespace tzm
