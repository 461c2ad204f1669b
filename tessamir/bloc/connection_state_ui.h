// The UI's registry of chat spaces, relays and relay pools as the view models the screens show.
// Filled from the worker's first reply and its relay snapshot, kept current by its pushes and by
// the UI actions that add channels, relays and pools. It hands out the view-model objects
// themselves; everything runs on the UI thread.
//
// After each relay or pool change it refills the relay page's three list notifiers, when that
// page has registered them, and notifies AppState::appStateNotify.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "tessamir/ui_utilz/dynamic_list_notify_abstract.h"
#include "tessamir_core/asyncz/insertion_ordered_map.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/bloc/relay_state_ui.h"
#include "tessamir_core/iso_records/iso_records.h"
#include "tessamir_core/view_models/relay_pool_ui.h"

namespace tzm {

class ConnectionStateUI {
 public:
  using ChannelPtr = std::shared_ptr<ChannelStateUI>;
  using RelayPtr = std::shared_ptr<RelayStateUI>;
  using PoolPtr = std::shared_ptr<RelayPoolUI>;
  using RelayListNotify = DynamicListNotifyAbstract<RelayStateUI>;
  using PoolListNotify = DynamicListNotifyAbstract<RelayPoolUI>;

  static ConnectionStateUI& instance();
  // Between tests: every map and list emptied, no notifier registered.
  void resetForTesting();

  // Every chat space, in the order received or added; the two maps hold the same ones.
  QList<ChannelPtr> channelStates;
  QHash<qint64, ChannelPtr> channelStateMap;
  QHash<QString, ChannelPtr> channelUuidMap;
  // Pools by dbid, in insertion order.
  InsertionOrderedMap<qint64, PoolPtr> relayPoolMap;
  // A relay is in at most one of the two once the worker has reported on it.
  QHash<qint64, RelayPtr> relayStateOnMap;
  QHash<qint64, RelayPtr> relayStateOffMap;
  // The relay page's notifiers while it is open (all relays by name, the pools, online first).
  QPointer<RelayListNotify> relayABCNotify;
  QPointer<PoolListNotify> relayPoolNotify;
  QPointer<RelayListNotify> relayOnlineNotify;

  // ---- reading
  // The list becomes channelStates; both maps are rebuilt (a later entry with a key wins).
  void setChannelStates(QList<ChannelPtr> channels);
  ChannelPtr getChannelByUuid(const QString& uuid) const { return channelUuidMap.value(uuid); }
  ChannelPtr getChannelByDbid(qint64 dbid) const { return channelStateMap.value(dbid); }
  // Online first, else offline; null when neither holds it.
  RelayPtr getRelayById(qint64 relayDbid) const;
  // Online relays by name, then offline relays by name.
  QList<RelayPtr> relayStates() const;
  // All relays by name.
  QList<RelayPtr> relayStatesAB() const;
  // Pools by name / in the map's insertion order.
  QList<PoolPtr> relayPoolsAB() const;
  QList<PoolPtr> relayPools() const;

  // ---- changing
  ChannelPtr addChannel(const ChannelData& channel);
  bool deleteChannel(qint64 channelDbid);
  RelayPtr addRelayOnly(const RelayData& relay);
  RelayPtr addRelayToPools(const RelayData& relay, const QList<qint64>& relayPoolDbids);
  void addRelayPool(const RelayPoolUI& pool);
  // After a stored pool update: the store's pool takes the record that was sent.
  void updateRelayPool(const RelayPoolData& pool);
  // After the worker stored a relay's active flag: the relay's record takes it and the relay
  // lists refresh. Nothing when the relay is unknown.
  void setRelayActive(qint64 relayDbid, bool isActive);
  void setAllNotify(RelayListNotify* abc, PoolListNotify* pools, RelayListNotify* online);

  // ---- the worker's pushes
  void procIsoRelayState(const IsoRelayState& state);
  void procRelayConnectionState(const RelayConnectionStateResult& push);
  void procIsoSharePkgResult(const IsoSharePkgResult& result);

  // For logs: every chat space, pool and relay, never a relay's access token.
  QString toString() const;

 private:
  ConnectionStateUI() = default;
  void _addChannelState(const ChannelPtr& channel);
  // Each relay lists a chat space at most once, by dbid.
  static void _listChannelOn(const RelayPtr& relay, const ChannelPtr& channel);
  void _notifyRelayListWidgets();
  void _procRelayConnect(const RelayConnectionStateResult& push);
  void _procRelayDisconnect(qint64 relayDbid, RelayConnectionStatus status);
  bool _showRelayAlerts() const;
};

}  // namespace tzm
