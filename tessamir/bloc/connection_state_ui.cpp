/*
 * Keeps the UI's picture of channels, relay pools and relays, and brings it up to date from what
 * the worker sends. A full snapshot rebuilds pools and relays and links them to the channels
 * already listed; later pushes move single relays between the online and offline maps, and
 * share-package imports merge into what is held. Channels are kept in a list with two indexes, by
 * dbid and by uuid, that must change together. Pools and relays are shared objects that channels
 * and cards point to, so most updates alter them in place. Changes to relays or pools end in
 * _notifyRelayListWidgets, which hands fresh rows to the list widgets.
 */
#include "tessamir/bloc/connection_state_ui.h"

#include <algorithm>

#include "tessamir/bloc/app_state.h"
#include "tessamir/notify/app_notifier.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

QString num(qint64 v) {
  return QString::number(v);
}

// By code unit: capitals first. Ties keep no defined order.
template <class Ptr, class Key>
void sortByName(QList<Ptr>& list, Key name) {
  std::sort(list.begin(), list.end(),
            [&](const Ptr& a, const Ptr& b) { return name(a) < name(b); });
}

QString relayName(const ConnectionStateUI::RelayPtr& r) {
  return r->relayData->name;
}

QString poolName(const ConnectionStateUI::PoolPtr& p) {
  return p->relayPoolData->name;
}

// Name, alias, dbid, host, port, time-out and status; never the access token.
QString relayText(const RelayStateUI& r) {
  const RelayData& d = *r.relayData;
  return QStringLiteral("|%1  %2  %3  %4  %5  %6  %7|")
      .arg(peerTextForLog(d.name), peerTextForLog(d.alias.value_or(QStringLiteral("null"))),
           num(d.dbid), peerTextForLog(d.host), num(d.port), num(d.timeout), toString(r.connState));
}

}  // namespace

// The lambda runs once, so the theme callback is installed once. That callback may call instance()
// because it fires later, after this initialisation has finished.
ConnectionStateUI& ConnectionStateUI::instance() {
  static ConnectionStateUI& state = []() -> ConnectionStateUI& {
    static ConnectionStateUI made;
    // A new theme gives every own member a new avatar colour.
    AppNotifier::setOnThemeChosen([] {
      for (const auto& channel : ConnectionStateUI::instance().channelStates) {
        channel->me->avatarColorValue = SomebodyStateUI::generateAvatarColorValue();
      }
    });
    return made;
  }();
  return state;
}

// The object lives until the program ends, unlike AppState, so tests empty it by hand. The theme
// callback stays installed.
void ConnectionStateUI::resetForTesting() {
  channelStates.clear();
  channelStateMap.clear();
  channelUuidMap.clear();
  relayPoolMap.clear();
  relayStateOnMap.clear();
  relayStateOffMap.clear();
  relayABCNotify.clear();
  relayPoolNotify.clear();
  relayOnlineNotify.clear();
}

// Replaces the whole list and rebuilds both indexes from it. Relays are not touched: their own
// channel lists keep what they had until a snapshot replaces the relays.
void ConnectionStateUI::setChannelStates(QList<ChannelPtr> channels) {
  channelStates = std::move(channels);
  channelStateMap.clear();
  channelUuidMap.clear();
  for (const ChannelPtr& c : channelStates) {
    channelStateMap.insert(c->dbid, c);
    channelUuidMap.insert(c->uuid, c);
  }
}

// The online map is asked first, so it wins if a dbid is in both. Null when neither has it.
ConnectionStateUI::RelayPtr ConnectionStateUI::getRelayById(qint64 relayDbid) const {
  if (RelayPtr r = relayStateOnMap.value(relayDbid)) return r;
  return relayStateOffMap.value(relayDbid);
}

// Each group is sorted by itself and then joined: an online "Z" comes before an offline "A".
QList<ConnectionStateUI::RelayPtr> ConnectionStateUI::relayStates() const {
  QList<RelayPtr> online = relayStateOnMap.values();
  QList<RelayPtr> offline = relayStateOffMap.values();
  sortByName(online, relayName);
  sortByName(offline, relayName);
  return online + offline;
}

// One sort over both groups, so here an offline "A" comes before an online "Z".
QList<ConnectionStateUI::RelayPtr> ConnectionStateUI::relayStatesAB() const {
  QList<RelayPtr> all = relayStateOnMap.values() + relayStateOffMap.values();
  sortByName(all, relayName);
  return all;
}

QList<ConnectionStateUI::PoolPtr> ConnectionStateUI::relayPoolsAB() const {
  QList<PoolPtr> pools = relayPools();
  sortByName(pools, poolName);
  return pools;
}

QList<ConnectionStateUI::PoolPtr> ConnectionStateUI::relayPools() const {
  QList<PoolPtr> pools;
  pools.reserve(static_cast<qsizetype>(relayPoolMap.size()));
  for (const auto& [dbid, pool] : relayPoolMap) pools.append(pool);
  return pools;
}

// The list and both indexes grow together here, just as deleteChannel shrinks all three; a lookup
// by dbid or uuid relies on that.
void ConnectionStateUI::_addChannelState(const ChannelPtr& channel) {
  channelStates.append(channel);
  channelStateMap.insert(channel->dbid, channel);
  channelUuidMap.insert(channel->uuid, channel);
}

// Compares dbids, not pointers, so two objects for the same channel are counted once on a relay
// card.
void ConnectionStateUI::_listChannelOn(const RelayPtr& relay, const ChannelPtr& channel) {
  const bool listed = std::any_of(relay->channels.cbegin(), relay->channels.cend(),
                                  [&](const ChannelPtr& c) { return c->dbid == channel->dbid; });
  if (!listed) relay->channels.append(channel);
}

// A channel whose pool is not held is still added, with a null relayPoolUI; no relay lists it and
// the widgets are not told.
ConnectionStateUI::ChannelPtr ConnectionStateUI::addChannel(const ChannelData& data) {
  Zlog::log()->info(QStringLiteral("[CSUI] addChannel()  name: ") + peerTextForLog(data.name) +
                    QStringLiteral(", dbid: ") + num(data.dbid));
  auto channel = std::make_shared<ChannelStateUI>(ChannelStateUI::fromChannelData(data));
  const PoolPtr* pool = relayPoolMap.find(data.relayPoolDbid);
  channel->relayPoolUI = pool ? *pool : nullptr;
  _addChannelState(channel);
  // The relay cards count the chat spaces of their pools.
  if (pool) {
    // Relays named by the pool but not held here are passed over.
    for (const qint64 relayDbid : (*pool)->relayPoolData->relayDbIdList) {
      if (const RelayPtr relay = getRelayById(relayDbid)) _listChannelOn(relay, channel);
    }
    _notifyRelayListWidgets();
  }
  return channel;
}

bool ConnectionStateUI::deleteChannel(qint64 channelDbid) {
  Zlog::log()->info(QStringLiteral("[CSUI] deleteChannel()  dbid: ") + num(channelDbid));
  // A copy of the pointer, not a reference into the map: it keeps the channel alive so that its
  // uuid can still be read after the list and the dbid index have dropped it.
  const ChannelPtr found = channelStateMap.value(channelDbid);
  if (!found) {
    Zlog::log()->warning(QStringLiteral("[CSUI] deleteChannel() failed, channel not found: ") +
                         num(channelDbid));
    return false;
  }
  const auto same = [&](const ChannelPtr& c) { return c->dbid == channelDbid; };
  channelStates.removeIf(same);
  channelStateMap.remove(channelDbid);
  channelUuidMap.remove(found->uuid);
  // No relay card counts it any more.
  for (const QHash<qint64, RelayPtr>* map : {&relayStateOnMap, &relayStateOffMap}) {
    for (const RelayPtr& relay : *map) relay->channels.removeIf(same);
  }
  _notifyRelayListWidgets();
  return true;
}

// The new relay waits in the offline map and belongs to no pool. When a connected push names its
// dbid, _procRelayConnect moves this same object to the online map.
ConnectionStateUI::RelayPtr ConnectionStateUI::addRelayOnly(const RelayData& relay) {
  Zlog::log()->info(QStringLiteral("[CSUI] addRelayOnly()  relay \"") + peerTextForLog(relay.name) +
                    QStringLiteral("\" dbid: ") + num(relay.dbid));
  auto state = std::make_shared<RelayStateUI>(std::make_shared<RelayData>(relay),
                                              RelayConnectionStatus::disconnected);
  relayStateOffMap.insert(relay.dbid, state);
  _notifyRelayListWidgets();
  return state;
}

// The relay is held even if a pool is missing: an unknown pool is logged and skipped, and the
// remaining pools still get the dbid.
ConnectionStateUI::RelayPtr ConnectionStateUI::addRelayToPools(
    const RelayData& relay, const QList<qint64>& relayPoolDbids) {
  QStringList pools;
  for (const qint64 dbid : relayPoolDbids) pools.append(num(dbid));
  Zlog::log()->info(QStringLiteral("[CSUI] addRelayToPools()  relay \"") +
                    peerTextForLog(relay.name) + QStringLiteral("\" to pools [") +
                    pools.join(QStringLiteral(", ")) + QLatin1Char(']'));
  // Its status says disconnected although it is put in the online map. relayStates() therefore
  // lists it in the first group until a push arrives, and a push with a status other than
  // connected moves it to the offline map.
  auto state = std::make_shared<RelayStateUI>(std::make_shared<RelayData>(relay),
                                              RelayConnectionStatus::disconnected);
  // Listed among the online relays until its first connection push moves it.
  relayStateOnMap.insert(relay.dbid, state);
  for (const qint64 dbid : relayPoolDbids) {
    const PoolPtr* pool = relayPoolMap.find(dbid);
    if (!pool) {
      Zlog::log()->fatal(QStringLiteral("[CSUI] FATAL: addRelayToPools() ERROR: Relay pool ") +
                         num(dbid) + QStringLiteral(" not found"));
      continue;
    }
    (*pool)->relayPoolData->addRelay(relay.dbid);
  }
  _notifyRelayListWidgets();
  return state;
}

// Stores a copy of its own, so later changes to the caller's object do not show here.
void ConnectionStateUI::addRelayPool(const RelayPoolUI& pool) {
  Zlog::log()->info(QStringLiteral("[CSUI] addRelayPool()  name: ") +
                    peerTextForLog(pool.relayPoolData->name) + QStringLiteral(", dbid: ") +
                    num(pool.relayPoolData->dbid));
  relayPoolMap.insert(pool.relayPoolData->dbid, std::make_shared<RelayPoolUI>(pool));
  _notifyRelayListWidgets();
}

// Replaces the record alone, so isConnected keeps the value from the last snapshot, push or
// import. An unknown pool is not added.
void ConnectionStateUI::updateRelayPool(const RelayPoolData& pool) {
  PoolPtr* held = relayPoolMap.find(pool.dbid);
  if (!held) {
    Zlog::log()->warning(QStringLiteral("[CSUI] updateRelayPool() pool not found: ") +
                         num(pool.dbid));
    return;
  }
  // The pool object stays (channels hold it); its record is the one the worker stored.
  (*held)->relayPoolData = std::make_shared<RelayPoolData>(pool);
  _notifyRelayListWidgets();
}

// Being active is separate from being connected: the relay stays in its online or offline map
// until a connection push moves it.
void ConnectionStateUI::setRelayActive(qint64 relayDbid, bool isActive) {
  const RelayPtr relay = getRelayById(relayDbid);
  if (!relay) {
    Zlog::log()->warning(QStringLiteral("[CSUI] setRelayActive() relay not found: ") +
                         num(relayDbid));
    return;
  }
  // A new record, so a card still holding the old one keeps showing what it was built from.
  auto record = std::make_shared<RelayData>(*relay->relayData);
  record->isActive = isActive;
  relay->relayData = record;
  _notifyRelayListWidgets();
}

// A null argument stops updates to that list. Nothing is sent here, so a newly set notifier gets
// its rows at the next change.
void ConnectionStateUI::setAllNotify(RelayListNotify* abc, PoolListNotify* pools,
                                     RelayListNotify* online) {
  relayABCNotify = abc;
  relayPoolNotify = pools;
  relayOnlineNotify = online;
}

// Each notifier receives a newly built list, so rows handed out earlier are not altered beneath a
// widget. Call it after the maps are complete, since the rows are read from them right away.
void ConnectionStateUI::_notifyRelayListWidgets() {
  if (relayABCNotify) {
    relayABCNotify->setList(std::make_shared<RelayListNotify::RowList>(relayStatesAB()));
  }
  if (relayPoolNotify) {
    relayPoolNotify->setList(std::make_shared<PoolListNotify::RowList>(relayPoolsAB()));
  }
  if (relayOnlineNotify) {
    relayOnlineNotify->setList(std::make_shared<RelayListNotify::RowList>(relayStates()));
  }
  // This object can outlive AppState and is also first made while AppState is under construction,
  // so the state may not exist.
  if (AppState::exists()) AppState::instance().appStateNotify->notify();
}

// Without an AppState there are no settings to read, and alerts stay off.
bool ConnectionStateUI::_showRelayAlerts() const {
  return AppState::exists() && AppState::instance().settingsState.userSettings.showRelayAlerts;
}

// Takes a complete snapshot: pools and relays become new objects, so pointers kept from before no
// longer follow the state. Channels keep their objects and are linked again, which is why they
// must be listed before this runs.
void ConnectionStateUI::procIsoRelayState(const IsoRelayState& state) {
  relayPoolMap.clear();
  relayStateOnMap.clear();
  relayStateOffMap.clear();
  for (const QVariantMap& map : state.relays) {
    auto relay = std::make_shared<RelayStateUI>(RelayStateUI::fromMap(map));
    // Any status other than connected counts as offline here, as it does in the later pushes.
    if (relay->connState == RelayConnectionStatus::connected) {
      relayStateOnMap.insert(relay->relayData->dbid, relay);
    } else {
      relayStateOffMap.insert(relay->relayData->dbid, relay);
    }
  }
  for (const QVariantMap& map : state.relayPools) {
    auto pool = std::make_shared<RelayPoolUI>(RelayPoolUI::fromMap(map));
    relayPoolMap.insert(pool->relayPoolData->dbid, pool);
  }
  // Sorted once for the snapshot; each pool entry finds the first relay of its dbid in it.
  QHash<qint64, RelayPtr> firstByDbid;
  // relayStates() puts the online relays first, so if a dbid is in both maps the online object is
  // the one kept.
  for (const RelayPtr& relay : relayStates()) {
    if (!firstByDbid.contains(relay->relayData->dbid)) {
      firstByDbid.insert(relay->relayData->dbid, relay);
    }
  }
  // Links in both directions. If channel 3 uses pool 7, and that pool names relays 1 and 2, the
  // channel points to pool 7 and both relays list channel 3. A channel whose pool is absent is
  // logged and skipped.
  for (const ChannelPtr& channel : channelStates) {
    const PoolPtr* pool = relayPoolMap.find(channel->relayPoolID);
    if (!pool) {
      Zlog::log()->error(QStringLiteral("[CSUI] procIsoRelayState: ERROR: Relay pool ") +
                         num(channel->relayPoolID) + QStringLiteral(" not found for channel ") +
                         num(channel->dbid));
      continue;
    }
    Zlog::log()->info(QStringLiteral("[CSUI] procIsoRelayState: channel relay pool ID ") +
                      num(channel->relayPoolID));
    // The connected flags come keyed by channel dbid, not by pool, and a missing one means false.
    // When channels share a pool, the last one in channelStates decides its flag.
    channel->relayPoolUI = *pool;
    (*pool)->isConnected = state.channelPoolConnected.value(channel->dbid, false);
    for (const qint64 relayDbid : (*pool)->relayPoolData->relayDbIdList) {
      if (const RelayPtr relay = firstByDbid.value(relayDbid)) relay->channels.append(channel);
    }
  }
  _notifyRelayListWidgets();
}

void ConnectionStateUI::procRelayConnectionState(const RelayConnectionStateResult& push) {
  Zlog::log()->info(QStringLiteral("[CSUI] procRelayConnectionState: ") + num(push.relayDbid) +
                    QStringLiteral("  state: ") + tzm::toString(push.state));
  // Pool flags are set before the relay is handled, because the two helpers below notify the
  // widgets and the rows should already show the new values. These flags are keyed by pool dbid,
  // and pools not held are ignored.
  for (auto it = push.relayPoolConnected.cbegin(); it != push.relayPoolConnected.cend(); ++it) {
    if (PoolPtr* pool = relayPoolMap.find(it.key())) (*pool)->isConnected = it.value();
  }
  if (push.state == RelayConnectionStatus::connected) {
    _procRelayConnect(push);
  } else {
    _procRelayDisconnect(push.relayDbid, push.state);
  }
}

// Moves the same relay object to the online map, so its channel list and the cards pointing to it
// stay valid. An unknown relay changes nothing and raises no alert.
void ConnectionStateUI::_procRelayConnect(const RelayConnectionStateResult& push) {
  const RelayPtr relay = getRelayById(push.relayDbid);
  if (!relay) return;
  Zlog::log()->info(QStringLiteral("[CSUI] _procRelayConnect: ") + num(push.relayDbid) +
                    QStringLiteral(" connected"));
  // Written into the shared record itself, so holders of that record see the new time, unlike
  // setRelayActive, which swaps the record.
  relay->relayData->lastConnected = push.lastConnected;
  relay->connState = push.state;
  relayStateOnMap.insert(push.relayDbid, relay);
  relayStateOffMap.remove(push.relayDbid);
  _notifyRelayListWidgets();
  if (_showRelayAlerts()) {
    GlobalUIAlert::showSuccess(relay->relayData->name + QStringLiteral(" online"));
  }
}

// The counterpart of _procRelayConnect. It serves every status other than connected and keeps the
// exact one in connState, though the alert says "offline" for all of them.
void ConnectionStateUI::_procRelayDisconnect(qint64 relayDbid, RelayConnectionStatus status) {
  const RelayPtr relay = getRelayById(relayDbid);
  if (!relay) return;
  Zlog::log()->info(QStringLiteral("[CSUI] _procRelayDisconnect: ") + num(relayDbid) +
                    QStringLiteral(" disconnected"));
  relay->connState = status;
  relayStateOffMap.insert(relayDbid, relay);
  relayStateOnMap.remove(relayDbid);
  _notifyRelayListWidgets();
  if (_showRelayAlerts()) {
    GlobalUIAlert::showWarning(relay->relayData->name + QStringLiteral(" offline"));
  }
}

// Merges an imported share package in a fixed order: the pool, then the relays, then the channels,
// since a channel looks up its pool and is listed on the relays collected before it. Without a
// pool nothing is imported and the widgets are not told.
void ConnectionStateUI::procIsoSharePkgResult(const IsoSharePkgResult& result) {
  if (!result.relayPoolUI) {
    Zlog::log()->warning(
        QStringLiteral("[CSUI] INFO: procIsoSharePkgResult: relayPoolUI is null in share "
                       "package result"));
    return;
  }
  const RelayPoolUI imported = RelayPoolUI::fromMap(*result.relayPoolUI);
  const qint64 poolDbid = imported.relayPoolData->dbid;
  // The held pool object is filled with the new contents rather than replaced, because channels
  // point to it.
  if (PoolPtr* existing = relayPoolMap.find(poolDbid)) {
    (*existing)->relayPoolData = imported.relayPoolData;
    (*existing)->isConnected = imported.isConnected;
    Zlog::log()->info(
        QStringLiteral("[CSUI] procIsoSharePkgResult: Updating existing Relay Pool ") +
        num(poolDbid) + QStringLiteral(" after share pkg import"));
  } else {
    relayPoolMap.insert(poolDbid, std::make_shared<RelayPoolUI>(imported));
    Zlog::log()->info(QStringLiteral("[CSUI] procIsoSharePkgResult: Adding new Relay Pool ") +
                      num(poolDbid) + QStringLiteral(" after share pkg import"));
  }

  // A relay held already keeps its object and the chat spaces it lists, whichever map held it:
  // only the joined ones are added to it.
  QList<RelayPtr> relays;
  for (const QVariantMap& map : result.relayList()) {
    auto relay = std::make_shared<RelayStateUI>(RelayStateUI::fromMap(map));
    const qint64 dbid = relay->relayData->dbid;
    const bool online = relay->connState == RelayConnectionStatus::connected;
    // Picks the target map from the imported status alone; the lookup below searches both maps.
    // Relay 9 held offline and imported as connected is updated, put in the online map and then
    // removed from the offline one.
    QHash<qint64, RelayPtr>& into = online ? relayStateOnMap : relayStateOffMap;
    const QString kind = online ? QStringLiteral("connected") : QStringLiteral("disconnected");
    if (const RelayPtr existing = getRelayById(dbid)) {
      Zlog::log()->info(QStringLiteral("[CSUI] procIsoSharePkgResult: Updating existing ") + kind +
                        QStringLiteral(" Relay ") + num(dbid) +
                        QStringLiteral(" after share pkg import"));
      existing->relayData = relay->relayData;
      existing->connState = relay->connState;
      existing->lastError = relay->lastError;
      // From here on the held object stands for the relay, so the map entry and the collected list
      // both refer to the one that cards already use.
      relay = existing;
    } else {
      Zlog::log()->info(QStringLiteral("[CSUI] procIsoSharePkgResult: Adding new ") + kind +
                        QStringLiteral(" Relay ") + num(dbid) +
                        QStringLiteral(" after share pkg import"));
    }
    into.insert(dbid, relay);
    if (online) {
      relayStateOffMap.remove(dbid);
    } else {
      Zlog::log()->warning(QStringLiteral("[CSUI] procIsoSharePkgResult: WARN: Relay ") +
                           num(dbid) + QStringLiteral(" not connected after share pkg import"));
      relayStateOnMap.remove(dbid);
    }
    relays.append(relay);
  }

  // Each imported channel is listed on each relay of the package, whatever the pool's own relay
  // list says: two channels and three relays give up to six entries, fewer where a relay already
  // lists the dbid.
  for (const QVariantMap& map : result.channelList()) {
    auto channel = std::make_shared<ChannelStateUI>(ChannelStateUI::fromMap(map));
    _addChannelState(channel);
    // Searches all held pools, so a channel may also refer to one that was here before the import.
    if (const PoolPtr* pool = relayPoolMap.find(channel->relayPoolID)) {
      channel->relayPoolUI = *pool;
    } else {
      Zlog::log()->error(QStringLiteral("[CSUI] procIsoSharePkgResult: ERROR: Relay pool ") +
                         num(channel->relayPoolID) + QStringLiteral(" not found for channel ") +
                         num(channel->dbid));
    }
    for (const RelayPtr& relay : std::as_const(relays)) _listChannelOn(relay, channel);
  }
  _notifyRelayListWidgets();
}

// A dump for reading, not for parsing: the relay maps are hashes, so the order of their lines is
// not fixed. Relays are written by relayText, which leaves the access token out.
QString ConnectionStateUI::toString() const {
  QStringList channels;
  for (const ChannelPtr& c : channelStates) channels.append(c->toString());
  QStringList pools;
  for (const auto& [dbid, pool] : relayPoolMap) {
    pools.append(num(dbid) + QStringLiteral(": ") + pool->toString());
  }
  const auto relays = [](const QHash<qint64, RelayPtr>& map) {
    QStringList out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
      out.append(num(it.key()) + QStringLiteral(": ") + relayText(*it.value()));
    }
    return out.join(QLatin1Char('\n'));
  };
  return QStringLiteral("channelStates:\n") + channels.join(QLatin1Char('\n')) +
         QStringLiteral("\nrelayPoolMap:\n") + pools.join(QLatin1Char('\n')) +
         QStringLiteral("\nrelayStateOnMap:\n") + relays(relayStateOnMap) +
         QStringLiteral("\nrelayStateOffMap:\n") + relays(relayStateOffMap) + QLatin1Char('}');
}

}  // namespace tzm
