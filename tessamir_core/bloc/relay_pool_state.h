// One relay pool at run time in the background worker: its relays sorted by the pool's priority
// list, the channels that use it, whether it is connected, the relay chosen for a message and for
// an attachment, and the changes to its channels while the worker runs.
//
// Relay states and channel states are shared with the registry, which owns them; a relay listed
// by several pools is the same relay state in each. Relays are called one after another, each
// call awaited before the next, always over a copy of the list taken before the first await.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "tessamir_core/asyncz/insertion_ordered_map.h"
#include "tessamir_core/bloc/channel_state.h"
#include "tessamir_core/bloc/relay_state.h"
#include "tessamir_core/share/relay_state_base.h"

namespace tzm {

// A pool could not serve a download: "Relay pool not connected", "No connected relays found".
class RelayPoolError : public std::runtime_error {
 public:
  explicit RelayPoolError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

class RelayPoolState : public RelayPoolStateBase {
 public:
  // A uniform index below `bound` (the random mode's choice among connected relays).
  using RandomIndex = std::function<qint64(qint64 bound)>;

  explicit RelayPoolState(std::shared_ptr<RelayPoolData> relayPoolData);

  // Once only: the given channels of this pool, and the given relays listed by it (each given
  // those channels), sorted by priority. Throws TzmWtfException the second time.
  bool initState(const QList<std::shared_ptr<RelayState>>& allRelays,
                               const QList<std::shared_ptr<ChannelState>>& allChannels);
  // Starts every relay's connection without waiting for it; gives isConnected as it is now
  // (the outcomes arrive through the registry). Throws TzmWtfException before initState.
  QCoro::Task<bool> connect(std::shared_ptr<ProcMsgAbstract> procMsg,
                            ProcConnStateAbstract* connState);
  void updateRelayPoolStatus();
  [[nodiscard]] int connectedRelayCount() const;
  // The values of `relays`, in its order.
  [[nodiscard]] QList<std::shared_ptr<RelayState>> relayStates() const;
  [[nodiscard]] const QList<std::shared_ptr<RelayState>>& sortedRelaysByPriority() const {
    return _sortedRelaysByPriority;
  }

  // ---- the relay for a message and for an attachment
  QCoro::Task<std::optional<QString>> sendMsgRelay(RelayMsgData msg);
  // The dbid of the relay the next message would go to; empty when none would take it.
  [[nodiscard]] QSet<qint64> currentSendRouteRelayDbids() const;
  // The mode's choice among the connected relays but the `excluded` dbids (relays known to be
  // going down that the status does not show yet); none while the pool is not connected.
  [[nodiscard]] std::shared_ptr<RelayState> selectRelayForAttachment(
      const QSet<qint64>& excluded = {}) const;
  // The chunks of a transfer through the preferred relay when it is connected, else through the
  // mode's choice; within `bounds`. Throws RelayPoolError, or what the relay's
  // download throws.
  QCoro::Task<QList<QByteArray>> getAttachmentRelay(QString transferId,
                                                    AttachmentTransferCancelToken cancelToken,
                                                    RelayState::ProgressCallback onProgress,
                                                    qint64 preferredRelayDbid,
                                                    AttachmentDownloadBounds bounds,
                                                    RelayState::ChunkSink onChunk = {});

  // ---- live changes
  void addRelayAndInit(const std::shared_ptr<RelayState>& relay);
  void addRelayLive(const std::shared_ptr<RelayState>& relay);
  // The pool's record lists other relays now: the relays of `allRelays` it lists join and
  // connect, those it no longer lists leave the pool (their connection stays theirs).
  void syncRelaysLive(const QList<std::shared_ptr<RelayState>>& allRelays);
  void addImportChannelLive(const std::shared_ptr<ChannelState>& channel);
  // The result of the last relay called; none without relays.
  QCoro::Task<std::optional<QString>> addNewChannelLive(std::shared_ptr<ChannelState> channel);
  QCoro::Task<> ensureChannelsRegistered(QList<ChannelData> channels);
  // True when no relay failed.
  QCoro::Task<bool> updateChannelLive(std::shared_ptr<ChannelState> channel);
  void removeLocalChannelLive(const std::shared_ptr<ChannelState>& channel);
  QCoro::Task<> removeAdminChannelLive(std::shared_ptr<ChannelState> channel);

  // Starts every relay's disconnect without waiting; the pool is offline at once.
  void closeAsync();

  // "RelayPoolState{ isConnected: false, relayPoolData: |...|, relays: 2 }"
  [[nodiscard]] QString toString() const;

  bool isConnected = false;
  std::shared_ptr<ProcMsgAbstract> procMsg;
  ProcConnStateAbstract* connState = nullptr;
  QList<std::shared_ptr<ChannelState>> channelStates;
  IntOrderedMap<std::shared_ptr<RelayState>> relays;
  // Defaults to workerRandomIndex; tests give their own.
  RandomIndex randomIndex;

  // The worker's action object's generator, which the worker installs at its start (the pools lie
  // below it); until then it throws std::logic_error.
  static RandomIndex workerRandomIndex;

 private:
  void _rebuildSortedRelaysByPriority();
  void _connectAll();
  void _connect(const std::shared_ptr<RelayState>& relay);
  // Relays that found no channel to register at their last attempt, or never tried: nothing
  // retries them, so a channel arriving connects them.
  void _connectRelaysLackingChannels();
  QCoro::Task<> _connectBG(std::shared_ptr<RelayState> relay);
  QCoro::Task<> _procConnectResult(RelayConnectResult result, std::shared_ptr<RelayState> relay);
  QCoro::Task<std::optional<QString>> _sendMsgSingle(RelayMsgData msg);
  // Serves every pool mode despite its name: the first connected relay by priority.
  QCoro::Task<std::optional<QString>> _sendMsgMulti(RelayMsgData msg);
  std::shared_ptr<RelayState> _firstConnectedByPriority(const QSet<qint64>& excluded = {}) const;
  std::shared_ptr<RelayState> _selectRandomConnected(const QSet<qint64>& excluded = {}) const;
  std::shared_ptr<RelayState> _selectFromPriorityList(const QSet<qint64>& excluded = {}) const;
  std::shared_ptr<RelayState> _selectFirstConnected(const QSet<qint64>& excluded = {}) const;
  void _giveChannels(const std::shared_ptr<RelayState>& relay) const;

  bool _initDone = false;
  QList<std::shared_ptr<RelayState>> _sortedRelaysByPriority;
};

}  // namespace tzm
