/*
 * Links the store's relay, pool and channel records into live states keyed by dbid, and carries
 * relay events and outgoing messages between them, the pipeline and the UI. initFromStorage()
 * comes first, then init2(), which supplies the collaborators and starts the connects; the event
 * handlers skip a collaborator that is still null. An online, offline or error event first
 * refreshes the pools that hold the relay, because later steps rely on pool->isConnected. Cached
 * outgoing messages are handed over when a relay comes online and again when its sync is done,
 * both times after waiting for _msgOutLoaded. A single message travels from channel dbid to
 * channel to pool, which does the sending.
 */
#include "tessamir_core/bloc/conn_state.h"

#include <QDateTime>
#include <utility>

#include "tessamir_core/asyncz/guarded_task.h"
#include "tessamir_core/bloc/proc_msg_abstract.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

// The build order matters: a channel looks its pool up in relayPoolStateMap, so pools come before
// channels, and a pool's initState() takes the full relay and channel lists, so it runs last. Null
// records are skipped, and every state goes into both its list and its map.
QCoro::Task<std::shared_ptr<ConnState>> ConnState::initFromStorage(std::shared_ptr<MyStowbin> store,
                                                                   GrpcServiceTimings timings) {
  // The constructor is private, so std::make_shared could not reach it.
  std::shared_ptr<ConnState> self(new ConnState(store));
  Zlog::log()->info(QStringLiteral("[CS ] initFromStorage()"));
  for (const auto& record : store->relays()) {
    if (!record) continue;
    auto relay = RelayState::create(record, timings);
    self->relays.append(relay);
    self->relayStateMap.insert(record->dbid, relay);
  }
  for (const auto& record : store->relayPools()) {
    if (!record) continue;
    auto pool = std::make_shared<RelayPoolState>(record);
    self->relayPools.append(pool);
    self->relayPoolStateMap.insert(record->dbid, pool);
  }
  for (const auto& record : store->channels()) {
    if (!record) continue;
    // A relayPoolDbid without a pool yields a null pointer from value(), not an error. The channel
    // is registered all the same, which is why later code tests relayPoolState() before using it.
    auto channel = std::make_shared<ChannelState>(
        record, self->relayPoolStateMap.value(record->relayPoolDbid));
    self->channels.append(channel);
    self->channelStateMap.insert(record->dbid, channel);
  }
  // A copy: the list does not change here, but the loop waits.
  const QList<std::shared_ptr<RelayPoolState>> pools = self->relayPools;
  for (const auto& pool : pools) {
    // Only a list that was really changed is written back. If the write fails, start-up goes on
    // with the repaired list in memory.
    if (pool->relayPoolData->reconcileDbIdPriorityList()) {
      const bool stored = co_await store->storeRelayPool(pool->relayPoolData);
      Zlog::log()->info(QStringLiteral("[CS ] repaired relay priority list for pool: ") +
                        peerTextForLog(pool->relayPoolData->name) +
                        (stored ? QString() : QStringLiteral(" (in memory only: not stored)")));
    }
    pool->initState(self->relays, self->channels);
  }
  // Covers a store whose queue is already there at this point; otherwise hand-overs wait until
  // msgOutQueueLoaded() is called.
  if (store->msgOutDataMap) self->_msgOutLoaded.set(true);
  co_return self;
}

void ConnState::init2(std::shared_ptr<ProcConnAbstract> procConn,
                      std::shared_ptr<ProcMsgAbstract> procMsg, UISendAbstract* uiSend) {
  // The members are set before the connects start, since connectAllRelayPools() passes _procMsg on
  // to each pool and a relay may report back through the handlers below.
  _procConn = std::move(procConn);
  _procMsg = std::move(procMsg);
  _uiSend = uiSend;
  startGuarded(connectAllRelayPools(), [](std::exception_ptr e) {
    Zlog::log()->info(QStringLiteral("[CS ] connectAllRelayPools() error:\n") + errorText(e));
  });
}

void ConnState::msgOutQueueLoaded() {
  _msgOutLoaded.set(true);
}

QCoro::Task<> ConnState::connectAllRelayPools() {
  Zlog::log()->info(QStringLiteral(
      "[CS ] connectAllRelayPools()  connectSequentially=false  forceConnectAll=false"));
  // Iterates over a copy, so a pool registered while the connects are being started cannot disturb
  // the loop.
  const QList<std::shared_ptr<RelayPoolState>> pools = relayPools;
  for (const auto& pool : pools) {
    Zlog::log()->debug(QStringLiteral("[CS ] connectAllRelayPools() connecting relay pool: ") +
                       peerTextForLog(pool->relayPoolData->name));
    // Pool, pipeline and registry are parameters of the lambda, not captures: a coroutine keeps
    // its parameters in its own frame, while captures would vanish with the temporary lambda at
    // the end of this statement. The registry goes in as a plain pointer, so it has to outlive the
    // connects. Each pool has its own guarded task, so one that fails does not stop the others.
    startGuarded(
        [](std::shared_ptr<RelayPoolState> p, std::shared_ptr<ProcMsgAbstract> m,
           ConnState* c) -> QCoro::Task<> { co_await p->connect(m, c); }(pool, _procMsg, this),
        [](std::exception_ptr e) {
          Zlog::log()->info(QStringLiteral("[CS ] connectAllRelayPools() error:\n") + errorText(e));
        });
  }
  co_return;
}

// ---- registration at run time

void ConnState::addRelay(const std::shared_ptr<RelayState>& relay) {
  // The first registration of a dbid wins. Returning before either container is touched keeps the
  // list and the map in step.
  if (relayStateMap.contains(relay->dbid())) {
    Zlog::log()->warning(QStringLiteral("[CS ] addRelay() relay already exists: ") +
                         peerTextForLog(relay->name()) + QStringLiteral("  dbid: ") +
                         QString::number(relay->dbid()));
    return;
  }
  relays.append(relay);
  relayStateMap.insert(relay->dbid(), relay);
}

void ConnState::addRelayPool(const std::shared_ptr<RelayPoolState>& pool) {
  relayPools.append(pool);
  relayPoolStateMap.insert(pool->relayPoolData->dbid, pool);
}

void ConnState::addChannel(const std::shared_ptr<ChannelState>& channel) {
  const qint64 dbid = channel->channelData->dbid;
  // Same rule as in addRelay(): a second state for a known dbid is logged and dropped, and the
  // registered one stays in use.
  if (channelStateMap.contains(dbid)) {
    Zlog::log()->warning(QStringLiteral("[CS ] addChannel() channel already exists: ") +
                         peerTextForLog(channel->channelData->name) + QStringLiteral("  dbid: ") +
                         QString::number(dbid));
    return;
  }
  channels.append(channel);
  channelStateMap.insert(dbid, channel);
}

// ---- a relay's state changes

void ConnState::_procRelayConn(const RelayState& relay) {
  // The loop does not stop at the first match, because a relay may serve several pools: if pools 1
  // and 3 both hold relay 2, both are updated.
  for (const auto& pool : relayPools) {
    if (pool->relays.contains(relay.dbid())) pool->updateRelayPoolStatus();
  }
}

// Sending and the UI's state go on when the store fails: the next store of the relay carries
// the time.
QCoro::Task<> ConnState::_stampLastConnected(RelayState& relay) {
  // Set in memory before the store wait, so the UI push that follows carries the new time even if
  // storing fails. procRelayOffline() stamps as well, so after a drop the value is the time of the
  // drop.
  relay.relayData->lastConnected = QDateTime::currentDateTime();
  if (!co_await _myStowbin->storeRelay(relay.relayData)) {
    Zlog::log()->warning(QStringLiteral("[CS ] lastConnected not stored for relay ") +
                         QString::number(relay.dbid()));
  }
}

QCoro::Task<> ConnState::procRelayOnline(std::shared_ptr<RelayState> relay) {
  Zlog::log()->warning(QStringLiteral("[CS ] relay online ") + peerTextForLog(relay->name()) +
                       QStringLiteral("  ") + relay->relayData->toStringAll() +
                       QStringLiteral("  ") + tzm::toString(relay->status));
  // Has to precede the hand-over below, which passes over channels whose pool is not marked
  // connected.
  _procRelayConn(*relay);
  // Once per stream: a relay already online and synced (found again by the scheduler, or
  // connected by hand) is not put back into its sync.
  const qint64 epoch = relay->connectionEpoch();
  // -1 stands for "no stream yet". With epoch 1, the first call finds -1, raises the guard and
  // notes 1; a repeated call finds 1 and skips it; a new stream with epoch 2 raises it again. The
  // guard goes up before cached messages are handed over, so the pipeline can hold them back while
  // the relay syncs.
  if (_procMsg && _syncGuardEpoch.value(relay->dbid(), -1) != epoch) {
    _syncGuardEpoch.insert(relay->dbid(), epoch);
    _procMsg->preActivateSyncGuard(relay->dbid());
  }
  // Capturing by reference works because the task is awaited in this same statement, which keeps
  // the lambda and the locals alive. The push comes last, after the waits for the store and the
  // outgoing queue, and reads relay->status at that moment, not as it was on entry.
  co_await tryLogged({QStringLiteral("[CS ] procRelayOnline() error:\n"), LogLevel::info},
                     [&]() -> QCoro::Task<> {
                       co_await _stampLastConnected(*relay);
                       co_await _relayOnlineSendMsgOutCache(relay->dbid());
                       if (_uiSend) {
                         _uiSend->relayConnectionStateUI(relay->dbid(), relay->status,
                                                         relay->relayData->lastConnected);
                       }
                     });
}

QCoro::Task<> ConnState::_relayOnlineSendMsgOutCache(qint64 relayDbid) {
  // The queue comes with the store's second load step, which may still be under way.
  co_await _msgOutLoaded;
  // Looks into the lists, because a handed-over channel keeps its entry with an empty list: a map
  // with 7 -> {} and 9 -> {} has two entries but nothing to send.
  const auto isEmpty = [this] {
    if (!_myStowbin->msgOutDataMap) return true;
    for (const auto& list : *_myStowbin->msgOutDataMap) {
      if (!list.isEmpty()) return false;
    }
    return true;
  };
  if (isEmpty()) {
    Zlog::log()->info(
        QStringLiteral("[CS ] relayOnlineSendMsgOutCache() no cached messages to send"));
    co_return;
  }
  const auto relay = relayStateMap.value(relayDbid);
  if (!relay) {
    Zlog::log()->error(
        QStringLiteral("[CS ] relayOnlineSendMsgOutCache() relay not found for dbid: ") +
        QString::number(relayDbid));
    co_return;
  }
  for (const auto& channel : relay->channelStates()) {
    const auto pool = channel ? channel->relayPoolState() : nullptr;
    // The channel's messages stay in the queue untouched, for a later online or sync-done call.
    if (!pool || !pool->isConnected) continue;
    const qint64 dbid = channel->channelData->dbid;
    auto& queue = *_myStowbin->msgOutDataMap;
    const auto it = queue.find(dbid);
    if (it == queue.end() || it->isEmpty()) continue;
    Zlog::log()->info(QStringLiteral("[CS ] relayOnlineSendMsgOutCache() sending ") +
                      QString::number(it->size()) +
                      QStringLiteral(" cached messages for channel: ") +
                      peerTextForLog(channel->channelData->name) + QStringLiteral(" dbid: ") +
                      QString::number(dbid));
    // The list is emptied before the pipeline sees the messages, so any it puts back for this
    // channel land in a fresh list. It also prevents a double hand-over: when a second relay of
    // the same pool comes online, it finds the queue empty. The loop has no co_await, so no other
    // handler runs between taking and handing over.
    QList<std::shared_ptr<MsgDataOutCache>> taken = std::exchange(*it, {});
    if (_procMsg) _procMsg->procMsgOutRetry(std::move(taken));
  }
}

QCoro::Task<> ConnState::procRelaySyncDone(qint64 relayDbid) {
  const auto relay = relayStateMap.value(relayDbid);
  // The relay may have dropped again by the time its sync is reported done; the messages then stay
  // cached until it is next online.
  if (!relay || relay->status != RelayConnectionStatus::connected) co_return;
  co_await tryLogged({QStringLiteral("[CS ] procRelaySyncDone() error:\n"), LogLevel::info},
                     [&]() -> QCoro::Task<> { co_await _relayOnlineSendMsgOutCache(relayDbid); });
}

QCoro::Task<> ConnState::procRelayOffline(std::shared_ptr<RelayState> relay, bool reconnect) {
  Zlog::log()->warning(QStringLiteral("[CS ] relay offline ") + peerTextForLog(relay->name()) +
                       QStringLiteral("  ") + relay->relayData->toStringShort() +
                       QStringLiteral("  ") + tzm::toString(relay->status));
  _procRelayConn(*relay);
  if (_procMsg) _procMsg->procMsgOutTotalCount(relay->dbid(), 0);
  co_await tryLogged({QStringLiteral("[CS ] procRelayOffline() error:\n"), LogLevel::info},
                     [&]() -> QCoro::Task<> {
                       // Asked for before the stamp, so the reconnect does not wait for the store.
                       // With reconnect false the drop is still stamped and pushed.
                       if (reconnect && _procConn) _procConn->reConnect(relay);
                       co_await _stampLastConnected(*relay);
                       if (_uiSend) {
                         _uiSend->relayConnectionStateUI(relay->dbid(), relay->status,
                                                         relay->relayData->lastConnected);
                       }
                     });
}

void ConnState::procRelayError(std::shared_ptr<RelayState> relay) {
  Zlog::log()->warning(QStringLiteral("[CS ] relay error ") + peerTextForLog(relay->name()) +
                       QStringLiteral("  ") + relay->relayData->toStringShort() +
                       QStringLiteral("  ") + tzm::toString(relay->status));
  // An error refreshes the pools and the UI but neither stamps the time nor asks for a reconnect,
  // so the lastConnected pushed below is the earlier one.
  _procRelayConn(*relay);
  tryLogged({QStringLiteral("[CS ] procRelayError() error:\n"), LogLevel::info}, [&] {
    if (_uiSend) {
      _uiSend->relayConnectionStateUI(relay->dbid(), relay->status,
                                      relay->relayData->lastConnected);
    }
  });
}

void ConnState::requestFcmTokenRefresh(qint64 relayDbid) {
  // No push service exists on this platform: noted, nothing to refresh.
  Zlog::log()->info(QStringLiteral("[CS ] requestFcmTokenRefresh() from relay dbid: ") +
                    QString::number(relayDbid));
}

// ---- the pipeline's way out

QCoro::Task<bool> ConnState::sendOut(RelayMsgData msg) {
  const qint64 dbid = msg.channelDbid;
  try {
    const auto channel = channelStateMap.value(dbid);
    if (!channel) {
      Zlog::log()->fatal(QStringLiteral("[CS ] FATAL: send() channel not found for dbid: ") +
                         QString::number(dbid));
      co_return false;
    }
    const auto pool = channel->relayPoolState();
    // A pool that is not connected is an ordinary state here, so this returns false without
    // logging; an unknown channel is logged as fatal.
    if (!pool || !pool->isConnected) co_return false;
    // The result is an error text, so an empty optional means success. True is returned in that
    // case alone; exceptions derived from std::exception are logged and become false.
    const std::optional<QString> error = co_await pool->sendMsgRelay(msg);
    if (error) {
      Zlog::log()->error(
          QStringLiteral("[CS ] sendOut() failed to send message for channel dbid: ") +
          QString::number(dbid) + QStringLiteral("  error: ") + peerTextForLog(*error, 200));
      co_return false;
    }
    co_return true;
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[CS ] sendOut() error: ") + QString::fromUtf8(e.what()) +
                       QStringLiteral(" \nRelayMsgData: ") + msg.toString());
    co_return false;
  }
}

QSet<qint64> ConnState::getRouteRelayDbidsForChannel(qint64 channelDbid) {
  const auto channel = channelStateMap.value(channelDbid);
  const auto pool = channel ? channel->relayPoolState() : nullptr;
  // An unknown channel, a missing pool and an unconnected pool all give the empty set, the same
  // cases in which sendOut() returns false before sending.
  if (!pool || !pool->isConnected) return {};
  return pool->currentSendRouteRelayDbids();
}

QCoro::Task<QList<QByteArray>> ConnState::getAttachmentChunks(
    qint64 channelDbid, QString transferId, AttachmentTransferCancelToken cancelToken,
    RelayState::ProgressCallback onProgress, qint64 preferredRelayDbid,
    AttachmentDownloadBounds bounds, RelayState::ChunkSink onChunk) {
  // As this is a coroutine, the errors thrown here reach the caller when it awaits the task, not
  // at the call itself.
  const auto channel = channelStateMap.value(channelDbid);
  if (!channel) {
    throw RelayPoolError(QStringLiteral("Channel not found for dbid: ") +
                         QString::number(channelDbid));
  }
  const auto pool = channel->relayPoolState();
  if (!pool || !pool->isConnected) throw RelayPoolError(QStringLiteral("Relay pool not connected"));
  co_return co_await pool->getAttachmentRelay(std::move(transferId), std::move(cancelToken),
                                              std::move(onProgress), preferredRelayDbid, bounds,
                                              std::move(onChunk));
}

QCoro::Task<> ConnState::closeAllRelays() {
  // QList(relayPools) makes a copy of the list, not a list holding it, so the loop is unaffected
  // if closing a pool leads to a change in relayPools. Awaiting this task tells the caller that
  // the closes were started, not that they are finished.
  for (const auto& pool : QList(relayPools)) pool->closeAsync();
  co_return;
}

QString ConnState::toString() const {
  return QStringLiteral("ConnState{ relays: ") + QString::number(relays.size()) +
         QStringLiteral(", channels: ") + QString::number(channels.size()) + QStringLiteral(" }");
}

}  // namespace tzm
