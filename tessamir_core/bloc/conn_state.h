// The background worker's registry of everything that connects: one RelayState per relay, one
// RelayPoolState per pool and one ChannelState per channel, built once from the main store. It
// handles a relay's coming online, going offline and failing (the pools' flags, the pipeline's
// sync guard, the stored outgoing cache, the reconnect scheduler, the stored lastConnected, the
// push to the UI), and it is the pipeline's only way out to the relays.
//
// Owns every relay, pool and channel state; the records they hold are the store's live records.
// Runs on the worker's event loop; handlers of different relays interleave at their store waits.
#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <memory>

#include "tessamir_core/bloc/channel_state.h"
#include "tessamir_core/bloc/network_send_abstract.h"
#include "tessamir_core/bloc/proc_conn_abstract.h"
#include "tessamir_core/bloc/proc_conn_state_abstract.h"
#include "tessamir_core/bloc/relay_pool_state.h"
#include "tessamir_core/bloc/relay_state.h"
#include "tessamir_core/bloc/ui_send_abstract.h"
#include "tessamir_core/stores/my_stowbin.h"

namespace tzm {

class ConnState final : public ProcConnStateAbstract,
                        public NetworkSendAbstract,
                        public std::enable_shared_from_this<ConnState> {
 public:
  // Built from the store's cached records (after its first load step); a pool's stale priority
  // list is repaired and stored once. `timings` are the relay clients'.
  static QCoro::Task<std::shared_ptr<ConnState>> initFromStorage(std::shared_ptr<MyStowbin> store,
                                                                 GrpcServiceTimings timings = {});

  // Wires the scheduler, the pipeline and the push side (each outlives the registry, the push
  // side as a plain pointer) and starts connecting every pool without waiting.
  void init2(std::shared_ptr<ProcConnAbstract> procConn, std::shared_ptr<ProcMsgAbstract> procMsg,
             UISendAbstract* uiSend);
  QCoro::Task<> connectAllRelayPools();

  void addRelay(const std::shared_ptr<RelayState>& relay);
  void addRelayPool(const std::shared_ptr<RelayPoolState>& pool);
  void addChannel(const std::shared_ptr<ChannelState>& channel);

  QCoro::Task<> procRelayOnline(std::shared_ptr<RelayState> relay) override;
  QCoro::Task<> procRelayOffline(std::shared_ptr<RelayState> relay, bool reconnect) override;
  void procRelayError(std::shared_ptr<RelayState> relay) override;
  void requestFcmTokenRefresh(qint64 relayDbid) override;

  QCoro::Task<bool> sendOut(RelayMsgData msg) override;
  QSet<qint64> getRouteRelayDbidsForChannel(qint64 channelDbid) override;
  // The chunks of a transfer through the channel's pool, within `bounds` (the caller passes
  // AttachmentDownloadBounds::forAnnounced of what the attachment message announced); with a
  // sink, the chunks go to it as they arrive and the list stays empty.
  // Throws RelayPoolError ("Channel not found for dbid: 3", "Relay pool not connected") or what
  // the pool and the relay throw.
  QCoro::Task<QList<QByteArray>> getAttachmentChunks(qint64 channelDbid, QString transferId,
                                                     AttachmentTransferCancelToken cancelToken,
                                                     RelayState::ProgressCallback onProgress,
                                                     qint64 preferredRelayDbid,
                                                     AttachmentDownloadBounds bounds,
                                                     RelayState::ChunkSink onChunk = {});
  // Starts every relay's disconnect, pool by pool, without waiting.
  QCoro::Task<> closeAllRelays();

  // The store's outgoing queue is loaded (its second load step): hand-overs wait for it.
  void msgOutQueueLoaded();
  // A relay finished delivering its backlog: cached messages the pipeline deferred while it
  // synced are handed over again, so none waits for the next time the relay comes online. The
  // pipeline's "sync done" (UISendAbstract::sendUIRelaySyncDone) is where the worker calls it.
  QCoro::Task<> procRelaySyncDone(qint64 relayDbid);

  // "ConnState{ relays: 2, channels: 3 }"
  [[nodiscard]] QString toString() const;

  QList<std::shared_ptr<RelayState>> relays;
  QList<std::shared_ptr<RelayPoolState>> relayPools;
  QList<std::shared_ptr<ChannelState>> channels;
  QHash<qint64, std::shared_ptr<RelayState>> relayStateMap;
  QHash<qint64, std::shared_ptr<RelayPoolState>> relayPoolStateMap;
  QHash<qint64, std::shared_ptr<ChannelState>> channelStateMap;

 private:
  explicit ConnState(std::shared_ptr<MyStowbin> store) : _myStowbin(std::move(store)) {}

  void _procRelayConn(const RelayState& relay);
  // Sets the relay's lastConnected to now and stores it.
  QCoro::Task<> _stampLastConnected(RelayState& relay);
  QCoro::Task<> _relayOnlineSendMsgOutCache(qint64 relayDbid);

  const std::shared_ptr<MyStowbin> _myStowbin;
  std::shared_ptr<ProcMsgAbstract> _procMsg;
  std::shared_ptr<ProcConnAbstract> _procConn;
  UISendAbstract* _uiSend = nullptr;
  // The stream (connection epoch) whose sync guard was raised, by relay: a second online
  // handling of the same stream must not start its sync again.
  QHash<qint64, qint64> _syncGuardEpoch;
  OneShot<bool> _msgOutLoaded;
};

}  // namespace tzm
