/*
 * Checks package de-duplication against a small fixed set of local channels, pools and relays. A
 * table drives the main test: each row builds a package, runs it through dedupSharePkgData and
 * compares the result, the last log line and the local records with what the row expects. Three
 * further tests cover the wording of the log for a reused relay, the agreement between the
 * priority-key list and the relays' keys, and a package that arrives as bytes carrying ids that
 * also exist locally. The relays come from one named set whose keys and addresses are chosen to
 * match, nearly match or clash with the local ones.
 */
#include "tessamir_core/bloc/share_pkg_tools.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tessamir_core/bloc/channel_state.h"
#include "tessamir_core/bloc/relay_pool_state.h"
#include "tessamir_core/bloc/relay_state.h"
#include "tessamir_core/share/share_pkg_test_support.h"

namespace tzm {
namespace {

using test::CapturedLog;
using RelayPtr = std::shared_ptr<RelayData>;

// What this device has, in registry order.
struct Local {
  // The priority key of a local relay is its priorityId or, without one, its dbid. That gives
  // Local One key 3, Local Two key 8 and Local Three key 17, and the expected lists in the tests
  // follow from these numbers.
  QList<std::shared_ptr<ChannelState>> channels;
  QList<std::shared_ptr<RelayPoolState>> pools;
  QList<std::shared_ptr<RelayState>> relays;

  Local() {
    for (auto [name, uuid] : {std::pair{"Home", "chan-home"}, std::pair{"Work", "chan-work"}}) {
      auto c = test::channel(name, uuid);
      // Read before the append, so the channels get dbids 0 and 1, the ids the foreign package
      // names later.
      c->dbid = channels.size();
      channels.append(std::make_shared<ChannelState>(c));
    }
    auto pool = test::pool("pool-local", QList<qint64>{3, 5});
    pool->dbid = 1;
    pool->name = "Local Pool";
    pool->relayDbIdList = {3, 5};
    pools.append(std::make_shared<RelayPoolState>(pool));
    relays.append(state(test::relay("Local One", "relay.example", 443, std::nullopt, 3)));
    // Same host and port as Local One but later in the list. The search stops at the first match,
    // so a result naming this relay would mean that registry order was not respected.
    relays.append(state(test::relay("Local Two", "relay.example", 443, std::nullopt, 8)));
    // Its priorityId 17 differs from its dbid 5, which shows whether the pool's id list takes the
    // dbid and the priority list takes the key.
    relays.append(state(test::relay("Local Three", "other.example", 7000, 17, 5)));
  }

  static std::shared_ptr<RelayState> state(RelayPtr r) { return std::make_shared<RelayState>(r); }

  // Every live record as its map form (relays with their priority keys).
  QVariantList snapshot() const {
    // Holds map values rather than the shared pointers, so a write to a live record between two
    // snapshots makes them differ. Comparing pointers would miss it.
    QVariantList out;
    for (const auto& c : channels) out.append(c->channelData->toMap());
    for (const auto& p : pools) out.append(p->relayPoolData->toMap());
    for (const auto& r : relays) out.append(r->relayData->toMap());
    return out;
  }
};

// The package's relays, by name, as a sharing device keys them.
RelayPtr pkgRelay(const char* name) {
  struct PkgRelayRow {
    const char* name;
    const char* host;
    qint64 port;
    qint64 priorityId;
  };
  static const PkgRelayRow rows[] = {
      {"New A", "new.example", 1, 3},          // its key is Local One's
      {"Shared B", "relay.example", 443, 5},   // Local One (the first of two on that address)
      {"Case C", "RELAY.EXAMPLE", 443, 9},     // host differs in case only
      {"Port D", "relay.example", 444, 11},    // another port
      {"Shared E", "other.example", 7000, 2},  // Local Three, whose live key is 17
  };
  for (const auto& s : rows) {
    if (QLatin1String(s.name) == QLatin1String(name)) {
      return test::relay(s.name, s.host, s.port, s.priorityId);
    }
  }
  // Callers dereference the result or hand it to the package, so a relay name in a test must match
  // a row exactly.
  return nullptr;
}

// One package and its expected outcome. Members left out of a row keep their defaults: false, an
// empty list or string, or no value. The rows use designated initializers, which must follow
// declaration order, so moving a member here means reordering the rows too.
struct Case {
  const char* what;
  QStringList channelUuids;
  const char* poolUuid;
  std::optional<QList<qint64>> priorityIds;  // none: a pool without mode data
  QList<qint64> relayDbIds;                  // the package pool's
  QStringList relays;

  bool duplicate = false;
  bool poolFound = false;
  QStringList newRelays;  // with their priority keys after de-duplication
  QList<qint64> newRelayKeys;
  QStringList reused;  // local relay names
  QList<qint64> wantRelayDbIds;
  std::optional<QList<qint64>> wantPriorityIds;
  QString lastLine;
};

// The closing line depends only on whether new relays remain. A package without relays therefore
// ends with kAll, and one whose relays are all new ends with kSome.
const QString kSome = "[SHARE] dedup completed with some unique relays";
const QString kAll = "[SHARE] dedup found all relays are duplicates";

// In the key clash row the list starts as {3, 5}. Shared B matches Local One, so its 5 becomes 3
// and the list is {3, 3}. New A also holds 3 and needs a fresh key: one above the highest key
// seen, the package's own 5 included, which is 6. Only the first entry is still unclaimed, so the
// list ends as {6, 3}.
const Case kCases[] = {
    {.what = "new pool, new relays",
     .channelUuids = {"chan-new"},
     .poolUuid = "pool-new",
     .priorityIds = QList<qint64>{9, 11},
     .relays = {"Case C", "Port D"},
     .newRelays = {"Case C", "Port D"},
     .newRelayKeys = {9, 11},
     .wantPriorityIds = QList<qint64>{9, 11},
     .lastLine = kSome},
    {.what = "second channel exists",
     .channelUuids = {"chan-new", "chan-work"},
     .poolUuid = "pool-local",
     .priorityIds = QList<qint64>{5},
     .relays = {"Shared B"},
     .duplicate = true},
    {.what = "a local channel's name, another uuid",
     .channelUuids = {"Home"},
     .poolUuid = "pool-new",
     .priorityIds = std::nullopt,
     .lastLine = kAll},
    {.what = "pool exists: its relays are not examined",
     .channelUuids = {"chan-new"},
     .poolUuid = "pool-local",
     .priorityIds = QList<qint64>{9, 5},
     .relays = {"Case C", "Shared B"},
     .poolFound = true,
     .newRelays = {"Case C", "Shared B"},
     .newRelayKeys = {9, 5},
     .wantPriorityIds = QList<qint64>{9, 5},
     .lastLine = "[SHARE] dedup found existing relay pool (Local Pool) uuid=pool-local"},
    {.what = "same relay by host and port, ids already in the list",
     .channelUuids = {"chan-new"},
     .poolUuid = "pool-new",
     .priorityIds = QList<qint64>{5, 11},
     .relayDbIds = {42},
     .relays = {"Shared B", "Port D"},
     .newRelays = {"Port D"},
     .newRelayKeys = {11},
     .reused = {"Local One"},
     .wantRelayDbIds = {42, 3},
     .wantPriorityIds = QList<qint64>{3, 11},
     .lastLine = kSome},
    {.what = "a new relay's key clashes with a reused local one",
     .channelUuids = {"chan-new"},
     .poolUuid = "pool-new",
     .priorityIds = QList<qint64>{3, 5},
     .relays = {"New A", "Shared B"},
     .newRelays = {"New A"},
     .newRelayKeys = {6},
     .reused = {"Local One"},
     .wantRelayDbIds = {3},
     .wantPriorityIds = QList<qint64>{6, 3},
     .lastLine = kSome},
    {.what = "a live key other than the dbid is the one the list takes",
     .channelUuids = {"chan-new"},
     .poolUuid = "pool-new",
     .priorityIds = QList<qint64>{2},
     .relays = {"Shared E"},
     .reused = {"Local Three"},
     .wantRelayDbIds = {5},
     .wantPriorityIds = QList<qint64>{17},
     .lastLine = kAll},
    {.what = "all relays known, no mode data",
     .channelUuids = {"chan-new"},
     .poolUuid = "pool-new",
     .priorityIds = std::nullopt,
     .relays = {"Shared B", "Shared E"},
     .reused = {"Local One", "Local Three"},
     .wantRelayDbIds = {3, 5},
     .lastLine = kAll},
    {.what = "nothing in it",
     .poolUuid = "pool-new",
     .priorityIds = QList<qint64>{},
     .wantPriorityIds = QList<qint64>{},
     .lastLine = kAll},
};

TEST(SharePkgDedup, TableOfLocalStates) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Built anew for each row, so a record changed by one row can't affect the next.
    const Local local;
    const QVariantList before = local.snapshot();

    QList<std::shared_ptr<ChannelData>> channels;
    for (const QString& uuid : c.channelUuids) channels.append(test::channel("Shared", uuid));
    auto pool = test::pool(c.poolUuid, c.priorityIds);
    pool->relayDbIdList = c.relayDbIds;
    QList<RelayPtr> relays;
    for (const QString& name : c.relays) relays.append(pkgRelay(name.toLatin1().constData()));
    const SharePkgData pkg(channels, pool, relays);
    const QVariantMap pkgBefore = pkg.toMap();

    CapturedLog log;
    const DedupResult result =
        SharePkgTools::dedupSharePkgData(local.channels, pkg, local.pools, local.relays);

    // Nothing local and nothing of the incoming package changed.
    EXPECT_EQ(local.snapshot(), before);
    EXPECT_EQ(pkg.toMap(), pkgBefore);
    // Compares pointers: the package must still hold the same record objects, because a relay that
    // needs a new key is copied first.
    EXPECT_EQ(pkg.relays, relays);

    EXPECT_EQ(result.isDuplicate, c.duplicate);
    // The channel check comes first and returns without a package or a log line, so the remaining
    // expectations don't apply. The duplicate row also names the local pool and a known relay,
    // which must not matter.
    if (c.duplicate) {
      EXPECT_FALSE(result.pkgData);
      EXPECT_FALSE(log.text().contains("[SHARE]"));
      continue;
    }
    // Ends the whole test on failure, so the dereference below is never reached without a value.
    ASSERT_TRUE(result.pkgData);
    const SharePkgData& got = *result.pkgData;
    EXPECT_EQ(got.channels, pkg.channels);
    // With a known pool only relayPoolState is added, so the package's own pool object is carried
    // on. Otherwise the pool is an adjusted copy and is compared by uuid and ids.
    if (c.poolFound) {
      EXPECT_EQ(got.relayPoolState, local.pools[0]);
      EXPECT_EQ(got.relayPool, pkg.relayPool);
    } else {
      EXPECT_FALSE(got.relayPoolState);
      EXPECT_EQ(got.relayPool->uuid, pkg.relayPool->uuid);
      EXPECT_EQ(got.relayPool->relayDbIdList, c.wantRelayDbIds);
    }
    QStringList newNames;
    QList<qint64> newKeys;
    for (const auto& r : got.relays) {
      newNames.append(r->name);
      // A missing key shows up as -1, which no row expects, instead of being dereferenced.
      newKeys.append(r->priorityId.value_or(-1));
    }
    EXPECT_EQ(newNames, c.newRelays);
    EXPECT_EQ(newKeys, c.newRelayKeys);
    QStringList reusedNames;
    for (const auto& s : got.relayStates) {
      // Reused entries must be the live state objects themselves, not copies with equal contents.
      EXPECT_TRUE(local.relays.contains(s));
      reusedNames.append(s->relayData->name);
    }
    EXPECT_EQ(reusedNames, c.reused);
    const auto& mode = got.relayPool->relayModeData;
    // A pool without mode data counts as having no list, which differs from the empty list
    // expected for the empty package.
    EXPECT_EQ(mode ? mode->relayPriorityIdList : std::nullopt, c.wantPriorityIds);
    EXPECT_TRUE(log.text().endsWith(c.lastLine)) << log.text().toStdString();
  }
}

// The log names the local relay, not the package's. Local One has no priorityId, so its dbid 3 is
// the key that replaces 5.
TEST(SharePkgDedup, ReusedRelayIsLoggedByItsLocalName) {
  const Local local;
  const SharePkgData pkg({test::channel("x", "chan-new")}, test::pool("p", QList<qint64>{5}),
                         {pkgRelay("Shared B")});
  CapturedLog log;
  SharePkgTools::dedupSharePkgData(local.channels, pkg, local.pools, local.relays);
  EXPECT_TRUE(
      log.text().contains("[SHARE] dedup found duplicate relay (Local One) "
                          "host=relay.example:443, replaced priorityId 5 -> 3"))
      << log.text().toStdString();
}

// The import keeps the package's priority-key list only when every entry is the key of one of
// the relays it is given (new ones by their priorityId, reused ones by their live key); the
// adjusted package must meet that, or the sharer's order is lost.
TEST(SharePkgDedup, AdjustedPriorityListNamesEachRelayOnce) {
  // Traced through: {3, 5, 11} becomes {12, 3, 11}, since 11 is the highest key and New A gets 12.
  // {5, 3} becomes {3, 6}. {2, 3, 9} becomes {17, 3, 9}, where New A keeps 3 because Local One is
  // not reused.
  const Local local;
  for (const QStringList& names :
       {QStringList{"New A", "Shared B", "Port D"}, QStringList{"Shared B", "New A"},
        QStringList{"Shared E", "New A", "Case C"}}) {
    QList<qint64> keys;
    QList<RelayPtr> relays;
    for (const QString& n : names) {
      relays.append(pkgRelay(n.toLatin1().constData()));
      keys.append(*relays.last()->priorityId);
    }
    const SharePkgData pkg({test::channel("x", "chan-new")}, test::pool("p", keys), relays);
    const auto got =
        SharePkgTools::dedupSharePkgData(local.channels, pkg, local.pools, local.relays).pkgData;
    ASSERT_TRUE(got);
    QList<qint64> relayKeys;
    for (const auto& r : got->relays) relayKeys.append(*r->priorityId);
    for (const auto& s : got->relayStates) {
      // Must follow the same rule as the de-duplication: priorityId first, then dbid.
      relayKeys.append(s->relayData->priorityId.value_or(s->relayData->dbid));
    }
    QList<qint64> list = *got->relayPool->relayModeData->relayPriorityIdList;
    // The collected keys put new relays before reused ones, unlike the list, so both are sorted
    // and only their contents are compared.
    std::sort(list.begin(), list.end());
    std::sort(relayKeys.begin(), relayKeys.end());
    EXPECT_EQ(list, relayKeys) << names.join(", ").toStdString();
  }
}

// A package from outside that names local ids (of the pool's relays, of a channel's members)
// and the local pool's relays: read and de-duplicated, it refers to local records only through
// the relays it shares an address with, and nothing local changed.
TEST(SharePkgDedup, ForeignPackageTouchesNoLocalRecord) {
  const Local local;
  const QVariantList before = local.snapshot();
  auto pool = test::pool("pool-new", QList<qint64>{5, 11});
  pool->relayDbIdList = {3, 5, 8};
  pool->channelDbIdList = {0, 1};
  auto channel = test::channel("Shared", "chan-new");
  channel->othersDbIdList = {0, 1};
  const SharePkgData sent({channel}, pool, {pkgRelay("Shared B"), pkgRelay("Port D")});
  // The round trip through bytes matters here: passing `sent` directly would leave its ids in
  // place. waitFor blocks until each coroutine has finished.
  const auto read = QCoro::waitFor(SharePkgData::fromBytes(QCoro::waitFor(sent.toBytes())));
  ASSERT_TRUE(read);

  const auto got =
      SharePkgTools::dedupSharePkgData(local.channels, *read, local.pools, local.relays).pkgData;
  ASSERT_TRUE(got);
  // De-duplication appends to the ids it receives, so if 3, 5 and 8 had survived reading, the
  // result would be {3, 5, 8, 3}. The single 3 is Local One's dbid, added for Shared B.
  EXPECT_EQ(got->relayPool->relayDbIdList, QList<qint64>{3});
  EXPECT_TRUE(got->relayPool->channelDbIdList.isEmpty());
  EXPECT_TRUE(got->channels[0]->othersDbIdList.isEmpty());
  EXPECT_EQ(got->relayStates, QList<std::shared_ptr<RelayStateBase>>{local.relays[0]});
  EXPECT_EQ(local.snapshot(), before);
}

}  // namespace
}  // namespace tzm
