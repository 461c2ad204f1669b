/*
 * Pins the exact bytes of a share package, what survives being written and read back, what the
 * reader replaces or refuses, and what it writes to the log. The tests start from goldenPackage(),
 * which builds new objects on every call, so one test's edits cannot reach another. Malformed
 * input is made by taking the package's map, changing an entry, encoding it with json() and
 * handing the bytes to parse() or readBytes(). Tests about the log keep a CapturedLog alive while
 * they read, because the log is shared by the whole process.
 */
#include "tessamir_core/share/share_pkg.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "tessamir_core/data/media_settings_data.h"
#include "tessamir_core/share/share_pkg_test_support.h"
#include "tessamir_core/utilz/cuid.h"
#include "tessamir_core/utilz/json_text.h"

namespace tzm {
namespace {

using test::CapturedLog;

// Blocks until the reading coroutine has finished, so a test body can stay an ordinary function.
// An empty optional means the package was refused; the reason is then in the log, not in the
// result.
std::optional<SharePkgData> parse(const QByteArray& bytes) {
  return QCoro::waitFor(SharePkgData::fromBytes(bytes));
}

// The package of the byte-form example: every value fixed.
SharePkgData goldenPackage() {
  // Passing priority ids makes the helper create the relay mode data, which the golden text needs:
  // it expects the list [4,9] next to a null relayDbIdPriorityList.
  auto pool = test::pool("p1", QList<qint64>{4, 9});
  pool->name = "Blue Fox Den";

  auto relay = std::make_shared<RelayData>(-1, "Relay One", "relay.example", 443, "tok", 60, "u1");
  relay->alias = "Red Owl";
  relay->notifySupported = true;
  // Matches the first of the pool's priority ids, 4 and 9. The round trip test adds a second relay
  // that carries the 9.
  relay->priorityId = 4;

  auto channel = std::make_shared<ChannelData>();
  channel->uuid = "chan-1";
  channel->name = "Chat";
  // Written through the member that a default ChannelData already has. The fixed uuid lets the
  // reading tests prove that the receiver does not take it over.
  channel->me->uuid = "me-1";
  channel->notifyEnable = true;
  channel->notifyEnabledUser = true;
  channel->notifyAlias = "Chat";
  // A fixed instant in milliseconds, which appears unchanged as a number in the golden text; the
  // current time would make the bytes differ on each run.
  channel->timestamp = QDateTime::fromMSecsSinceEpoch(1700000000000);
  // The two box ids differ in their first letter, so a mix-up of the two keys shows in the bytes.
  // They also have a form that the reader accepts; a value such as "tzm_32" here would make every
  // reading of this package fail.
  channel->reactionsBoxCuid = "r2345678901234567890abcd";
  channel->attachmentsBoxCuid = "a2345678901234567890abcd";
  channel->media = std::make_shared<MediaSettingsData>(MediaSettingsData::standard());
  return SharePkgData({channel}, pool, {relay});
}

// Written from the map forms' key lists: pool, relay (its own order), channel (24 keys) with
// the cipher configuration's 14 keys, the member's 5 and the media settings' 3.
constexpr char kGoldenJson[] =
    R"({"relayPool":{"dbid":-1,"name":"Blue Fox Den","uuid":"p1","relayMode":"multi",)"
    R"("relayDbIdList":[],"channelDbIdList":[],"relayModeData":{"relayDbIdPriorityList":null,)"
    R"("relayPriorityIdList":[4,9]}},)"
    R"("relays":[{"dbid":-1,"name":"Relay One","alias":"Red Owl","host":"relay.example",)"
    R"("port":443,"authToken":"tok","timeout":60,"userCUID":"u1","isActive":true,)"
    R"("lastConnected":null,"notifySupported":true,"notifyEnabled":false,"priorityId":4}],)"
    R"("channels":[{"dbid":-1,"uuid":"chan-1","name":"Chat","newMsgCount":0,)"
    R"("othersDbIdList":[],"others":[],"relayPoolDbid":-1,"isAdmin":false,"alias":null,)"
    R"("ccc":{"combo":5,"iterrations":1,"executionMode":"auto","kdfFunction":1,)"
    R"("ratchetFrequency":50,"symmetricRatchetEveryMessage":true,"rekeyInterval":0,)"
    R"("checkpointInterval":500,"rekeyMode":"manual","minPaddingBytes":32,"blockSize":256,)"
    R"("groupId":null,"createdAt":0,"creatorDeviceId":null},)"
    R"("me":{"dbid":-1,"uuid":"me-1","alias":null,"alias2":null,"aliasPhoto":null},)"
    R"("notifyEnable":true,"notifyEnabledUser":true,"notifyAlias":"Chat","shareEnabled":true,)"
    R"("timestamp":1700000000000,"lastSeenDate":null,"tags":null,"isReadOnly":false,)"
    R"("reactionsBoxCuid":"r2345678901234567890abcd",)"
    R"("attachmentsBoxCuid":"a2345678901234567890abcd",)"
    R"("media":{"imageExportMode":0,"stripMetadata":true,"imageResizeOption":0},)"
    R"("msgLifecycleDays":null,"shareInvites":null}]})";

TEST(SharePkg, BytesAreCompactJsonInTheMapFormsKeyOrder) {
  // Compares bytes and not maps: a QVariantMap sorts its keys, so comparing two of them would not
  // notice a changed key order, nor added blanks.
  EXPECT_EQ(QCoro::waitFor(goldenPackage().toBytes()), QByteArray(kGoldenJson));
}

TEST(SharePkg, RoundTripKeepsPoolRelaysAndChannelsButDrawsLocalBoxNamesAndMember) {
  SharePkgData sent = goldenPackage();
  // The golden channel leaves this null, so a value is set here to see a filled optional number
  // survive as well.
  sent.channels[0]->msgLifecycleDays = 30;
  sent.relays.append(test::relay("second", "10.0.0.2", 7000, 9));
  const auto got = parse(QCoro::waitFor(sent.toBytes()));
  // ASSERT and not EXPECT, because the lines below dereference the result; going on with an empty
  // optional would be undefined behaviour. The size checks guard the indexing in the same way.
  ASSERT_TRUE(got);
  EXPECT_EQ(got->relayPool->toMap(), sent.relayPool->toMap());
  ASSERT_EQ(got->relays.size(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(got->relays[i]->toMap(), sent.relays[i]->toMap());
  // The state objects are not part of the byte form, which has just the keys relayPool, relays and
  // channels, so a package that was read has none.
  EXPECT_FALSE(got->relayPoolState);
  EXPECT_TRUE(got->relayStates.isEmpty());

  ASSERT_EQ(got->channels.size(), 1);
  const ChannelData& c = *got->channels[0];
  QVariantMap want = sent.channels[0]->toMap(), have = c.toMap();
  // Reading replaces these three entries, so they are taken out of both maps and checked one by
  // one below. Everything else is compared as a whole, which also covers a field added to the map
  // form later.
  for (const char* local : {"reactionsBoxCuid", "attachmentsBoxCuid", "me"}) {
    want.remove(local);
    have.remove(local);
  }
  EXPECT_EQ(have, want);
  // Both boxes are compared with both sent ids, so a reader that merely swapped the two would fail
  // too.
  for (const auto& box : {c.reactionsBoxCuid, c.attachmentsBoxCuid}) {
    ASSERT_TRUE(box);
    EXPECT_TRUE(Cuid::isGeneratedId(*box));
    EXPECT_NE(*box, "r2345678901234567890abcd");
    EXPECT_NE(*box, "a2345678901234567890abcd");
  }
  EXPECT_NE(c.me->uuid, "me-1");
  EXPECT_EQ(c.me->dbid, -1);
}

// Local ids of the sending device, a member identity it chose and its box names never become
// this installation's.
TEST(SharePkg, ForeignIdsAreDroppedOnReading) {
  QVariantMap map = goldenPackage().toMap();
  // toMap() and toList() on a QVariant return copies. Each edited level must therefore be put back
  // into its parent, from the inside out, or the change would be lost and the test would read the
  // unedited package.
  QVariantMap pool = map["relayPool"].toMap();
  pool["dbid"] = 7;
  pool["relayDbIdList"] = QVariantList{1, 2};
  pool["channelDbIdList"] = QVariantList{3};
  pool["relayModeData"] = QVariantMap{{"relayDbIdPriorityList", QVariantList{2, 1}},
                                      {"relayPriorityIdList", QVariantList{4, 9}}};
  map["relayPool"] = pool;
  QVariantMap relay = map["relays"].toList()[0].toMap();
  relay["dbid"] = 5;
  map["relays"] = QVariantList{relay};
  QVariantMap channel = map["channels"].toList()[0].toMap();
  channel["dbid"] = 9;
  channel["relayPoolDbid"] = 7;
  channel["othersDbIdList"] = QVariantList{1, 2};
  // The sender lists a member "friend" among the others and, just below, claims the same uuid for
  // the receiver's own member. The first has to be kept and the second replaced, which the checks
  // on others[0] and me tell apart.
  channel["others"] = QVariantList{QVariantMap{{"dbid", 4}, {"uuid", "friend"}}};
  channel["me"] = QVariantMap{{"dbid", 3}, {"uuid", "friend"}};
  map["channels"] = QVariantList{channel};

  // Reads the map directly, without the byte form, so the checks cover what fromMap() itself
  // drops.
  const SharePkgData pkg = SharePkgData::fromMap(map);
  EXPECT_EQ(pkg.relayPool->dbid, -1);
  EXPECT_TRUE(pkg.relayPool->relayDbIdList.isEmpty());
  EXPECT_TRUE(pkg.relayPool->channelDbIdList.isEmpty());
  // The list of database ids goes, while the priority ids stay: they refer to the priorityId that
  // travels with each relay, here 4, and so keep their meaning on another device.
  EXPECT_FALSE(pkg.relayPool->relayModeData->relayDbIdPriorityList);
  EXPECT_EQ(pkg.relayPool->relayModeData->relayPriorityIdList, (QList<qint64>{4, 9}));
  EXPECT_EQ(pkg.relays[0]->dbid, -1);
  EXPECT_EQ(pkg.relays[0]->priorityId, 4);
  const ChannelData& c = *pkg.channels[0];
  EXPECT_EQ(c.dbid, -1);
  EXPECT_EQ(c.relayPoolDbid, -1);
  EXPECT_TRUE(c.othersDbIdList.isEmpty());
  ASSERT_EQ(c.others.size(), 1);
  EXPECT_EQ(c.others[0]->uuid, "friend");
  EXPECT_EQ(c.others[0]->dbid, -1);
  EXPECT_NE(c.me->uuid, "friend");
  EXPECT_EQ(c.me->dbid, -1);
}

// A QVariantMap holds its keys sorted, so these bytes differ in key order from those of toBytes().
// They suit tests that read them back, not a comparison with the golden text.
QByteArray json(const QVariantMap& map) {
  return jsontext::encode(QVariant(map));
}

// Returns a copy of the map in which one key of the list's first entry is set, or added if it was
// missing; the caller's map stays as it is. The list must have at least one entry. For example,
// withEntry(good, "relays", "port", "443") turns the first relay's port from a number into text
// and leaves the rest alone.
QVariantMap withEntry(QVariantMap map, const char* list, const char* key, const QVariant& value) {
  QVariantList entries = map[list].toList();
  QVariantMap first = entries[0].toMap();
  first[key] = value;
  entries[0] = first;
  map[list] = entries;
  return map;
}

// Each of these is refused as a whole: fromBytes gives none, logs why, and nothing of it is
// left anywhere.
TEST(SharePkg, HostilePackagesAreRefused) {
  const QVariantMap good = goldenPackage().toMap();
  // Both helpers work on a copy of the good map, so each case departs from a readable package in
  // one place and the refusal can be traced to that place.
  auto with = [&](const char* key, const QVariant& value) {
    QVariantMap m = good;
    m[key] = value;
    return m;
  };
  auto without = [&](const char* key) {
    QVariantMap m = good;
    m.remove(key);
    return m;
  };
  QVariantList manyRelays, manyChannels;
  // The loop runs up to and including the limit, which gives kMaxRelays + 1 entries: the smallest
  // count that has to be refused. The channels below are made the same way.
  for (int i = 0; i <= SharePkgData::kMaxRelays; ++i) manyRelays.append(good["relays"].toList()[0]);
  for (int i = 0; i <= SharePkgData::kMaxChannels; ++i) {
    manyChannels.append(good["channels"].toList()[0]);
  }

  // The first rows are raw bytes because a map cannot express them: 0xC3 opens a two-byte UTF-8
  // character, but 0x28 cannot continue it. An empty QVariant becomes JSON null. In the last row
  // the relay name alone has kMaxBytes characters, so with the JSON around it the package is
  // certain to exceed the limit.
  const std::pair<const char*, QByteArray> cases[] = {
      {"not UTF-8", QByteArray("{\"relayPool\":\"\xC3\x28\"}")},
      {"not JSON", QByteArray("{\"relayPool\":")},
      {"a list at the top", QByteArray("[]")},
      {"empty", QByteArray()},
      {"nested beyond the reader's depth", QByteArray(100000, '[')},
      {"no pool", json(without("relayPool"))},
      {"pool is text", json(with("relayPool", "pool"))},
      {"no relays", json(without("relays"))},
      {"relays is a map", json(with("relays", QVariantMap{}))},
      {"relay is a number", json(with("relays", QVariantList{1}))},
      {"channels is null", json(with("channels", QVariant()))},
      {"relay port is text", json(withEntry(good, "relays", "port", "443"))},
      {"relay date is not ISO", json(withEntry(good, "relays", "lastConnected", "yesterday"))},
      {"unknown relay mode",
       json(with("relayPool", QVariantMap{{"name", "x"}, {"relayMode", "chaos"}}))},
      {"channel without name", json(withEntry(good, "channels", "name", QVariant()))},
      {"channel uuid is a list", json(withEntry(good, "channels", "uuid", QVariantList{1}))},
      {"settings box as reaction box",
       json(withEntry(good, "channels", "reactionsBoxCuid", "tzm_32"))},
      {"path as attachment box",
       json(withEntry(good, "channels", "attachmentsBoxCuid", "../../tzm_32"))},
      {"path as reaction box",
       json(withEntry(good, "channels", "reactionsBoxCuid", "C:\\Windows\\x"))},
      {"share type out of range", json(withEntry(good, "channels", "shareInvites",
                                                 QVariantList{QVariantMap{{"shareType", 3}}}))},
      {"too many relays", json(with("relays", manyRelays))},
      {"too many channels", json(with("channels", manyChannels))},
      {"too many bytes",
       json(withEntry(good, "relays", "name", QString(SharePkgData::kMaxBytes, QLatin1Char('x'))))},
  };
  for (const auto& [what, bytes] : cases) {
    // A new log for each case, so that a line left by an earlier refusal cannot satisfy the check
    // for this one.
    CapturedLog log;
    EXPECT_FALSE(parse(bytes)) << what;
    EXPECT_TRUE(log.text().contains("SharePkgData.fromBytes() failed to decrypt/parse: ")) << what;
    // The success line must be missing as well, which shows that the refusal came before a package
    // was reported as created.
    EXPECT_FALSE(log.text().contains("created SharePkgData")) << what;
  }
}

// Only a pool mode this installation lacks gives a reason to tell the invitee; every other
// refusal stays a read failure.
TEST(SharePkg, AnUnknownRelayModeIsToldApartFromAMalformedPackage) {
  QVariantMap pool = goldenPackage().toMap()["relayPool"].toMap();
  // Captures the pool by reference and overwrites its mode on every call. No mode is carried over
  // from one row to the next, because each call sets its own before encoding.
  const auto withPool = [&](const QVariant& mode) {
    QVariantMap m = goldenPackage().toMap();
    pool["relayMode"] = mode;
    m["relayPool"] = pool;
    return json(m);
  };
  // An empty refusal is expected both for a package that reads and for one that is merely
  // malformed; whether a package came back separates the two. The rows also fix that modes are
  // matched by case, so "Multi" is unknown although "multi" exists, that a mode given as a number
  // counts as malformed, and that a line break in the name is escaped in the text.
  const struct {
    const char* what;
    QByteArray bytes;
    std::optional<QString> refusal;
  } cases[] = {
      {"unknown", withPool("swarm"), QStringLiteral("unknown relay mode \"swarm\"")},
      {"control characters", withPool("a\nb"), QStringLiteral("unknown relay mode \"a\\u000ab\"")},
      {"another case", withPool("Multi"), QStringLiteral("unknown relay mode \"Multi\"")},
      {"a number", withPool(2), std::nullopt},
      {"not JSON", QByteArray("{"), std::nullopt},
      {"known", withPool("random"), std::nullopt},
  };
  for (const auto& c : cases) {
    const SharePkgReading read = QCoro::waitFor(SharePkgData::readBytes(c.bytes));
    EXPECT_EQ(read.refusal, c.refusal) << c.what;
    // The expectation hangs on the row's label: the row called "known" must give a package and the
    // others must not. Renaming that row changes what is tested.
    EXPECT_EQ(read.pkg.has_value(), QByteArray(c.what) == "known") << c.what;
  }
}

// Names that look like paths stay names: nothing in a package becomes a path.
TEST(SharePkg, PathLikeNamesStayDisplayText) {
  QVariantMap m = withEntry(goldenPackage().toMap(), "channels", "name", "../../tzm_32");
  // Applied to the result of the call before, so that one package carries both path-like names.
  m = withEntry(m, "relays", "name", "/etc/passwd");
  const auto pkg = parse(json(m));
  ASSERT_TRUE(pkg);
  const ChannelData& c = *pkg->channels[0];
  EXPECT_EQ(c.name, "../../tzm_32");
  // The channel is named "../../tzm_32", yet its box ids have the generated form, so they cannot
  // have been built from that name.
  EXPECT_TRUE(Cuid::isGeneratedId(*c.reactionsBoxCuid));
  EXPECT_TRUE(Cuid::isGeneratedId(*c.attachmentsBoxCuid));
  EXPECT_EQ(pkg->relays[0]->name, "/etc/passwd");
}

// The channel's uuid keys the channel and the relay token is a credential: neither reaches the
// log, whole maps of channels are never written.
TEST(SharePkg, ReadingLogsNoChannelSecretsOrTokens) {
  SharePkgData pkg = goldenPackage();
  // Distinctive values, so that finding them in the log can only mean that they leaked from this
  // package.
  pkg.channels[0]->uuid = "c0ffee00-secret-channel-uuid";
  pkg.relays[0]->authToken = "relay-access-token-xyz";
  // Encoded before the log is captured, so that the text examined below comes from reading alone.
  const QByteArray bytes = QCoro::waitFor(pkg.toBytes());

  CapturedLog log;
  ASSERT_TRUE(parse(bytes));
  const QString text = log.text();
  // The expected lines are checked before the forbidden texts: on a log that captured nothing, the
  // checks for absence would pass without proving anything. Here the names of the keys are logged,
  // not their values.
  EXPECT_TRUE(
      text.contains("SharePkgData.fromBytes() decrypted map keys: [channels, relayPool, "
                    "relays]"));
  EXPECT_TRUE(
      text.contains("SharePkgData.fromMap() relayPool: |Blue Fox Den  -1  RelayMode.multi"));
  EXPECT_TRUE(
      text.contains("SharePkgData.fromMap() relay: {alias: Red Owl, dbid: -1, host: "
                    "relay.example,"));
  // The fingerprint stands in for the uuid, so lines about the same channel can still be matched
  // with each other.
  EXPECT_TRUE(text.contains("SharePkgData.fromMap() channel: {name: Chat, uuid: " +
                            Zlog::fingerprint(QStringLiteral("c0ffee00-secret-channel-uuid")) +
                            "}"));
  EXPECT_TRUE(
      text.contains("SharePkgData.fromBytes() created SharePkgData: SharePkgData{relayPool: "
                    "|Blue Fox Den"));
  EXPECT_FALSE(text.contains("c0ffee00-secret-channel-uuid"));
  EXPECT_FALSE(text.contains("relay-access-token-xyz"));
  // Even the key's name must be missing, because finding it would mean that a relay's map had been
  // written out whole.
  EXPECT_FALSE(text.contains("authToken"));
}

// Every text of a package is the sender's: with a line break it would forge a log line, also
// in the text of the error that refuses the package. Found by share_pkg_fuzz and, through the
// sealed form, by sealed_share_fuzz.
TEST(SharePkg, SendersTextsReachTheLogEscaped) {
  // A line break followed by text shaped like the start of a log entry. Written unescaped, it
  // would look like an entry of its own.
  const QString forged = QStringLiteral("x\n[ERROR] 2024-01-01 00:00:00: forged");
  const QString forgedCr = QStringLiteral("x\r[ERROR] 2024-01-01 00:00:00: forged");
  const QVariantMap good = goldenPackage().toMap();
  const auto withPool = [&](const char* key, const QString& value) {
    QVariantMap pool = good["relayPool"].toMap();
    pool[key] = value;
    QVariantMap m = good;
    m["relayPool"] = pool;
    return m;
  };
  // An unknown key at the top level does not stop the reading, but its name reaches the log
  // through the list of keys.
  QVariantMap withKey = good;
  withKey[forged] = 1;
  struct Case {
    const char* what;
    QVariantMap map;
    bool reads;
    const char* escaped = "x\\u000a[ERROR] 2024";
  };
  // The rows with true are readable packages whose texts are logged along the way. In those with
  // false the text itself is what gets refused, so it reaches the log through the error message.
  const Case cases[] = {
      {"pool name", withPool("name", forged), true},
      {"relay name", withEntry(good, "relays", "name", forged), true},
      {"relay host", withEntry(good, "relays", "host", forged), true},
      {"relay key", withEntry(good, "relays", forged.toUtf8().constData(), 1), true},
      {"channel name", withEntry(good, "channels", "name", forged), true},
      {"package key", withKey, true},
      {"pool relay mode", withPool("relayMode", forged), false},
      {"pool relay mode, carriage return", withPool("relayMode", forgedCr), false,
       "x\\u000d[ERROR] 2024"},
      {"relay lastConnected", withEntry(good, "relays", "lastConnected", forged), false},
  };
  for (const Case& c : cases) {
    CapturedLog log;
    EXPECT_EQ(parse(json(c.map)).has_value(), c.reads) << c.what;
    EXPECT_FALSE(log.text().contains("\n[ERROR] 2024")) << c.what << log.text().toStdString();
    EXPECT_FALSE(log.text().contains("\r[ERROR] 2024")) << c.what;
    // The escaped form has to be present; otherwise a reader that did not log the text at all
    // would pass without its escaping being tested.
    EXPECT_TRUE(log.text().contains(c.escaped)) << c.what << ": " << log.text().toStdString();
  }
}

TEST(SharePkg, TextFormCopyAndGlobalRelay) {
  const SharePkgData pkg = goldenPackage();
  EXPECT_EQ(pkg.toString(),
            "SharePkgData{relayPool: " + pkg.relayPool->toString() + ", relays: 1, channels: 1}");

  const auto other = test::relay("other", "h", 1);
  // Only the relays are given, so the other fields have to come from the original. Comparing
  // shared pointers compares addresses: the copy shares the same pool and channel objects instead
  // of cloning them.
  const SharePkgData copy = pkg.copyWith({.relays = QList<std::shared_ptr<RelayData>>{other}});
  EXPECT_EQ(copy.relayPool, pkg.relayPool);
  EXPECT_EQ(copy.channels, pkg.channels);
  EXPECT_EQ(copy.relays, QList<std::shared_ptr<RelayData>>{other});
  EXPECT_EQ(pkg.relays.size(), 1);
  EXPECT_EQ(pkg.relays[0]->name, "Relay One");

  // Two calls, because the user id is drawn anew each time while the other fields are fixed.
  const RelayData a = SharePkgData::createGlobalRelay(), b = SharePkgData::createGlobalRelay();
  EXPECT_NE(a.userCUID, b.userCUID);
  EXPECT_TRUE(Cuid::isGeneratedId(a.userCUID));
  // With the one differing field made equal, equals() has to hold, which shows that nothing else
  // varies between calls.
  RelayData sameCuid = b;
  sameCuid.userCUID = a.userCUID;
  EXPECT_TRUE(a.equals(sameCuid));
  EXPECT_EQ(a.dbid, -1);
  EXPECT_EQ(a.name, "Global Relay Share Channels");
  EXPECT_EQ(a.alias, "Global Relay");
  EXPECT_EQ(a.host, SharePkgData::shareRelayHost());
  EXPECT_EQ(a.port, 19767);
  EXPECT_EQ(a.authToken, "");
  EXPECT_EQ(a.timeout, 5);
  EXPECT_TRUE(a.isActive);
  EXPECT_FALSE(a.lastConnected);
  EXPECT_FALSE(a.notifySupported);
  EXPECT_FALSE(a.notifyEnabled);
  EXPECT_FALSE(a.priorityId);
}

}  // namespace
}  // namespace tzm
