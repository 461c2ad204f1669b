// One relay at run time in the background worker: owns the relay's client, knows which channels
// the relay carries and under which relay-side ids, runs one connection attempt at a time, turns
// the client's outcomes into a RelayConnectionStatus and feeds what the relay's stream delivers
// into the message pipeline.
//
// A relay state that only describes a relay (a share package's de-duplication, the main store's
// import) opens nothing: the client is made on first use (connect, test or a call). Own a
// connecting relay state through create(): its last release waits until the client has settled
// before destroying it.
//
// Transfer ids hold the channel uuid: log lines show the id the relay knows them by instead.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "tessamir_core/asyncz/insertion_ordered_map.h"
#include "tessamir_core/asyncz/one_shot.h"
#include "tessamir_core/bloc/attachment_transfer_models.h"
#include "tessamir_core/bloc/channel_state.h"
#include "tessamir_core/iso_records/relay_connection_status.h"
#include "tessamir_core/relay/grpc_service.h"
#include "tessamir_core/share/relay_state_base.h"

namespace tzm {

class ProcMsgAbstract;
class ProcConnStateAbstract;

// What one connection attempt tells its caller: `error` not to retry, `disconnected` to retry
// later.
enum class RelayConnectResult { connected, disconnected, error };

template <>
struct EnumTraits<RelayConnectResult> {
  static constexpr const char* name = "RelayConnectResult";
  static constexpr const char* names[] = {"connected", "disconnected", "error"};
};

// "RelayConnectResult.connected"
QString toString(RelayConnectResult result);

class RelayState : public RelayStateBase, public std::enable_shared_from_this<RelayState> {
 public:
  // Progress of a download: the bytes received so far.
  using ProgressCallback = std::function<void(qint64)>;
  // Takes each chunk's data as it arrives, in order, instead of the download keeping it: one
  // call per chunk, its data in pieces as received (never joined into one buffer); the views are
  // valid for the call only. What it throws ends the download.
  using ChunkSink = std::function<void(std::span<const QByteArrayView>)>;

  explicit RelayState(std::shared_ptr<RelayData> relayData, GrpcServiceTimings timings = {});
  ~RelayState() override;
  RelayState(const RelayState&) = delete;
  RelayState& operator=(const RelayState&) = delete;

  // A relay state whose last release closes its client and destroys both once the client has
  // settled (a client must never be destroyed with calls open).
  static std::shared_ptr<RelayState> create(std::shared_ptr<RelayData> relayData,
                                            GrpcServiceTimings timings = {});

  // ---- connection
  // Remembers the pipeline and the registry, then joins the attempt in flight or starts one.
  QCoro::Task<RelayConnectResult> connect(std::shared_ptr<ProcMsgAbstract> procMsg,
                                          ProcConnStateAbstract* connState);
  // One attempt. The reconnect scheduler calls it directly. Once connected (now or before), the
  // channels given meanwhile are registered too.
  QCoro::Task<RelayConnectResult> reconnect();
  QCoro::Task<> disconnect();
  // A keep-alive call only: no registration, no stream; `status` is left alone.
  QCoro::Task<RelayConnectionStatus> testConnection();

  // ---- relay calls; none on success, else an error text
  QCoro::Task<std::optional<QString>> sendMsgRPC(RelayMsgData msg);
  // The chunks of a transfer, within `bounds` and the client's idle limit; with a sink, each
  // goes to it and none is kept (the list stays empty).
  // Throws GrpcStatusError: CANCELLED "Attachment download cancelled" once the token is set
  // (also while waiting for a chunk), or the stream's failure.
  QCoro::Task<QList<QByteArray>> getAttachmentRPC(QString transferId,
                                                  AttachmentTransferCancelToken cancelToken,
                                                  ProgressCallback onProgress,
                                                  AttachmentDownloadBounds bounds,
                                                  ChunkSink onChunk = {});
  QCoro::Task<std::optional<QString>> sendAttachmentRPC(AttachmentUploadData upload);
  QCoro::Task<std::optional<QString>> cancelAttachmentRPC(QString transferId);
  QCoro::Task<std::optional<QString>> registerMoreChannelsLive(QList<ChannelData> channels);
  QCoro::Task<std::optional<QString>> addChannelToRelayServerLive(
      std::shared_ptr<ChannelState> channel);
  QCoro::Task<std::optional<QString>> removeChannelFromRelayServerLive(
      std::shared_ptr<ChannelState> channel);
  QCoro::Task<std::optional<QString>> updateChannelOnRelay(std::shared_ptr<ChannelState> channel);
  // Forgets the relay's id of a channel, both ways.
  void _removeChannelRoutingMappings(qint64 channelDbid);
  // While connected: registers the channels this relay was given that have no relay id yet (given
  // while a registration was under way, or by a second pool of a relay already online).
  QCoro::Task<> registerUnmappedChannels();

  // ---- reading
  [[nodiscard]] qint64 dbid() const { return relayData->dbid; }
  [[nodiscard]] QString name() const { return relayData->name; }
  // The values of channelsByUuid, in its order.
  [[nodiscard]] QList<std::shared_ptr<ChannelState>> channelStates() const;
  // The first channel of the last registration; empty when there is none.
  [[nodiscard]] QString authChannelUuid() const;
  // Empty while connected; else this state's own error text, or the client's.
  [[nodiscard]] QString lastError() const;
  // Counts the message streams opened: a stream and what is tied to it (its loss, a sync) are
  // known by the epoch it was opened in.
  [[nodiscard]] qint64 connectionEpoch() const { return _connectionEpoch; }
  // The client has been made (a relay state that only describes a relay has none).
  [[nodiscard]] bool hasRpc() const { return _rpc != nullptr; }
  // The client, made on first use.
  GrpcService& rpc();
  // "RelayState{ relayUserID: 4, 2, name, |...|, channels: 3}"
  [[nodiscard]] QString toString() const;

  // Given a status, the result an attempt gives for it.
  static RelayConnectResult _convertStatusToConnectResult(RelayConnectionStatus status);
  // The status a registration without a response leaves.
  static RelayConnectionStatus _processGrpsState(GrpcState state);

  qint64 relayUserID = -1;
  QHash<qint64, qint64> relayChanIdByChanDbid;
  QHash<qint64, qint64> chanDbidByRelayChanId;
  qint64 connectAttempts = 0;
  qint64 connectTick = 0;
  // The relay's stream keeps ending at the same point of its replay: the reconnect scheduler
  // retries it at its slowest pace only, until a replay gets past that point or the person
  // disconnects the relay.
  bool replayFaulted = false;
  std::shared_ptr<ProcMsgAbstract> procMsg;
  ProcConnStateAbstract* connState = nullptr;  // the registry, which owns this relay state
  RelayConnectionStatus status = RelayConnectionStatus::disconnected;
  std::optional<OneShot<RelayConnectResult>> connectFuture;
  std::optional<QDateTime> connectedAt;
  // Filled by the pools and the share-package import, never by the relay state itself.
  InsertionOrderedMap<QString, std::shared_ptr<ChannelState>> channelsByUuid;
  QHash<qint64, std::shared_ptr<ChannelState>> channelsByDbid;
  QStringList registeredUuids;

 private:
  class RpcOwner;

  [[nodiscard]] bool _connectChecks();
  void _processResponse(const messaging::RegisterResponse& response);
  void _openStream();
  OneShot<bool> _streamMsgCallback(const messaging::Message& message);
  void _totalMsgCallback(qint64 count);
  void _streamCloseCallback(qint64 epoch);
  // Where the lost stream's replay stood, against the losses before it.
  void _noteReplayEnd();
  qint64 _relayChanIdOf(qint64 channelDbid) const;
  void _map(qint64 channelDbid, qint64 relayChanId);

  const GrpcServiceTimings _timings;
  std::unique_ptr<RpcOwner> _rpcOwner;
  std::unique_ptr<GrpcService> _rpc;
  QString _lastError;
  quint64 _connectGeneration = 0;  // attempts started by connect
  qint64 _connectionEpoch = 0;
  qint64 _lossReportedEpoch = 0;  // the stream whose loss was passed on
  std::optional<ReplayPosition> _replayFailureAt;
  int _replayFailureRepeats = 0;
};

}  // namespace tzm
