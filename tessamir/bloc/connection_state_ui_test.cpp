/*
 * Feeds the UI store with worker-shaped data and checks what it files, links and reports. Small
 * builders make relay and pool view models and flatten them with toMap, the form in which
 * snapshots and share results carry them. Each test loads a snapshot or calls an add method, then
 * may apply a push, a share result or a delete, and reads back the maps, sorted lists, notifier
 * rows, alerts and log lines. The fixture provides the store, the app state and the channel
 * builder, whose channels land in the store at once.
 */
#include "tessamir/bloc/connection_state_ui.h"

#include <gtest/gtest.h>

#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using testui::UiStoreTest;

QVariantMap relayMap(qint64 dbid, const QString& name, RelayConnectionStatus status,
                     const QString& token = QStringLiteral("tok")) {
  RelayData data(dbid, name, QStringLiteral("10.0.0.") + QString::number(dbid), 4000 + dbid, token,
                 60, QStringLiteral("cuid"));
  return RelayStateUI(std::make_shared<RelayData>(data), status).toMap();
}

// The relay dbids are stored as given, in order and unchecked, so a test can name a relay that no
// snapshot holds.
QVariantMap poolMap(qint64 dbid, const QString& name, const QList<qint64>& relays,
                    bool connected = false) {
  auto pool = std::make_shared<RelayPoolData>(dbid, name, RelayMode::single);
  pool->relayDbIdList = relays;
  return RelayPoolUI(pool, connected).toMap();
}

// Keeps the order of the list, which lets a test compare sorting as plain text; a null entry would
// crash here.
QStringList names(const QList<ConnectionStateUI::RelayPtr>& relays) {
  QStringList out;
  for (const auto& r : relays) out.append(r->relayData->name);
  return out;
}

// The least that makes the abstract notifier usable: the tests read rows and never need a widget,
// so none is built.
class RelayRows : public DynamicListNotifyAbstract<RelayStateUI> {
 public:
  QWidget* genWidget(QWidget*, int, const QVariantMap&, int) override { return nullptr; }
};
class PoolRows : public DynamicListNotifyAbstract<RelayPoolUI> {
 public:
  QWidget* genWidget(QWidget*, int, const QVariantMap&, int) override { return nullptr; }
};

using ConnectionStateTest = UiStoreTest;

// One snapshot covers relay filing, the channel to pool link, the pool to relay link and the
// notifiers, then an empty one shows what a replacement clears.
TEST_F(ConnectionStateTest, SnapshotFilesRelaysByStatusAndLinksChannelsToPools) {
  // Channel 7 names a pool the snapshot carries, channel 8 one it lacks. Both must exist before
  // the snapshot, since linking works on the channels already in the store.
  auto linked = channel(7, {}, 1);
  auto orphan = channel(8, {}, 99);
  RelayRows abc, online;
  PoolRows pools;
  // The store holds these through QPointer, so they drop out by themselves when the test's locals
  // are destroyed.
  store().setAllNotify(&abc, &pools, &online);
  int appNotified = 0;
  QObject::connect(state().appStateNotify.get(), &ChangeNotifier::changed, [&] { ++appNotified; });

  IsoRelayState snapshot;
  // Given as C, A, B so that a sorted result cannot be the input order, and with two different
  // statuses that both count as offline.
  snapshot.relays = {relayMap(3, "C", RelayConnectionStatus::disconnected),
                     relayMap(1, "A", RelayConnectionStatus::connected),
                     relayMap(2, "B", RelayConnectionStatus::error_connect)};
  snapshot.relayPools = {poolMap(1, "zeta", {2, 1, 42}), poolMap(5, "Alpha pool", {})};
  // Keyed by channel dbid, not pool dbid. The pool map was built with connected false, so the true
  // seen on pool 1 below can only come through channel 7.
  snapshot.channelPoolConnected = {{7, true}};
  store().procIsoRelayState(snapshot);

  // A hash has no fixed key order; comparing its keys with a list works here because just one
  // relay is online.
  EXPECT_EQ(store().relayStateOnMap.keys(), QList<qint64>{1});
  // A leads because it is online; B and C follow by name within the offline group.
  EXPECT_EQ(names(store().relayStates()), (QStringList{"A", "B", "C"}));
  ASSERT_TRUE(linked->relayPoolUI);
  EXPECT_EQ(linked->relayPoolUI, *store().relayPoolMap.find(1)) << "the store's pool itself";
  EXPECT_TRUE(linked->relayPoolUI->isConnected);
  EXPECT_FALSE(orphan->relayPoolUI);
  EXPECT_TRUE(logged("[CSUI] procIsoRelayState: ERROR: Relay pool 99 not found for channel 8"));
  // The pool's relays get the channel; the dbid without a relay is skipped.
  EXPECT_EQ(store().getRelayById(2)->channels, QList<ConnectionStateUI::ChannelPtr>{linked});
  EXPECT_EQ(store().getRelayById(1)->channels.size(), 1);
  EXPECT_TRUE(store().getRelayById(3)->channels.isEmpty());
  // The relay page's lists are refilled: pools by name.
  EXPECT_EQ(abc.rowCount(), 3);
  EXPECT_EQ(online.rowAt(0)->relayData->name, "A");
  ASSERT_EQ(pools.rowCount(), 2);
  // "Alpha pool" was inserted second, so its first row shows the sort by name, while relayPools()
  // below still starts with "zeta".
  EXPECT_EQ(pools.rowAt(0)->relayPoolData->name, "Alpha pool");
  // One snapshot gives one app-wide notification, however many relays and pools it files.
  EXPECT_EQ(appNotified, 1);
  EXPECT_EQ(store().relayPools().at(0)->relayPoolData->name, "zeta") << "insertion order";

  // A second snapshot replaces everything; the channel list stays.
  store().procIsoRelayState({});
  EXPECT_TRUE(store().relayStates().isEmpty());
  EXPECT_EQ(store().channelStates.size(), 2);
}

// Capitals have lower code units than small letters (A is 65, B 66, a 97, b 98), so "Beta" comes
// before "alpha". A locale-aware or case-blind sort would fail here.
TEST_F(ConnectionStateTest, NamesSortByCodeUnit) {
  IsoRelayState snapshot;
  for (const char* name : {"beta", "Alpha", "alpha", "Beta"}) {
    // The size is read before the append, which numbers the relays 1 to 4.
    snapshot.relays.append(
        relayMap(snapshot.relays.size() + 1, name, RelayConnectionStatus::connected));
  }
  store().procIsoRelayState(snapshot);
  EXPECT_EQ(names(store().relayStatesAB()), (QStringList{"Alpha", "Beta", "alpha", "beta"}));
}

// Each case starts from A online and B offline, applies one push and checks the map, the status
// and the alert. A null alert means that none may appear.
TEST_F(ConnectionStateTest, ConnectionPushesMoveRelaysAndAlertWhenAllowed) {
  const struct {
    bool alertsOn;
    RelayConnectionStatus status;
    qint64 relay;
    const char* alert;
  } cases[] = {
      {true, RelayConnectionStatus::connected, 2, "[OK  ] B online"},
      {false, RelayConnectionStatus::connected, 2, nullptr},
      {true, RelayConnectionStatus::error_connect, 1, "[WARN] A offline"},
      {false, RelayConnectionStatus::connecting, 1, nullptr},
      {true, RelayConnectionStatus::connected, 77, nullptr},  // a relay the store lacks
  };
  for (const auto& c : cases) {
    // Alerts pile up in a list shared by all cases, so an earlier case's alert would otherwise be
    // counted again.
    GlobalUIAlert::clearAlertList();
    state().settingsState.userSettings.showRelayAlerts = c.alertsOn;
    // Loading a fresh snapshot per case puts the relays back in their starting maps and the pool
    // back to not connected.
    IsoRelayState snapshot;
    snapshot.relays = {relayMap(1, "A", RelayConnectionStatus::connected),
                       relayMap(2, "B", RelayConnectionStatus::error_connect)};
    snapshot.relayPools = {poolMap(1, "p", {1, 2})};
    store().procIsoRelayState(snapshot);

    RelayConnectionStateResult push;
    push.relayDbid = c.relay;
    push.state = c.status;
    // Pool 9 does not exist; its entry must be passed over without keeping pool 1 from taking its
    // flag.
    push.relayPoolConnected = {{1, true}, {9, true}};
    push.lastConnected = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    store().procRelayConnectionState(push);

    // Checked before the unknown relay branches off: pool flags apply even when the push names a
    // relay the store lacks.
    EXPECT_TRUE((*store().relayPoolMap.find(1))->isConnected);
    // A push never creates a relay: 77 stays out of the online map and raises no alert, although
    // alerts are on.
    if (c.relay == 77) {
      EXPECT_EQ(store().relayStateOnMap.keys(), QList<qint64>{1});
      EXPECT_TRUE(alerts().isEmpty());
      continue;
    }
    const bool online = c.status == RelayConnectionStatus::connected;
    EXPECT_EQ(store().relayStateOnMap.contains(c.relay), online);
    EXPECT_EQ(store().relayStateOffMap.contains(c.relay), !online);
    EXPECT_EQ(store().getRelayById(c.relay)->connState, c.status);
    if (online) {
      EXPECT_EQ(store().getRelayById(c.relay)->relayData->lastConnected, push.lastConnected);
    }
    EXPECT_EQ(alerts(), c.alert ? QStringList{c.alert} : QStringList{}) << c.alertsOn;
  }
}

// Runs a failed import first, then one that mixes known and new relays with a known and a missing
// pool.
TEST_F(ConnectionStateTest, ShareImport) {
  // Both channels get the same uuid on purpose, so the uuid map has to choose between them while
  // the dbid map keeps both.
  auto joined = [](qint64 dbid, qint64 pool) {
    ChannelStateUI c(dbid, SomebodyStateUI("me"), "joined", {}, pool, "uuid-j");
    return c.toMap();
  };
  IsoRelayState snapshot;
  snapshot.relays = {relayMap(1, "A", RelayConnectionStatus::connected),
                     relayMap(2, "B", RelayConnectionStatus::connected)};
  snapshot.relayPools = {poolMap(1, "p", {1})};
  store().procIsoRelayState(snapshot);
  // Held to compare object identity after the import; screens that hold the relay depend on it not
  // being swapped.
  const auto relayA = store().getRelayById(1);

  // No pool (the import failed in the worker): nothing changes.
  store().procIsoSharePkgResult(IsoSharePkgResult());
  EXPECT_TRUE(logged("[CSUI] INFO: procIsoSharePkgResult: relayPoolUI is null"));
  EXPECT_TRUE(store().channelStates.isEmpty());

  // Onto an online relay, a relay now offline and a new one; into the known pool.
  const IsoSharePkgResult result = IsoSharePkgResult::fromObjects(
      {joined(11, 1), joined(12, 5)}, poolMap(1, "renamed", {1, 2, 3}, true),
      {relayMap(1, "A", RelayConnectionStatus::connected),
       relayMap(2, "B", RelayConnectionStatus::disconnected),
       relayMap(3, "C", RelayConnectionStatus::disconnected)});
  store().procIsoSharePkgResult(result);

  EXPECT_EQ(store().getRelayById(1), relayA) << "the relay object is kept";
  // Both imported channels are listed on the relay, including channel 12, whose pool was not
  // found.
  EXPECT_EQ(relayA->channels.size(), 2);
  EXPECT_EQ(store().relayStateOnMap.keys(), QList<qint64>{1});
  EXPECT_TRUE(store().relayStateOffMap.contains(2) && store().relayStateOffMap.contains(3));
  EXPECT_TRUE(logged("[CSUI] procIsoSharePkgResult: WARN: Relay 3 not connected after share"));
  EXPECT_TRUE(logged("[CSUI] procIsoSharePkgResult: Updating existing Relay Pool 1 after share"));
  EXPECT_EQ((*store().relayPoolMap.find(1))->relayPoolData->name, "renamed");
  ASSERT_EQ(store().channelStates.size(), 2);
  EXPECT_EQ(store().getChannelByDbid(11)->relayPoolUI, *store().relayPoolMap.find(1));
  EXPECT_FALSE(store().getChannelByDbid(12)->relayPoolUI);
  EXPECT_EQ(store().getChannelByUuid("uuid-j")->dbid, 12) << "a later entry with the key wins";
  EXPECT_TRUE(logged("[CSUI] procIsoSharePkgResult: ERROR: Relay pool 5 not found for channel 12"));
}

// Relays added to pools start online, those added alone start offline; a missing pool or channel
// is logged and the rest still goes through.
TEST_F(ConnectionStateTest, AddsAndDeletes) {
  store().addRelayPool(RelayPoolUI(std::make_shared<RelayPoolData>(4, "p", RelayMode::single)));
  const RelayData relay(-1, "R", "h", 1, "tok", 60, "c");
  // Pool 6 is missing: pool 4 still receives relay 9 and the relay is still returned.
  const auto added = store().addRelayToPools(relay.copyWith(9), {4, 6});
  EXPECT_EQ((*store().relayPoolMap.find(4))->relayPoolData->relayDbIdList, QList<qint64>{9});
  EXPECT_TRUE(logged("[CSUI] FATAL: addRelayToPools() ERROR: Relay pool 6 not found"));
  EXPECT_EQ(store().relayStateOnMap.value(9), added) << "online until its first push";
  store().addRelayOnly(relay.copyWith(10));
  EXPECT_EQ(store().relayStateOffMap.value(10)->connState, RelayConnectionStatus::disconnected);

  // The local pointer keeps the channel alive after its deletion, so its uuid can still be looked
  // up at the end.
  auto c = channel(3);
  EXPECT_FALSE(store().deleteChannel(42));
  EXPECT_TRUE(logged("[CSUI] deleteChannel() failed, channel not found: 42"));
  EXPECT_TRUE(store().deleteChannel(3));
  EXPECT_TRUE(store().channelStates.isEmpty());
  EXPECT_FALSE(store().getChannelByUuid(c->uuid));
}

// Uses one online and one offline relay, each with its own token, so both map sections are
// searched for a leak. The line break in the first name must not reach the text as it stands, or a
// peer could forge a log line.
TEST_F(ConnectionStateTest, TextFormNeverShowsATokenNorPeerLineBreaks) {
  IsoRelayState snapshot;
  snapshot.relays = {relayMap(1, "evil\nname", RelayConnectionStatus::connected, "tok-SECRET-1"),
                     relayMap(2, "B", RelayConnectionStatus::disconnected, "tok-SECRET-2")};
  snapshot.relayPools = {poolMap(1, "p", {1, 2})};
  channel(5);
  store().procIsoRelayState(snapshot);
  const QString text = store().toString();
  EXPECT_TRUE(text.startsWith("channelStates:\n"));
  EXPECT_TRUE(text.contains("\nrelayStateOffMap:\n2: |B  "));
  EXPECT_TRUE(text.endsWith('}'));
  EXPECT_FALSE(text.contains("SECRET"));
  EXPECT_FALSE(text.contains("evil\nname"));
}

}  // namespace
}  // namespace tzm
