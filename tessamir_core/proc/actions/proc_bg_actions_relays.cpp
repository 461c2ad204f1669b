// AppActionsBG: adding relays and pools, changing pools, switching a relay on and off, and
// connecting or disconnecting one relay on request.
//
// Relay records are logged by their text forms, which never show the access token, with their
// control characters escaped.
#include <stdexcept>
#include <utility>

#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/actions/proc_bg_actions.h"
#include "tessamir_core/utilz/aliasz.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/try_logged.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// A record's text form for a log line: names may come from peers (share packages).
template <class R>
QString recordForLog(const R& record) {
  return peerTextForLog(record.toString(), 300);
}

QString idListText(const QList<qint64>& ids) {
  QStringList texts;
  for (qint64 id : ids) texts.append(QString::number(id));
  return QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

QCoro::Task<qint64> AppActionsBG::addRelayToDBOnly(RelayData relay) {
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] addRelay() error:\n")}, -1, [&]() -> QCoro::Task<qint64> {
        // Only where to reach the relay and how to present ourselves come from the UI.
        auto record = std::make_shared<RelayData>(relay.dbid, relay.name, relay.host, relay.port,
                                                  relay.authToken, relay.timeout, relay.userCUID);
        record->alias = Aliasz::generateAlias2();
        record->isActive = true;
        record->notifySupported = false;
        record->notifyEnabled = false;
        record->lastConnected.reset();
        record->priorityId.reset();
        // The store takes the next relay id, passing over any already in use, and raises the
        // counter; a relay id is never handed out twice.
        const std::shared_ptr<RelayData> stored = co_await myStowbin->addRelay(record);
        if (!stored) throw std::runtime_error("the relay could not be stored");
        // In the relay list as well as the map: the snapshots to the UI and the suspend's wait for
        // closed clients go by the list.
        connState->addRelay(RelayState::create(stored, _options.relayTimings));
        Zlog::log()->info(QStringLiteral("[AABG] addRelay() done, new relay ") +
                          recordForLog(*stored));
        co_return stored->dbid;
      });
}

QCoro::Task<qint64> AppActionsBG::addRelayAddPools(RelayData relay, QList<qint64> poolDbids) {
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] addRelayAddPools() error:\n")}, -1, [&]() -> QCoro::Task<qint64> {
        Zlog::log()->info(QStringLiteral("[AABG] addRelayAddPools() relay: ") +
                          recordForLog(relay) + QStringLiteral(", poolDbids: ") +
                          idListText(poolDbids));
        const qint64 relayDbid = co_await addRelayToDBOnly(relay);
        for (qint64 poolDbid : poolDbids) {
          if (!co_await addRelayToPool(relayDbid, poolDbid)) {
            Zlog::log()->fatal(
                QStringLiteral("[AABG] FATAL: addRelayAddPools(), failed to add relay ") +
                recordForLog(relay) + QStringLiteral(" to pool ") + QString::number(poolDbid));
          }
        }
        co_return relayDbid;
      });
}

QCoro::Task<bool> AppActionsBG::addRelayToPool(qint64 relayDbid, qint64 poolDbid) {
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] addRelayToPool() error:\n")}, false, [&]() -> QCoro::Task<bool> {
        Zlog::log()->info(QStringLiteral("[AABG] addRelayToPool() relayDbid: ") +
                          QString::number(relayDbid) + QStringLiteral(", poolDbid: ") +
                          QString::number(poolDbid));
        const std::shared_ptr<RelayPoolState> pool = connState->relayPoolStateMap.value(poolDbid);
        if (!pool) {
          Zlog::log()->fatal(QStringLiteral("[AABG] FATAL: addRelayToPool(), relay pool ") +
                             QString::number(poolDbid) + QStringLiteral(" not found"));
          co_return false;
        }
        const std::shared_ptr<RelayState> relay = connState->relayStateMap.value(relayDbid);
        if (!relay) {
          Zlog::log()->fatal(QStringLiteral("[AABG] FATAL: addRelayToPool(), relay ") +
                             QString::number(relayDbid) + QStringLiteral(" not found"));
          co_return false;
        }
        pool->relayPoolData->addRelay(relayDbid);
        requireStored(co_await myStowbin->storeRelayPool(pool->relayPoolData), "the relay pool");
        pool->addRelayLive(relay);
        co_return true;
      });
}

QCoro::Task<std::shared_ptr<RelayPoolState>> AppActionsBG::addRelayPool(RelayPoolData pool) {
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] addRelayPool() error:\n")}, std::shared_ptr<RelayPoolState>(),
      [&]() -> QCoro::Task<std::shared_ptr<RelayPoolState>> {
        const std::shared_ptr<RelayPoolData> stored =
            co_await myStowbin->addRelayPool(std::make_shared<RelayPoolData>(pool));
        if (!stored) {
          Zlog::log()->error(
              QStringLiteral("[AABG] addRelayPool() failed to add relay pool to DB: ") +
              recordForLog(pool));
          co_return std::shared_ptr<RelayPoolState>();
        }
        auto state = std::make_shared<RelayPoolState>(stored);
        // The relays it lists from the start are its own at once; they connect (and the pool
        // with them) as soon as a channel uses the pool.
        state->initState(connState->relays, {});
        state->procMsg = procMsg;
        state->connState = connState.get();
        state->updateRelayPoolStatus();
        connState->addRelayPool(state);
        Zlog::log()->info(QStringLiteral("[AABG] addRelayPool() done, new relay pool dbid: ") +
                          QString::number(stored->dbid) + QStringLiteral(", name: ") +
                          peerTextForLog(stored->name));
        co_return state;
      });
}

QCoro::Task<bool> AppActionsBG::updateRelayPool(RelayPoolData pool) {
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] updateRelayPool() error: ")}, false, [&]() -> QCoro::Task<bool> {
        Zlog::log()->info(QStringLiteral("[AABG] updateRelayPool() poolData: ") +
                          peerTextForLog(pool.name) + QStringLiteral(", dbid: ") +
                          QString::number(pool.dbid) + QStringLiteral(", relays: ") +
                          QString::number(pool.relayDbIdList.size()));
        const std::shared_ptr<RelayPoolState> state = connState->relayPoolStateMap.value(pool.dbid);
        if (!state) {
          Zlog::log()->error(
              QStringLiteral("[AABG] updateRelayPool() failed, relay pool not found: ") +
              QString::number(pool.dbid));
          co_return false;
        }
        // The live record itself takes the change: the store caches that object, so a later store
        // of the pool (a relay added, a channel joining) writes the new values, not the old ones.
        // Its uuid and channel list stay the device's own.
        RelayPoolData& live = *state->relayPoolData;
        const RelayPoolData before = live;
        live.name = pool.name;
        live.relayMode = pool.relayMode;
        live.relayDbIdList = pool.relayDbIdList;
        if (pool.relayModeData) live.relayModeData = pool.relayModeData;
        const StoreResult stored = co_await myStowbin->storeRelayPool(state->relayPoolData);
        // Refused: the live record stays as the store holds it.
        if (!stored) live = before;
        requireStored(stored, "the relay pool");
        state->syncRelaysLive(connState->relays);
        Zlog::log()->info(QStringLiteral("[AABG] updateRelayPool() successfully updated pool ") +
                          QString::number(pool.dbid));
        co_return true;
      });
}

QCoro::Task<bool> AppActionsBG::setRelayActive(qint64 relayDbid, bool isActive) {
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] setRelayActive() error:\n")}, false, [&]() -> QCoro::Task<bool> {
        const std::shared_ptr<RelayState> relay = connState->relayStateMap.value(relayDbid);
        if (!relay) {
          Zlog::log()->error(QStringLiteral("[AABG] setRelayActive() relay not found: ") +
                             QString::number(relayDbid));
          co_return false;
        }
        if (isActive) {
          // A relay marked inactive refuses to connect: the switch goes first.
          relay->relayData->isActive = true;
          co_await connectRelay(relayDbid);
        } else {
          // Off only once disconnected (an attempt under way too), so the relay is not left
          // connected while marked off.
          if (relay->status == RelayConnectionStatus::connected ||
              relay->status == RelayConnectionStatus::connecting) {
            co_await disconnectRelay(relayDbid);
          }
          relay->relayData->isActive = false;
        }
        requireStored(co_await myStowbin->storeRelay(relay->relayData), "the relay");
        Zlog::log()->info(QStringLiteral("[AABG] setRelayActive() relay ") +
                          QString::number(relayDbid) + QStringLiteral(" isActive: ") +
                          (isActive ? QStringLiteral("true") : QStringLiteral("false")));
        co_return true;
      });
}

QCoro::Task<bool> AppActionsBG::connectRelay(qint64 relayDbid) {
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] connectRelay() error:\n")}, false, [&]() -> QCoro::Task<bool> {
        const std::shared_ptr<RelayState> relay = connState->relayStateMap.value(relayDbid);
        if (!relay) {
          Zlog::log()->error(QStringLiteral("[AABG] connectRelay() relay not found: ") +
                             QString::number(relayDbid));
          co_return false;
        }
        switch (co_await relay->connect(procMsg, connState.get())) {
          case RelayConnectResult::connected:
            co_await connState->procRelayOnline(relay);
            co_return true;
          case RelayConnectResult::error:
            connState->procRelayError(relay);
            co_return false;
          case RelayConnectResult::disconnected:
            co_return false;
        }
        co_return false;
      });
}

QCoro::Task<bool> AppActionsBG::disconnectRelay(qint64 relayDbid) {
  co_return co_await tryLogged(
      {QStringLiteral("[AABG] disconnectRelay() error:\n")}, false, [&]() -> QCoro::Task<bool> {
        const std::shared_ptr<RelayState> relay = connState->relayStateMap.value(relayDbid);
        if (!relay) {
          Zlog::log()->error(QStringLiteral("[AABG] disconnectRelay() relay not found: ") +
                             QString::number(relayDbid));
          co_return false;
        }
        co_await relay->disconnect();
        co_await connState->procRelayOffline(relay, false);
        co_return true;
      });
}

}  // namespace tzm
