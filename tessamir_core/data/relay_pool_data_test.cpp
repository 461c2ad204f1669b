/*
 * Checks a relay pool and its mode data against fixed bytes, maps and id lists. One group runs
 * records through a registry in their stored form, and another goes through toMap and fromMap. The
 * rest call the methods that change a pool or derive one from another, then compare both priority
 * lists, since a method may have to change one and leave the other alone. Expected lists tell an
 * absent list from an empty one. Mode data is held by shared pointer, so several tests build their
 * pools anew to keep one change from reaching another's expectation.
 */
#include "tessamir_core/data/relay_pool_data.h"

#include <gtest/gtest.h>

#include "tessamir_core/data/relay_test_support.h"

namespace tzm {
namespace {

using test::Bytes;
using test::hex;
using Ids = QList<qint64>;

// Relay ids come first and priority keys second; both have the same type, so swapped arguments
// would still compile. Pass std::nullopt for an absent list and Ids{} for one that is present but
// empty.
std::shared_ptr<RelayPoolModeData> modeData(std::optional<Ids> byDbid, std::optional<Ids> byKey) {
  auto d = std::make_shared<RelayPoolModeData>();
  d->relayDbIdPriorityList = std::move(byDbid);
  d->relayPriorityIdList = std::move(byKey);
  return d;
}

// The uuid is set by hand because a generated one would differ on each call, and both the byte
// comparison and equals need a fixed value. The priority list runs opposite to the relay list, so
// taking one for the other shows up.
RelayPoolData samplePool() {
  RelayPoolData p(0, QStringLiteral("P"), RelayMode::multi);
  p.uuid = QStringLiteral("u");
  p.relayDbIdList = {0, 1};
  p.channelDbIdList = {2};
  p.relayModeData = modeData(Ids{1, 0}, std::nullopt);
  return p;
}

// Type 37, 7 fields; the mode as a RelayMode value (type 38), the mode data as a
// RelayPoolModeData record (type 45) with its own 2 fields.
const Bytes kSamplePool =
    hex("25"
        "07"
        "0001"
        "0000000000000000"  // dbid 0
        "010401000000"
        "50"  // name "P"
        "020401000000"
        "75"      // uuid "u"
        "032602"  // relayMode multi
        "040602000000"
        "0000000000000000"
        "000000000000f03f"  // relayDbIdList [0, 1]
        "050601000000"
        "0000000000000040"  // channelDbIdList [2]
        "062d"
        "02"
        "000602000000"
        "000000000000f03f"
        "0000000000000000"  // relayDbIdPriorityList [1, 0]
        "0100");            // relayPriorityIdList absent

// GoogleTest builds a new fixture for each TEST_F, so the tests do not share a registry.
struct RelayPoolDataTest : ::testing::Test {
  test::SealedRegistry box;
};

TEST_F(RelayPoolDataTest, BodyByteForByte) {
  // Writing and reading are each held against the same fixed bytes. A round trip alone would still
  // pass if both sides changed the format in the same way.
  EXPECT_EQ(box.stored(samplePool()), kSamplePool);
  auto back = box.read<RelayPoolData>(kSamplePool);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->equals(samplePool()));

  // The counterpart of the sample pool's mode data: here the relay-id list is absent and the key
  // list present, so both lists are pinned in both states.
  EXPECT_EQ(box.stored(*modeData(std::nullopt, Ids{7, 5})), hex("2d"
                                                                "02"
                                                                "0000"
                                                                "010602000000"
                                                                "0000000000001c40"
                                                                "0000000000001440"));
}

TEST_F(RelayPoolDataTest, AbsentFieldsTakeTheirDefaults) {
  // Only dbid and name: a new uuid, mode single, empty lists, no mode data.
  auto p =
      box.read<RelayPoolData>(hex("25"
                                  "02"
                                  "0001"
                                  "0000000000001c40"
                                  "010401000000"
                                  "50"));
  // An assertion rather than an expectation, because the lines below dereference the result.
  ASSERT_TRUE(p);
  EXPECT_EQ(p->dbid, 7);
  // A generated uuid has no fixed value to compare with, so its length is what can be checked.
  EXPECT_EQ(p->uuid.size(), 24);
  EXPECT_EQ(p->relayMode, RelayMode::single);
  EXPECT_TRUE(p->relayDbIdList.isEmpty());
  EXPECT_TRUE(p->channelDbIdList.isEmpty());
  EXPECT_FALSE(p->relayModeData);

  // Absent fields have defaults, but a missing name, a null dbid or a value of the wrong type is
  // refused. The record bytes are passed to the failure message to tell which entry failed.
  for (const char* bad : {"25"
                          "01"
                          "0001"
                          "0000000000001c40",  // no name
                          "25"
                          "02"
                          "0000"
                          "010401000000"
                          "50",  // dbid null
                          "25"
                          "02"
                          "000301"
                          "010401000000"
                          "50",  // dbid a bool
                          "25"
                          "03"
                          "0001"
                          "0000000000001c40"
                          "010401000000"
                          "50"
                          "030401000000"
                          "78"}) {  // mode a string
    EXPECT_THROW(test::readStored(box.registry, hex(bad)), RecordTypeError) << bad;
  }
  // The cut removes the last byte of the nested mode data record, so the outer fields before it
  // are still whole. Any exception type is accepted here.
  EXPECT_ANY_THROW(
      test::readStored(box.registry, Bytes(kSamplePool.begin(), kSamplePool.end() - 1)));
}

TEST(RelayPoolData, MapFormRoundTrips) {
  const RelayPoolData p = samplePool();
  const QVariantMap m = p.toMap();
  // The map form carries the mode by its name, whereas the stored form carries a typed RelayMode
  // value.
  EXPECT_EQ(m.value("relayMode").toString(), QStringLiteral("multi"));
  // QVariantMap keeps its keys sorted, so the expected list is alphabetical and not in the order
  // of the fields. A new field has to be added at its sorted place.
  EXPECT_EQ(m.keys(), (QStringList{"channelDbIdList", "dbid", "name", "relayDbIdList", "relayMode",
                                   "relayModeData", "uuid"}));
  const QVariantMap md = m.value("relayModeData").toMap();
  // QVariantMap::value gives an invalid QVariant for a missing key, and that counts as null too,
  // so this holds whether an absent list is written as null or left out.
  EXPECT_TRUE(md.value("relayPriorityIdList").isNull());
  EXPECT_EQ(md.value("relayDbIdPriorityList").toList().size(), 2);
  EXPECT_TRUE(RelayPoolData::fromMap(m).equals(p));

  RelayPoolData bare = samplePool();
  bare.relayModeData.reset();
  EXPECT_TRUE(bare.toMap().value("relayModeData").isNull());
  EXPECT_TRUE(RelayPoolData::fromMap(bare.toMap()).equals(bare));
}

TEST(RelayPoolData, FromMapRules) {
  // The map form is more lenient than the stored one: without a dbid or a name it falls back to -1
  // and an empty name instead of throwing.
  const RelayPoolData empty = RelayPoolData::fromMap({});
  EXPECT_EQ(empty.dbid, -1);
  EXPECT_EQ(empty.name, QString());
  EXPECT_EQ(empty.relayMode, RelayMode::single);
  EXPECT_EQ(empty.uuid.size(), 24);
  // Each read without a uuid generates another one, so two pools read from the same incomplete map
  // do not match each other by uuid.
  EXPECT_NE(empty.uuid, RelayPoolData::fromMap({}).uuid);
  EXPECT_TRUE(empty.relayDbIdList.isEmpty());
  EXPECT_TRUE(empty.channelDbIdList.isEmpty());
  EXPECT_FALSE(empty.relayModeData);

  EXPECT_EQ(RelayPoolData::fromMap({{"relayMode", "backup"}}).relayMode, RelayMode::backup);
  // Nested mode data is accepted as a QVariantHash as well as a QVariantMap.
  QVariantHash hashed{{"relayPriorityIdList", QVariantList{5, 7}}};
  EXPECT_EQ(RelayPoolData::fromMap({{"relayModeData", hashed}}).relayModeData->relayPriorityIdList,
            (Ids{5, 7}));

  // Nothing is coerced: mode names are case-sensitive, a mode given as a number is refused,
  // numeric strings do not become ids, and 1.5 is not cut to 1. List elements are checked one by
  // one, so a single wrong one fails the whole map.
  const QVariantMap bad[] = {
      {{"relayMode", "Multi"}},
      {{"relayMode", 2}},
      {{"relayDbIdList", QVariantList{1, "2"}}},
      {{"channelDbIdList", "1,2"}},
      {{"relayModeData", QVariantList{}}},
      {{"relayModeData", QVariantMap{{"relayPriorityIdList", QVariantList{1.5}}}}},
      {{"dbid", "3"}},
      {{"name", 3}},
  };
  for (const auto& m : bad) {
    EXPECT_THROW(RelayPoolData::fromMap(m), RecordTypeError) << m.firstKey().toStdString();
  }

  // A null entry reads as an absent list, just like a missing key, while the empty list below
  // stays present. Code that derives or repairs priorities depends on that difference.
  const RelayPoolModeData d = RelayPoolModeData::fromMap({{"relayDbIdPriorityList", QVariant()}});
  EXPECT_FALSE(d.relayDbIdPriorityList);
  EXPECT_FALSE(d.relayPriorityIdList);
  EXPECT_EQ(
      RelayPoolModeData::fromMap({{"relayDbIdPriorityList", QVariantList{}}}).relayDbIdPriorityList,
      Ids{});
}

TEST(RelayPoolData, ReconcileDbIdPriorityList) {
  struct Case {
    Ids relays;
    std::optional<Ids> priority;
    std::optional<Ids> expected;
    bool changed;
  };
  // The second case keeps its order although the pool lists its relays differently, since order is
  // the very thing the list records. An empty list is filled in pool order, and a pool without
  // relays ends with an empty list, not an absent one.
  const Case cases[] = {
      {{1, 2, 3}, Ids{3, 1, 3, 9}, Ids{3, 1, 2}, true},  // stale 9 and repeated 3 dropped, 2 added
      {{1, 2, 3}, Ids{3, 1, 2}, Ids{3, 1, 2}, false},
      {{1, 2, 3}, Ids{}, Ids{1, 2, 3}, true},
      {{}, Ids{4}, Ids{}, true},
      {{1, 2, 3}, std::nullopt, std::nullopt, false},  // nothing to repair
  };
  for (const auto& c : cases) {
    RelayPoolData p(1, "p", RelayMode::multi);
    p.relayDbIdList = c.relays;
    // The key list holds an unrelated 8 so that the last check in the loop can show that the
    // repair leaves it alone.
    p.relayModeData = modeData(c.priority, Ids{8});
    EXPECT_EQ(p.reconcileDbIdPriorityList(), c.changed);
    EXPECT_EQ(p.relayModeData->relayDbIdPriorityList, c.expected);
    EXPECT_EQ(p.relayModeData->relayPriorityIdList, Ids{8});
  }
  // Without mode data the repair returns false and creates none, unlike addRelay on a multi pool,
  // which does create it.
  RelayPoolData none(1, "p", RelayMode::multi);
  none.relayDbIdList = {1, 2};
  EXPECT_FALSE(none.reconcileDbIdPriorityList());
  EXPECT_FALSE(none.relayModeData);
}

TEST(RelayPoolData, AddRelay) {
  // In a single pool addRelay changes the relay list alone, so adding a relay twice reports false
  // the second time and no mode data appears.
  RelayPoolData single(1, "s", RelayMode::single);
  EXPECT_TRUE(single.addRelay(4));
  EXPECT_FALSE(single.addRelay(4));
  EXPECT_EQ(single.relayDbIdList, Ids{4});
  EXPECT_FALSE(single.relayModeData);

  RelayPoolData multi(1, "m", RelayMode::multi);
  // The relay is put in the list directly, bypassing addRelay, so the pool starts with a relay
  // that has no place in the priority order.
  multi.relayDbIdList = {4};
  EXPECT_TRUE(multi.addRelay(4)) << "listed, but missing from the priority list";
  EXPECT_EQ(multi.relayModeData->relayDbIdPriorityList, Ids{4});
  EXPECT_FALSE(multi.addRelay(4));
  EXPECT_TRUE(multi.addRelay(6));
  EXPECT_EQ(multi.relayDbIdList, (Ids{4, 6}));
  EXPECT_EQ(multi.relayModeData->relayDbIdPriorityList, (Ids{4, 6}));
  // addRelay works with local ids and leaves the key list absent; keys are handed out by
  // initRelayMode.
  EXPECT_FALSE(multi.relayModeData->relayPriorityIdList);

  // The channel is listed twice to show that removeChannel drops every occurrence: {1, 2, 1}
  // becomes {2}.
  multi.channelDbIdList = {1, 2, 1};
  multi.removeChannel(1);
  EXPECT_EQ(multi.channelDbIdList, Ids{2});
}

// Makes a new record on each call, which matters because initRelayMode writes missing keys into
// the records it is given. The token text "secret" is what the log check searches for.
std::shared_ptr<RelayData> relay(qint64 dbid, std::optional<qint64> priorityId = std::nullopt) {
  auto r =
      std::make_shared<RelayData>(dbid, QStringLiteral("r%1").arg(dbid), "h", 1, "secret", 60, "u");
  r->priorityId = priorityId;
  return r;
}

TEST(RelayPoolData, InitRelayModeDerivesTheDbIdListFromThePriorityKeys) {
  struct Case {
    const char* name;
    std::optional<Ids> keys;
    Ids expectedKeys;
    Ids expectedDbids;
    bool rebuilt;
  };
  // Relay 12 has key 5 and relay 11 has key 7. Kept keys {7, 5} therefore resolve to {11, 12},
  // while a rebuild takes the keys in the order of the given relays, {5, 7}, and yields {12, 11}.
  // Key 9 belongs to no relay and forces a rebuild; the subset {7} is kept and leaves relay 12
  // without a place.
  const Case cases[] = {
      {"kept", Ids{7, 5}, Ids{7, 5}, Ids{11, 12}, false},
      {"stale entry", Ids{7, 5, 9}, Ids{5, 7}, Ids{12, 11}, true},
      {"a subset is not stale", Ids{7}, Ids{7}, Ids{11}, false},
      {"absent", std::nullopt, Ids{5, 7}, Ids{12, 11}, true},
      {"empty", Ids{}, Ids{5, 7}, Ids{12, 11}, true},
  };
  for (const auto& c : cases) {
    // Created inside the loop so that each case counts its own log lines.
    test::CapturedZlog log;
    RelayPoolData p(1, "m", RelayMode::multi);
    // The "absent" case leaves the mode data null altogether, so it also checks that initRelayMode
    // creates it.
    if (c.keys) p.relayModeData = modeData(std::nullopt, c.keys);
    p.initRelayMode({relay(12, 5), relay(11, 7)});
    EXPECT_EQ(p.relayModeData->relayPriorityIdList, c.expectedKeys) << c.name;
    EXPECT_EQ(p.relayModeData->relayDbIdPriorityList, c.expectedDbids) << c.name;
    const QStringList lines = log.lines();
    EXPECT_TRUE(lines.filter("[RPD] Building sequential priority ID list from 2 relays").size() ==
                (c.rebuilt ? 1 : 0))
        << c.name;
    // The stale message is expected for a list that had entries and was rebuilt. Absent and empty
    // lists are rebuilt without it.
    EXPECT_EQ(lines.filter("[RPD] Priority ID list contains stale entries, rebuilding").size(),
              c.keys && !c.keys->isEmpty() && c.rebuilt ? 1 : 0)
        << c.name;
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("[TRACE] "));
    EXPECT_TRUE(lines[0].endsWith("[RPD] _relayModeMulti() relays: 2"));
    EXPECT_TRUE(lines[1].contains("[RPD]   |r12  "));
    EXPECT_TRUE(lines[1].endsWith("  12  h  1  60  u  false  false|"));
    // The relay descriptions in the log must leave out the access token.
    for (const auto& line : lines) EXPECT_FALSE(line.contains("secret")) << line.toStdString();
  }
}

TEST(RelayPoolData, InitRelayModeGivesUnstoredRelaysPositionKeys) {
  RelayPoolData p(1, "m", RelayMode::multi);
  // The 3 matches none of the relays below, which makes an untouched list distinguishable from one
  // that was cleared or derived again.
  p.relayModeData = modeData(Ids{3}, std::nullopt);
  auto a = relay(-1), b = relay(-1), c = relay(-1, 9);
  p.initRelayMode({a, b, c});
  // Missing keys are filled with the relay's position in the given list, 0 and 1 here. The third
  // relay sits at position 2 but already has key 9, and the new key list follows the relays'
  // order.
  EXPECT_EQ(a->priorityId, 0);
  EXPECT_EQ(b->priorityId, 1);
  EXPECT_EQ(c->priorityId, 9) << "a key it has is kept";
  EXPECT_EQ(p.relayModeData->relayPriorityIdList, (Ids{0, 1, 9}));
  EXPECT_EQ(p.relayModeData->relayDbIdPriorityList, Ids{3}) << "left as it was";
}

TEST(RelayPoolData, InitRelayModeWithSharedKeysAndOtherModes) {
  RelayPoolData p(1, "m", RelayMode::multi);
  p.relayModeData = modeData(std::nullopt, Ids{7, 5});
  // Two relays share key 5 (the later wins), none has 7: the list is stale and rebuilt.
  p.initRelayMode({relay(12, 5), relay(13, 5)});
  EXPECT_EQ(p.relayModeData->relayPriorityIdList, (Ids{5, 5}));
  // The key list has one entry per relay and both look up key 5, so 13 appears twice and 12 not at
  // all. In a pool listing 12 and 13, reconcileDbIdPriorityList would turn this into {13, 12}.
  EXPECT_EQ(p.relayModeData->relayDbIdPriorityList, (Ids{13, 13}));

  // A key list kept as it is but naming a relay that is gone from the given relays.
  RelayPoolData q(1, "m", RelayMode::multi);
  // Key 5 belongs to the given relay 12, so the list is kept and resolves to {12}.
  q.relayModeData = modeData(std::nullopt, Ids{5});
  auto only = relay(12, 5);
  q.initRelayMode({only});
  EXPECT_EQ(q.relayModeData->relayDbIdPriorityList, Ids{12});

  // A pool shared in any mode gets the same set-up; only a value outside the modes fails.
  RelayPoolData multi(1, "m", RelayMode::multi);
  multi.initRelayMode({relay(1, 4), relay(2)});
  ASSERT_EQ(multi.relayModeData->relayDbIdPriorityList, (Ids{1, 2}));
  // The multi pool's result is the yardstick for the other modes. Each round makes its own relays,
  // because reused ones would already carry the keys assigned in an earlier round.
  for (RelayMode mode : {RelayMode::single, RelayMode::mirror, RelayMode::split, RelayMode::backup,
                         RelayMode::random}) {
    RelayPoolData other(1, "o", mode);
    other.initRelayMode({relay(1, 4), relay(2)});
    ASSERT_TRUE(other.relayModeData) << toString(mode).toStdString();
    EXPECT_TRUE(other.relayModeData->equals(*multi.relayModeData)) << toString(mode).toStdString();
  }
  RelayPoolData unknown(1, "u", static_cast<RelayMode>(17));
  // Both lists are filled beforehand so that the final check proves the mode data was cleared even
  // though the call threw.
  unknown.relayModeData = modeData(Ids{1}, Ids{1});
  try {
    unknown.initRelayMode({relay(1)});
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), "RelayPoolData.initRelayMode: unknown relay mode 17");
  }
  EXPECT_FALSE(unknown.relayModeData);
}

TEST(RelayPoolData, SanitizeLeavesThePoolAndDropsLocalIds) {
  RelayPoolData p = samplePool();
  // The sample has no key list, and sanitize needs one to carry over. The numbers equal those of
  // the relay-id list, so the null check below is what shows that the local ids were left out.
  p.relayModeData->relayPriorityIdList = Ids{1, 0};
  const RelayPoolData s = RelayPoolData::sanitize(p);
  EXPECT_EQ(s.dbid, -1);
  EXPECT_EQ(s.uuid, p.uuid);
  EXPECT_EQ(s.relayMode, p.relayMode);
  EXPECT_EQ(s.name.split(' ').size(), 3);
  EXPECT_TRUE(s.relayDbIdList.isEmpty());
  EXPECT_TRUE(s.channelDbIdList.isEmpty());
  EXPECT_EQ(s.relayModeData->relayPriorityIdList, (Ids{1, 0}));
  EXPECT_TRUE(s.toMap().value("relayModeData").toMap().value("relayDbIdPriorityList").isNull());
  // The sanitized pool has mode data of its own; with the shared pointer that copyWith passes on,
  // dropping the local ids would have emptied the source's list too.
  EXPECT_NE(s.relayModeData, p.relayModeData);

  EXPECT_TRUE(p.equals([] {
    RelayPoolData q = samplePool();
    q.relayModeData->relayPriorityIdList = Ids{1, 0};
    return q;
  }()))
      << "the given pool is unchanged";

  RelayPoolData bare = samplePool();
  bare.relayModeData.reset();
  EXPECT_FALSE(RelayPoolData::sanitize(bare).relayModeData);
}

TEST(RelayPoolData, BlankCopyWithAndText) {
  const RelayPoolData b = RelayPoolData::blank("n");
  EXPECT_EQ(b.dbid, -1);
  EXPECT_EQ(b.relayMode, RelayMode::multi);
  EXPECT_FALSE(b.relayModeData);
  EXPECT_NE(b.uuid, RelayPoolData::blank("n").uuid);

  RelayPoolData p = samplePool();
  // Fields left out of Changes come from the source. Null mode data also means the source's, so
  // copyWith cannot be used to clear it.
  RelayPoolData c = p.copyWith({.dbid = 4, .relayMode = RelayMode::split});
  EXPECT_EQ(c.dbid, 4);
  EXPECT_EQ(c.relayMode, RelayMode::split);
  EXPECT_EQ(c.uuid, p.uuid);
  EXPECT_EQ(c.channelDbIdList, p.channelDbIdList);
  EXPECT_EQ(c.relayModeData, p.relayModeData) << "the mode data is shared";
  // The copy shares its mode data with p, so p's list would reveal a priority change made through
  // the copy.
  c.addRelay(9);
  EXPECT_EQ(p.relayModeData->relayDbIdPriorityList, (Ids{1, 0})) << "split pools keep no priority";
  RelayPoolData m = p.copyWith();
  m.addRelay(9);
  EXPECT_EQ(p.relayModeData->relayDbIdPriorityList, (Ids{1, 0, 9}))
      << "a change through the copy shows through the source";

  EXPECT_EQ(samplePool().toString(),
            QStringLiteral("|P  0  RelayMode.multi  2  1  [0, 1]  [2]  [1, 0]|"));
  RelayPoolData bare = samplePool();
  bare.relayModeData.reset();
  bare.channelDbIdList.clear();
  // Without mode data the priority column reads null, which keeps it apart from an empty list,
  // printed as [].
  EXPECT_EQ(bare.toString(), QStringLiteral("|P  0  RelayMode.multi  2  0  [0, 1]  []  null|"));

  const RelayPoolModeData md = *modeData(Ids{1}, Ids{2});
  // The argument replaces the key list alone. Leaving it out keeps the source's keys, so this
  // copyWith cannot make a present list absent.
  const RelayPoolModeData mc = md.copyWith(Ids{5});
  EXPECT_EQ(mc.relayDbIdPriorityList, Ids{1});
  EXPECT_EQ(mc.relayPriorityIdList, Ids{5});
  EXPECT_EQ(md.copyWith().relayPriorityIdList, Ids{2});
  EXPECT_FALSE(RelayPoolModeData::multiMode().relayDbIdPriorityList);
}

}  // namespace
}  // namespace tzm
