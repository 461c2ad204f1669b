// The person's messages into the pipeline, and which channels are on screen: the viewing state
// decides whether sendUI forwards an incoming message or only raises the channel's unread count.
#include <algorithm>
#include <utility>

#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/actions/proc_bg_actions.h"
#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// "{1, 4, 9}": sorted, so the line reads the same for the same set.
QString dbidSetText(const QSet<qint64>& dbids) {
  // QSet promises no iteration order and cannot be sorted in place, hence the copy into a list; an
  // empty set gives "{}".
  QList<qint64> sorted(dbids.begin(), dbids.end());
  std::sort(sorted.begin(), sorted.end());
  QStringList parts;
  for (const qint64 dbid : sorted) parts.append(QString::number(dbid));
  return QStringLiteral("{") + parts.join(QStringLiteral(", ")) + QStringLiteral("}");
}

// The live record of a channel the registry knows; null otherwise.
std::shared_ptr<ChannelData> channelRecord(const ConnState& registry, qint64 channelDbid) {
  // value() hands back a null pointer for an unknown id and adds no entry. An entry without
  // channelData also ends in null, so callers need a single test.
  const std::shared_ptr<ChannelState> state = registry.channelStateMap.value(channelDbid);
  return state ? state->channelData : nullptr;
}

}  // namespace

QCoro::Task<SendMsgAck> AppActionsBG::sendMessageFromUI(SendMsgCmd cmd) {
  OneShot<OutMsgProcessResult> completer;
  // The completer travels inside the OutMsgData, and the coroutine then sleeps until a result is
  // put into it. A path through procMsgOut that left it unfilled would leave the UI's send without
  // an answer.
  procMsg->procMsgOut(
      OutMsgData(cmd.data.channelDbid, cmd.data.msgData(), -1, MsgOptions::none, completer));
  const OutMsgProcessResult result = co_await completer;
  SendMsgAck ack;
  ack.success = result.success;
  ack.localSerial = result.localSerial;
  ack.queued = result.queued;
  co_return ack;
}

QCoro::Task<bool> AppActionsBG::viewChannel(qint64 channelDbid,
                                            std::optional<QDateTime> lastSeenDate) {
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] viewChannel() error:\n")}, false, [&]() -> QCoro::Task<bool> {
        if (channelDbid == -1) {
          activeViewingChannels.clear();
          co_return true;
        }
        // The set changes before the co_await below, so code that runs while the channel is being
        // written already sees the new viewing state.
        activeViewingChannels = QSet<qint64>{channelDbid};
        const std::shared_ptr<ChannelData> channel = channelRecord(*connState, channelDbid);
        if (!channel) {
          Zlog::log()->fatal(QStringLiteral("[AABG] viewChannel() channel not found: ") +
                             QString::number(channelDbid));
          co_return true;
        }
        viewedChannels.insert(channelDbid, true);
        channel->newMsgCount = 0;
        // Without a date from the caller the record keeps the one it has.
        if (lastSeenDate) channel->lastSeenDate = lastSeenDate;
        requireStored(co_await myStowbin->storeChannel(channel), "the channel");
        co_return true;
      });
}

QCoro::Task<bool> AppActionsBG::setActiveViewingChannels(QSet<qint64> channelDbids) {
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] setActiveViewingChannels() error:\n")}, false,
      [&]() -> QCoro::Task<bool> {
        Zlog::log()->info(QStringLiteral("[AABG] setActiveViewingChannels() channelDbids: ") +
                          dbidSetText(channelDbids) + QStringLiteral(" resetCounts: true"));
        // The difference has to be taken before the set is replaced, or it would be empty. With
        // {1, 4} active and {4, 9} asked for, it is {9}: channel 9 gets its count reset and is
        // stored, 4 is left alone, and 1 just drops out of the set.
        const QSet<qint64> newlyActive = channelDbids - activeViewingChannels;
        activeViewingChannels = channelDbids;
        for (const qint64 dbid : newlyActive) {
          const std::shared_ptr<ChannelData> channel = channelRecord(*connState, dbid);
          if (!channel) {
            Zlog::log()->warning(
                QStringLiteral("[AABG] setActiveViewingChannels() channel not found: ") +
                QString::number(dbid));
            // An unknown id is skipped so that the rest are still reset; it does stay in
            // activeViewingChannels.
            continue;
          }
          viewedChannels.insert(dbid, true);
          channel->newMsgCount = 0;
          requireStored(co_await myStowbin->storeChannel(channel), "the channel");
        }
        co_return true;
      });
}

}  // namespace tzm
