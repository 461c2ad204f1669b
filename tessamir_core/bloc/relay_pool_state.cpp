/*
 * Ties a pool's relays to its channels and picks the relay that carries a message or an
 * attachment. initState() must run once before connect(), which keeps the pipeline and the
 * registry and starts the connections in the background; their outcomes go to the registry.
 * Sending and choosing rest on two pieces of state that do not follow a relay's status by
 * themselves: isConnected, recounted by updateRelayPoolStatus(), and the list sorted by priority,
 * rebuilt when relays join or leave. Channel changes reach the relays' own lookup maps and, where
 * a server must know, each relay in turn, with failures logged and the loop carried on.
 */
#include "tessamir_core/bloc/relay_pool_state.h"

#include <QHash>
#include <algorithm>
#include <utility>

#include "tessamir_core/asyncz/guarded_task.h"
#include "tessamir_core/asyncz/ready_task.h"
#include "tessamir_core/bloc/proc_conn_state_abstract.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/exceptionz/tzm_wtf_exception.h"
#include "tessamir_core/relay/relay_transfer_id.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

QString boolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A null relay counts as down, and so does one that is still connecting: only the connected status
// makes a relay eligible.
bool isUp(const std::shared_ptr<RelayState>& relay) {
  return relay && relay->status == RelayConnectionStatus::connected;
}

void logFailure(const QString& head, std::exception_ptr failure) {
  Zlog::log()->error(head + errorText(std::move(failure)));
}

}  // namespace

RelayPoolState::RandomIndex RelayPoolState::workerRandomIndex = [](qint64) -> qint64 {
  throw std::logic_error("AppActionsBG not initialized. Call AppActionsBG.create() first.");
};

// The lambda reads the static workerRandomIndex at each call instead of copying it now, so a pool
// built before the worker installs its generator still uses the installed one.
RelayPoolState::RelayPoolState(std::shared_ptr<RelayPoolData> relayPoolData)
    : RelayPoolStateBase(std::move(relayPoolData)),
      randomIndex([](qint64 bound) { return workerRandomIndex(bound); }) {}

bool RelayPoolState::initState(const QList<std::shared_ptr<RelayState>>& allRelays,
                               const QList<std::shared_ptr<ChannelState>>& allChannels) {
  if (_initDone)
    throw TzmWtfException(QStringLiteral("RelayPoolState.initState() called more than once"));
  // Set before any work, so a second call is refused even if the first one threw halfway.
  _initDone = true;
  Zlog::log()->info(QStringLiteral("[RPS] initState()  relays: ") +
                    QString::number(allRelays.size()) + QStringLiteral("  channels: ") +
                    QString::number(allChannels.size()));
  // Channels are collected before relays because addRelayAndInit() hands each relay the contents
  // of channelStates; in the other order the relays would start with no channels.
  for (const auto& channel : allChannels) {
    if (channel && channel->channelData &&
        channel->channelData->relayPoolDbid == relayPoolData->dbid) {
      channelStates.append(channel);
    }
  }
  // Relays enter the map in the order of allRelays, not of relayDbIdList. That order decides among
  // relays without a listed priority and in _selectFirstConnected().
  for (const auto& relay : allRelays) {
    if (!relay || !relayPoolData->relayDbIdList.contains(relay->dbid())) continue;
    addRelayAndInit(relay);
  }
  _rebuildSortedRelaysByPriority();
  return true;
}

void RelayPoolState::_rebuildSortedRelaysByPriority() {
  if (relayPoolData->reconcileDbIdPriorityList()) {
    // Stored by the registry at start-up, not here.
    Zlog::log()->warning(QStringLiteral("[RPS] _rebuildSortedRelaysByPriority() reconciled stale "
                                        "relay priority list for pool ") +
                         peerTextForLog(relayPoolData->name));
  }
  // Maps a relay's dbid to its place in the priority list. With the list [7, 3] and relays held in
  // the order 3, 5, 7, the places are 7 -> 0 and 3 -> 1, and the sorted result is 7, 3, 5.
  QHash<qint64, qsizetype> position;
  if (relayPoolData->relayModeData && relayPoolData->relayModeData->relayDbIdPriorityList) {
    const QList<qint64>& list = *relayPoolData->relayModeData->relayDbIdPriorityList;
    for (qsizetype i = 0; i < list.size(); ++i) position.insert(list[i], i);
  }
  QList<std::shared_ptr<RelayState>> sorted = relayStates();
  // Stable: unlisted relays, and a pool without a list, keep the map's order.
  std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
    const auto pa = position.constFind(a->dbid());
    const auto pb = position.constFind(b->dbid());
    // An unlisted relay is never less than another, so two unlisted ones compare equal in both
    // directions. The sort needs this consistency, and its stability then keeps their order.
    if (pa == position.constEnd()) return false;
    if (pb == position.constEnd()) return true;
    return *pa < *pb;
  });
  _sortedRelaysByPriority = std::move(sorted);
}

// ---- connecting

QCoro::Task<bool> RelayPoolState::connect(std::shared_ptr<ProcMsgAbstract> pipeline,
                                          ProcConnStateAbstract* registry) {
  if (!_initDone) {
    throw TzmWtfException(QStringLiteral("RelayPoolState.connect() called before initState()"));
  }
  // A connected pool keeps the pipeline and registry it already has; the ones passed in are
  // dropped.
  if (isConnected) co_return true;
  Zlog::log()->info(QStringLiteral("[RPS] connect()  relays: ") + QString::number(relays.size()) +
                    QStringLiteral("  isConnected: ") + boolText(isConnected) +
                    QStringLiteral("  ") + tzm::toString(relayPoolData->relayMode));
  // Both members must be set before _connectAll(), since _connectBG() passes them to each relay.
  procMsg = std::move(pipeline);
  connState = registry;
  _connectAll();
  co_return isConnected;
}

void RelayPoolState::_connectAll() {
  // The loop runs over a copy, so a rebuild of the sorted list while connections are being started
  // cannot invalidate it.
  const QList<std::shared_ptr<RelayState>> sorted = _sortedRelaysByPriority;
  for (const auto& relay : sorted) _connect(relay);
  // Counts only relays that are up at this moment, for example one already connected through
  // another pool. Relays that finish connecting later need another updateRelayPoolStatus().
  updateRelayPoolStatus();
}

void RelayPoolState::_connect(const std::shared_ptr<RelayState>& relay) {
  // Nobody awaits this task, so the handler is where an exception from the attempt ends up; it is
  // logged and the other relays carry on.
  startGuarded(_connectBG(relay), [](std::exception_ptr e) {
    logFailure(QStringLiteral("[RPS] _connect() error: "), e);
  });
}

void RelayPoolState::_connectRelaysLackingChannels() {
  for (const auto& relay : _sortedRelaysByPriority) {
    // Never tried (added to the pool before it had a channel) or refused for want of one; a relay
    // the person disconnected after it was online stays as they left it.
    const bool neverTried = relay->status == RelayConnectionStatus::disconnected &&
                            !relay->connectedAt && !relay->connectFuture;
    if (neverTried || relay->status == RelayConnectionStatus::fatal_error_no_channels) {
      _connect(relay);
    }
  }
}

// The relay is taken by value so that the coroutine shares ownership of it across both awaits,
// even if the pool drops it meanwhile.
QCoro::Task<> RelayPoolState::_connectBG(std::shared_ptr<RelayState> relay) {
  const RelayConnectResult result = co_await relay->connect(procMsg, connState);
  co_await _procConnectResult(result, std::move(relay));
}

QCoro::Task<> RelayPoolState::_procConnectResult(RelayConnectResult result,
                                                 std::shared_ptr<RelayState> relay) {
  // Without a registry the result is only logged. With one, each known result goes to one handler;
  // an unexpected value is logged as fatal and reaches no handler.
  if (connState) {
    switch (result) {
      case RelayConnectResult::connected:
        co_await connState->procRelayOnline(relay);
        break;
      case RelayConnectResult::error:
        connState->procRelayError(relay);
        break;
      case RelayConnectResult::disconnected:
        // True asks for the relay to be queued again, because a failed attempt is not a disconnect
        // the person asked for.
        co_await connState->procRelayOffline(relay, true);
        break;
      default:
        Zlog::log()->fatal(QStringLiteral("[FATAL] Unexpected RelayConnectResult: ") +
                           tzm::toString(result));
    }
  }
  Zlog::log()->info(QStringLiteral("[RPS] RelayConnectResult: ") + tzm::toString(result));
}

void RelayPoolState::updateRelayPoolStatus() {
  // A snapshot: isConnected stays as it is when a relay's status changes, until this runs again.
  // It must therefore be called after a relay comes up or goes down, or messages are refused or
  // routed on an old count.
  isConnected = connectedRelayCount() > 0;
  Zlog::log()->info(QStringLiteral("[RPS] updateRelayPoolStatus()  isConnected: ") +
                    boolText(isConnected));
}

int RelayPoolState::connectedRelayCount() const {
  int count = 0;
  for (const auto& [dbid, relay] : relays) count += isUp(relay) ? 1 : 0;
  return count;
}

QList<std::shared_ptr<RelayState>> RelayPoolState::relayStates() const {
  QList<std::shared_ptr<RelayState>> list;
  for (const auto& [dbid, relay] : relays) list.append(relay);
  return list;
}

// ---- the relay for a message

// Plain functions down to the one coroutine that holds the chosen relay while it sends: a frame
// per layer would cost every message.
QCoro::Task<std::optional<QString>> RelayPoolState::sendMsgRelay(RelayMsgData msg) {
  // The flag is tested before any relay, so a message is refused with this text until a count has
  // found a connected relay, even if one has just come up.
  if (!isConnected) {
    return readyTask<std::optional<QString>>(QStringLiteral("Relay pool not connected"));
  }
  if (relayPoolData->relayMode == RelayMode::multi) return _sendMsgMulti(std::move(msg));
  return _sendMsgSingle(std::move(msg));
}

// Every mode sends one message through one relay, the first connected one by priority; an
// error there is the message's result (no fall-back to the next relay).
QCoro::Task<std::optional<QString>> RelayPoolState::_sendMsgSingle(RelayMsgData msg) {
  return _sendMsgMulti(std::move(msg));
}

QCoro::Task<std::optional<QString>> RelayPoolState::_sendMsgMulti(RelayMsgData msg) {
  const std::shared_ptr<RelayState> relay = _firstConnectedByPriority();
  // Needed although the caller tested isConnected: the flag may still be true after the last relay
  // went down.
  if (!relay) co_return QStringLiteral("No connected relays found");
  co_return co_await relay->sendMsgRPC(std::move(msg));
}

std::shared_ptr<RelayState> RelayPoolState::_firstConnectedByPriority(
    const QSet<qint64>& excluded) const {
  for (const auto& relay : _sortedRelaysByPriority) {
    if (isUp(relay) && !excluded.contains(relay->dbid())) return relay;
  }
  return nullptr;
}

QSet<qint64> RelayPoolState::currentSendRouteRelayDbids() const {
  // Makes the same two checks as the sending path, so the answer names the relay a message sent
  // now would take. A change to the routing must be made in both places.
  if (!isConnected) return {};
  const auto relay = _firstConnectedByPriority();
  return relay ? QSet<qint64>{relay->dbid()} : QSet<qint64>{};
}

// ---- the relay for an attachment

std::shared_ptr<RelayState> RelayPoolState::selectRelayForAttachment(
    const QSet<qint64>& excluded) const {
  if (!isConnected) return nullptr;
  switch (relayPoolData->relayMode) {
    case RelayMode::random:
      return _selectRandomConnected(excluded);
    case RelayMode::multi:
      return _selectFromPriorityList(excluded);
    default:
      // Takes the first connected relay in map order and ignores priority, so an attachment can
      // travel by another relay than a message. With relays 3 and 7 held in that order, both up,
      // and the priority list [7, 3], messages go to 7 and attachments to 3.
      return _selectFirstConnected(excluded);
  }
}

std::shared_ptr<RelayState> RelayPoolState::_selectRandomConnected(
    const QSet<qint64>& excluded) const {
  QList<std::shared_ptr<RelayState>> connected;
  for (const auto& [dbid, relay] : relays) {
    if (isUp(relay) && !excluded.contains(relay->dbid())) connected.append(relay);
  }
  // With no candidate the generator would get a bound of 0 and std::clamp an upper limit of -1,
  // below its lower limit, which is undefined behaviour.
  if (connected.isEmpty()) return nullptr;
  const qint64 index = randomIndex(connected.size());
  // Keeps a generator's out-of-range answer usable: with three candidates an index of 3 becomes 2
  // and -1 becomes 0.
  return connected.value(std::clamp<qint64>(index, 0, connected.size() - 1));
}

std::shared_ptr<RelayState> RelayPoolState::_selectFromPriorityList(
    const QSet<qint64>& excluded) const {
  return _firstConnectedByPriority(excluded);
}

std::shared_ptr<RelayState> RelayPoolState::_selectFirstConnected(
    const QSet<qint64>& excluded) const {
  for (const auto& [dbid, relay] : relays) {
    if (isUp(relay) && !excluded.contains(relay->dbid())) return relay;
  }
  return nullptr;
}

QCoro::Task<QList<QByteArray>> RelayPoolState::getAttachmentRelay(
    QString transferId, AttachmentTransferCancelToken cancelToken,
    RelayState::ProgressCallback onProgress, qint64 preferredRelayDbid,
    AttachmentDownloadBounds bounds, RelayState::ChunkSink onChunk) {
  if (!isConnected) throw RelayPoolError(QStringLiteral("Relay pool not connected"));
  // The id the relay knows the transfer by: the id itself holds the channel uuid.
  const QString shownId = relayTransferId(transferId);
  std::shared_ptr<RelayState> relay;
  // The preferred relay must belong to this pool and be up; a dbid the pool does not hold gives a
  // null pointer and leads to the mode's choice.
  if (const auto* preferred = relays.find(preferredRelayDbid); preferred && isUp(*preferred)) {
    relay = *preferred;
    Zlog::log()->trace(QStringLiteral("[RPS] getAttachmentRelay: transferId=") + shownId +
                       QStringLiteral(" using preferred relay=") +
                       relay->relayData->toStringShort());
  } else {
    Zlog::log()->trace(
        QStringLiteral("[RPS] getAttachmentRelay: preferred relay unavailable dbid=") +
        QString::number(preferredRelayDbid) + QStringLiteral(" transferId=") + shownId);
    relay = selectRelayForAttachment();
    if (!relay) throw RelayPoolError(QStringLiteral("No connected relays found"));
    Zlog::log()->trace(QStringLiteral("[RPS] getAttachmentRelay: transferId=") + shownId +
                       QStringLiteral(" using selected relay=") +
                       relay->relayData->toStringShort());
  }
  // The relay gets the real transfer id; shownId is for the log alone. An exception from the
  // download goes to the caller, with no second relay tried here.
  co_return co_await relay->getAttachmentRPC(std::move(transferId), std::move(cancelToken),
                                             std::move(onProgress), bounds, std::move(onChunk));
}

// ---- live changes

void RelayPoolState::_giveChannels(const std::shared_ptr<RelayState>& relay) const {
  // Adds to the relay's maps without clearing them, because a relay shared by several pools also
  // carries the channels of the others. Each channel is entered under both its uuid and its dbid.
  for (const auto& channel : channelStates) {
    if (!channel || !channel->channelData) continue;
    relay->channelsByUuid.insert(channel->channelData->uuid, channel);
    relay->channelsByDbid.insert(channel->channelData->dbid, channel);
  }
}

// Neither sorts nor connects, which lets initState() and syncRelaysLive() add several relays and
// sort once. Until the sorted list is rebuilt, message routing does not see the new relay.
void RelayPoolState::addRelayAndInit(const std::shared_ptr<RelayState>& relay) {
  relays.insert(relay->dbid(), relay);
  _giveChannels(relay);
}

void RelayPoolState::addRelayLive(const std::shared_ptr<RelayState>& relay) {
  addRelayAndInit(relay);
  _rebuildSortedRelaysByPriority();
  _connect(relay);
  updateRelayPoolStatus();
}

void RelayPoolState::syncRelaysLive(const QList<std::shared_ptr<RelayState>>& allRelays) {
  const QList<qint64>& listed = relayPoolData->relayDbIdList;
  // The dbids are gathered first because removing entries from the map inside the loop over it
  // would disturb the iteration. If the pool holds 1 and 2 and its record now lists 2 and 3, relay
  // 1 leaves, 3 joins and connects, and 2 is left alone.
  QList<qint64> unlisted;
  for (const auto& [dbid, relay] : relays) {
    if (!listed.contains(dbid)) unlisted.append(dbid);
  }
  for (const qint64 dbid : unlisted) relays.remove(dbid);
  QList<std::shared_ptr<RelayState>> joined;
  for (const auto& relay : allRelays) {
    // The last test skips relays already in the pool, and also a second entry for the same dbid in
    // allRelays, since the first one has been inserted by then.
    if (!relay || !listed.contains(relay->dbid()) || relays.contains(relay->dbid())) continue;
    addRelayAndInit(relay);
    joined.append(relay);
  }
  _rebuildSortedRelaysByPriority();
  // Connecting waits until every new relay is in the map and the list is sorted, so that a
  // connection's outcome meets the complete pool.
  for (const auto& relay : joined) _connect(relay);
  // Recounted at once because a relay that left may have been the only connected one.
  updateRelayPoolStatus();
}

void RelayPoolState::addImportChannelLive(const std::shared_ptr<ChannelState>& channel) {
  // Changes the relays' maps only; addNewChannelLive() adds the channel to channelStates and to
  // the pool's record itself.
  for (const auto& [dbid, relay] : relays) {
    relay->channelsByUuid.insert(channel->channelData->uuid, channel);
    relay->channelsByDbid.insert(channel->channelData->dbid, channel);
  }
}

QCoro::Task<std::optional<QString>> RelayPoolState::addNewChannelLive(
    std::shared_ptr<ChannelState> channel) {
  // Comes first so that relays connected below already hold the channel when they register theirs.
  addImportChannelLive(channel);
  // A relay added to the pool later is given the pool's channels from this list.
  if (!channelStates.contains(channel)) channelStates.append(channel);
  // In memory: the caller stores the pool.
  relayPoolData->channelDbIdList.append(channel->channelData->dbid);
  // Registered by their connection, with every channel of theirs.
  _connectRelaysLackingChannels();
  std::optional<QString> result;
  for (const auto& relay : relayStates()) {
    // Each relay overwrites the previous result: if the first fails and the second succeeds, the
    // caller gets none and the failure shows only in the log.
    result = co_await relay->addChannelToRelayServerLive(channel);
    if (result) {
      Zlog::log()->error(
          QStringLiteral("[RPS] addNewChannelLive() failed to add channel to relay ") +
          peerTextForLog(relay->name()) + QStringLiteral("  error: ") +
          peerTextForLog(*result, 200));
    }
  }
  co_return result;
}

QCoro::Task<> RelayPoolState::ensureChannelsRegistered(QList<ChannelData> channels) {
  _connectRelaysLackingChannels();
  for (const auto& relay : relayStates()) {
    // An error is logged and the next relay is still asked; the caller is not told of it.
    const std::optional<QString> error = co_await relay->registerMoreChannelsLive(channels);
    if (error) {
      Zlog::log()->error(
          QStringLiteral("[RPS] ensureChannelsRegistered() failed to add channel to relay ") +
          peerTextForLog(relay->name()) + QStringLiteral("  error: ") +
          peerTextForLog(*error, 200));
    }
  }
}

QCoro::Task<bool> RelayPoolState::updateChannelLive(std::shared_ptr<ChannelState> channel) {
  // One failure makes the result false but does not stop the loop, so the remaining relays still
  // get the update. A pool without relays gives true.
  bool allDone = true;
  for (const auto& relay : relayStates()) {
    const std::optional<QString> error = co_await relay->updateChannelOnRelay(channel);
    if (error) {
      allDone = false;
      Zlog::log()->error(
          QStringLiteral("[RPS] updateChannelLive() failed to update channel on relay ") +
          peerTextForLog(relay->name()) + QStringLiteral("  error: ") +
          peerTextForLog(*error, 200));
    }
  }
  co_return allDone;
}

void RelayPoolState::removeLocalChannelLive(const std::shared_ptr<ChannelState>& channel) {
  const qint64 dbid = channel->channelData->dbid;
  relayPoolData->removeChannel(dbid);
  // A relay added to the pool later must not be given it again.
  channelStates.removeIf([dbid](const std::shared_ptr<ChannelState>& c) {
    // Compared by dbid, not by pointer, so a different state object for the same channel is
    // removed too.
    return c && c->channelData && c->channelData->dbid == dbid;
  });
  // Both map entries and the routing mappings go together; otherwise a relay could still find the
  // removed channel by the key left behind. No server is called here.
  for (const auto& [relayDbid, relay] : relays) {
    relay->channelsByUuid.remove(channel->channelData->uuid);
    relay->channelsByDbid.remove(dbid);
    relay->_removeChannelRoutingMappings(dbid);
  }
}

QCoro::Task<> RelayPoolState::removeAdminChannelLive(std::shared_ptr<ChannelState> channel) {
  for (const auto& relay : relayStates()) {
    // Only the relay servers are asked; the pool's record, channelStates and the relays' maps stay
    // as they are, which is the part removeLocalChannelLive() handles.
    const std::optional<QString> error = co_await relay->removeChannelFromRelayServerLive(channel);
    if (error) {
      Zlog::log()->error(
          QStringLiteral("[RPS] removeAdminChannelLive() failed to remove channel from relay ") +
          peerTextForLog(relay->name()) + QStringLiteral("  error: ") +
          peerTextForLog(*error, 200));
    }
  }
}

void RelayPoolState::closeAsync() {
  for (const auto& relay : relayStates()) {
    Zlog::log()->info(QStringLiteral("[RPS] Closing relay: ") + peerTextForLog(relay->name()));
    // This disconnects the shared relay state itself, so other pools that list the relay lose it
    // as well.
    startGuarded(relay->disconnect(), [](std::exception_ptr e) {
      logFailure(QStringLiteral("[RPS] closeAsync() error: "), e);
    });
  }
  // Cleared directly instead of recounted, because a relay whose disconnect is still running may
  // show as connected. From here on messages and attachments are refused.
  isConnected = false;
}

QString RelayPoolState::toString() const {
  return QStringLiteral("RelayPoolState{ isConnected: ") + boolText(isConnected) +
         QStringLiteral(", relayPoolData: ") + relayPoolData->toString() +
         QStringLiteral(", relays: ") + QString::number(relays.size()) + QStringLiteral(" }");
}

}  // namespace tzm
