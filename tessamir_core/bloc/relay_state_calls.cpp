// RelayState: messages, attachments and the channel calls on a live relay.
#include <QStringBuilder>
#include <algorithm>
#include <limits>
#include <utility>

#include "tessamir_core/asyncz/ready_task.h"
#include "tessamir_core/bloc/relay_state.h"
#include "tessamir_core/relay/grpc_status_error.h"
#include "tessamir_core/relay/relay_transfer_id.h"
#include "tessamir_core/utilz/log_digits.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// "name (dbid: 3)" of a channel as a log line may show it.
QString channelText(const std::shared_ptr<ChannelState>& channel) {
  // Both the pointer and its record are checked, so a missing channel gives "null" in the log line
  // instead of being dereferenced while the line is built.
  if (!channel || !channel->channelData) return QStringLiteral("null");
  return peerTextForLog(channel->channelData->name) + QStringLiteral("  ") +
         QString::number(channel->channelData->dbid);
}

// The message fields are unsigned 32-bit. A plain cast would wrap, so the range is cut off first:
// -1 becomes 0 rather than 4294967295, and anything above 4294967295 becomes that limit.
std::uint32_t clampUint32(qint64 value) {
  return static_cast<std::uint32_t>(
      std::clamp<qint64>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

// Gives -1 for a channel without a relay id. The attachment and update calls test for a negative
// value, so an id of 0 counts as present.
qint64 RelayState::_relayChanIdOf(qint64 channelDbid) const {
  return relayChanIdByChanDbid.value(channelDbid, -1);
}

// ---- messages

// A plain function: its caller holds this relay state until the send has finished.
QCoro::Task<std::optional<QString>> RelayState::sendMsgRPC(RelayMsgData msg) {
  Zlog::log()->info(QLatin1StringView("[RLY] sendMsg:  relayUserID: ") %
                    Digits(relayUserID).view() % QLatin1StringView("  relay: ") %
                    relayData->toStringShort());
  // Before a registration, or for a channel the relay has no id for, the ids are negative and
  // the message refuses them: the send fails here, as a text like every other failure.
  try {
    msg.setRelayUserId(relayUserID);
    msg.setRelayChanId(_relayChanIdOf(msg.channelDbid));
  } catch (const RelayMsgDataError& e) {
    // There is no co_return in this function, so the text is wrapped in a finished task that the
    // caller awaits like the one returned below.
    return readyTask<std::optional<QString>>(QString::fromUtf8(e.what()));
  }
  return rpc().sendMessage(std::move(msg));
}

// ---- attachments

QCoro::Task<QList<QByteArray>> RelayState::getAttachmentRPC(
    QString transferId, AttachmentTransferCancelToken cancelToken, ProgressCallback onProgress,
    AttachmentDownloadBounds bounds, ChunkSink onChunk) {
  Zlog::log()->info(QStringLiteral("[RLY] getAttachment: transferId=") +
                    relayTransferId(transferId) + QStringLiteral(" relay=") +
                    relayData->toStringShort());
  std::shared_ptr<AttachmentDownload> download = rpc().getAttachment(transferId, bounds);
  // A cancel while no chunk comes ends the call at once rather than at the idle limit.
  cancelToken.onCancel([weak = std::weak_ptr<AttachmentDownload>(download)] {
    // The token may outlive the download, so it holds it weakly: a late cancel finds nothing to
    // lock and does nothing.
    if (const auto d = weak.lock()) d->cancel();
  });
  QList<QByteArray> chunks;
  // Counted apart from the list, which stays empty when a sink takes the data, so the closing log
  // line is right in both cases.
  qsizetype count = 0;
  try {
    qint64 total = 0;
    while (std::optional<ReceivedAttachmentChunk> chunk = co_await download->next()) {
      // A token set while this chunk was on its way drops the chunk: it reaches neither the sink
      // nor the progress callback.
      if (cancelToken.isCancelled()) {
        throw GrpcStatusError(grpc::StatusCode::CANCELLED, "Attachment download cancelled");
      }
      if (onChunk) {
        onChunk(chunk->chunkData());
      } else {
        chunks.append(chunk->joinedChunkData());
      }
      ++count;
      // The callback gets running totals, not chunk sizes: chunks of 1000, 2000 and 500 bytes
      // report 1000, 3000 and 3500.
      total += chunk->chunkDataSize();
      if (onProgress) onProgress(total);
    }
  } catch (...) {
    // Reached by a failing stream and also by a throw from the sink or the progress callback. In
    // the latter case the call is still open, and nobody would read the rest of it.
    download->cancel();
    // Once the token is set, the caller gets the same CANCELLED error wherever the cancel was
    // noticed, even if the ended call or the sink threw something else.
    if (cancelToken.isCancelled()) {
      throw GrpcStatusError(grpc::StatusCode::CANCELLED, "Attachment download cancelled");
    }
    throw;
  }
  Zlog::log()->info(QStringLiteral("[RLY] getAttachment complete: ") + QString::number(count) +
                    QStringLiteral(" chunks received"));
  co_return chunks;
}

QCoro::Task<std::optional<QString>> RelayState::sendAttachmentRPC(AttachmentUploadData upload) {
  Zlog::log()->info(QStringLiteral("[RLY] sendAttachment: transferId=") +
                    relayTransferId(upload.transferId) + QStringLiteral(" relayUserID=") +
                    QString::number(relayUserID) + QStringLiteral(" relay=") +
                    relayData->toStringShort());
  const qint64 relayChanId = _relayChanIdOf(upload.channelDbid);
  // Refused before a call is made: clampUint32 would otherwise turn the -1 into channel 0 in the
  // first chunk.
  if (relayChanId < 0) co_return QStringLiteral("Channel not registered on relay");

  // Pulled by the client one chunk at a time, each after the previous one went out.
  const qint64 totalBytes = upload.totalBytes;
  // Copied out, like the total above, because the lambda's capture moves `upload` away while the
  // call at the end still needs both values.
  const auto notAfter = upload.notAfter;
  AttachmentChunkSource source =
      [upload = std::move(upload), relayChanId, userId = relayUserID, next = qsizetype(0),
       sent = qint64(0)]() mutable -> std::optional<messaging::AttachmentChunk> {
    // Runs once per pull. `next` and `sent` live in the mutable closure and carry the position
    // from pull to pull: with three chunks the fourth pull finds next = 3 and returns the end
    // mark.
    const qsizetype count = upload.chunks.size();
    if (next >= count) return std::nullopt;
    // Tested after the end mark, so a cancel that comes once the last chunk was handed out no
    // longer throws here.
    if (upload.cancelToken.isCancelled()) {
      throw GrpcStatusError(grpc::StatusCode::CANCELLED, "Attachment upload cancelled");
    }
    const QByteArray data = upload.chunks.read(next);
    messaging::AttachmentChunk chunk;
    chunk.set_transferid(upload.transferId.toStdString());
    chunk.set_sequencenumber(clampUint32(next));
    chunk.set_totalchunks(clampUint32(count));
    chunk.set_chunkdata(data.constData(), static_cast<std::size_t>(data.size()));
    // Only chunk 0 carries the sender, the channel, the metadata, the thumbnails and the total
    // size. The later ones refer to it by transfer id and add just their number, the count and
    // their data.
    if (next == 0) {
      chunk.set_fromrlyuserid(clampUint32(userId));
      chunk.set_torlychanid(clampUint32(relayChanId));
      chunk.set_metadatajson(upload.metadataJson.toStdString());
      chunk.set_thumbnaildata(upload.thumbnailData.constData(),
                              static_cast<std::size_t>(upload.thumbnailData.size()));
      chunk.set_totalbytes(clampUint32(upload.totalBytes));
    }
    sent += data.size();
    ++next;
    // Reported as the chunk is handed to the client, before it has gone out: the final total does
    // not mean that the relay has accepted the transfer.
    if (upload.onProgress) upload.onProgress(sent);
    return chunk;
  };
  co_return co_await rpc().sendAttachment(std::move(source), totalBytes, notAfter);
}

QCoro::Task<std::optional<QString>> RelayState::cancelAttachmentRPC(QString transferId) {
  Zlog::log()->info(QStringLiteral("[RLY] cancelAttachment: transferId=") +
                    relayTransferId(transferId) + QStringLiteral(" relay=") +
                    relayData->toStringShort());
  co_return co_await rpc().cancelAttachment(std::move(transferId));
}

// ---- channels on a live relay

QCoro::Task<std::optional<QString>> RelayState::registerMoreChannelsLive(
    QList<ChannelData> channels) {
  // front() below needs at least one channel; an empty list is a success with nothing to do.
  if (channels.isEmpty()) co_return std::nullopt;
  const ChannelData& first = channels.front();
  Zlog::log()->info(QStringLiteral("[RLY] registerMoreChannelsLive:  ") +
                    peerTextForLog(first.name) + QStringLiteral("  ") +
                    QString::number(first.dbid));
  // The first channel stands for the list: once it has a relay id, no call is made. While not
  // connected the result is also empty, which means no error, not that the relay knows the
  // channels.
  if (status != RelayConnectionStatus::connected || relayChanIdByChanDbid.contains(first.dbid)) {
    co_return std::nullopt;
  }
  const RegisterMoreChannelsOutcome outcome = co_await rpc().registerMoreChannels(channels);
  if (outcome.error) co_return outcome.error;
  // Ids answer the channels by position. The shorter list bounds the loop, so two ids for three
  // channels map the first two and neither list is read past its end.
  const qsizetype known = std::min(channels.size(), outcome.channelIds.size());
  for (qsizetype i = 0; i < known; ++i) {
    if (outcome.channelIds[i] > 0) _map(channels[i].dbid, outcome.channelIds[i]);
  }
  co_return std::nullopt;
}

QCoro::Task<> RelayState::registerUnmappedChannels() {
  // The records are copied before the await: channelsByUuid may change while the call runs, and
  // the ids in the answer must be matched to exactly the list that was sent.
  QList<ChannelData> unmapped;
  for (const auto& [uuid, channel] : channelsByUuid) {
    if (channel && channel->channelData &&
        !relayChanIdByChanDbid.contains(channel->channelData->dbid)) {
      unmapped.append(*channel->channelData);
    }
  }
  // Without a connection the channels simply stay unmapped; the next run collects them again,
  // since the list is built from the maps each time.
  if (unmapped.isEmpty() || status != RelayConnectionStatus::connected) co_return;
  const RegisterMoreChannelsOutcome outcome = co_await rpc().registerMoreChannels(unmapped);
  // The task has no result to carry the error, so it is logged. The channels keep no id and are
  // picked up by the next run.
  if (outcome.error) {
    Zlog::log()->error(QStringLiteral("[RLY] registerUnmappedChannels() relay ") +
                       peerTextForLog(relayData->name) + QStringLiteral("  error: ") +
                       peerTextForLog(*outcome.error, 200));
    co_return;
  }
  const qsizetype known = std::min(unmapped.size(), outcome.channelIds.size());
  for (qsizetype i = 0; i < known; ++i) {
    // A negative id leaves only this channel unmapped; the positions after it still match.
    if (outcome.channelIds[i] < 0) continue;
    _map(unmapped[i].dbid, outcome.channelIds[i]);
    // The uuid can be listed already, because dropping a channel's mapping leaves registeredUuids
    // alone.
    if (!registeredUuids.contains(unmapped[i].uuid)) registeredUuids.append(unmapped[i].uuid);
  }
}

QCoro::Task<std::optional<QString>> RelayState::addChannelToRelayServerLive(
    std::shared_ptr<ChannelState> channel) {
  Zlog::log()->info(QStringLiteral("[RLY] addChannelToRelayServerLive:  ") + channelText(channel));
  if (status != RelayConnectionStatus::connected) co_return std::nullopt;
  // Copied before the await, so the mapping below uses the dbid and uuid that were sent even if
  // the channel's record changes meanwhile.
  const ChannelData record = *channel->channelData;
  const RegisterMoreChannelsOutcome outcome = co_await rpc().registerMoreChannels({record});
  if (!outcome.channelIds.isEmpty() && outcome.channelIds.front() >= 0) {
    _map(record.dbid, outcome.channelIds.front());
    registeredUuids.append(record.uuid);
  }
  co_return outcome.error;
}

QCoro::Task<std::optional<QString>> RelayState::removeChannelFromRelayServerLive(
    std::shared_ptr<ChannelState> channel) {
  Zlog::log()->info(QStringLiteral("[RLY] removeChannelFromRelayServerLive:  ") +
                    channelText(channel));
  const qint64 dbid = channel->channelData->dbid;
  std::optional<QString> error = co_await rpc().removeChannel(channel->channelData->uuid);
  // The ids go only after the relay has agreed. After a refusal it may still deliver messages for
  // the channel, and those need the mapping to find it.
  if (!error) _removeChannelRoutingMappings(dbid);
  co_return error;
}

QCoro::Task<std::optional<QString>> RelayState::updateChannelOnRelay(
    std::shared_ptr<ChannelState> channel) {
  Zlog::log()->info(QStringLiteral("[RLY] updateChannelOnRelay:  ") + channelText(channel));
  const qint64 dbid = channel->channelData->dbid;
  const qint64 relayChanId = _relayChanIdOf(dbid);
  // An update is addressed by the relay's own id, so unlike adding a channel, a missing id is an
  // error here and no call is made.
  if (relayChanId < 0) {
    Zlog::log()->error(
        QStringLiteral("[RLY] updateChannelOnRelay:  No relay channel ID for channel dbid: ") +
        QString::number(dbid));
    co_return QStringLiteral("No relay channel ID");
  }
  co_return co_await rpc().updateChannel(relayChanId, *channel->channelData);
}

// The two maps mirror each other, so an id has to leave both. The forward entry names the reverse
// one directly; the scan is only for a channel without a forward entry.
void RelayState::_removeChannelRoutingMappings(qint64 channelDbid) {
  const auto it = relayChanIdByChanDbid.constFind(channelDbid);
  if (it != relayChanIdByChanDbid.constEnd()) {
    // Must come before the erase, which ends the validity of `it`.
    chanDbidByRelayChanId.remove(*it);
    relayChanIdByChanDbid.erase(it);
    return;
  }
  // Searches by value and goes through the whole map, as more than one relay id could lead to the
  // same dbid. erase() returns the following entry, so the loop head has no step of its own.
  for (auto entry = chanDbidByRelayChanId.begin(); entry != chanDbidByRelayChanId.end();) {
    entry = entry.value() == channelDbid ? chanDbidByRelayChanId.erase(entry) : std::next(entry);
  }
}

}  // namespace tzm
