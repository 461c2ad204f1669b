// The installation's settings, the local user and the user's preferences.
#include <gtest/gtest.h>

#include <QSet>
#include <map>

#include "tessamir_core/data/app_settings_data.h"
#include "tessamir_core/data/myself_data.h"
#include "tessamir_core/data/record_test_support.h"
#include "tessamir_core/data/user_settings_data.h"
#include "tessamir_core/utilz/cuid.h"

namespace tzm {
namespace {

// Pins how settings records are stored, mapped and printed. The byte tests build a stored record
// here from a type byte, a count and one hex piece per field, then compare it with what a record
// writes or feed it to the reader; dropping or swapping a piece in the field map gives the faulty
// variants. The other tests go through toMap, fromMap, updateFromMap, copyWith and toString. The
// reading rules differ by field: some fall back to a default when missing or mistyped, others
// throw RecordTypeError.
test::Bytes body(const char* typeByte, const std::map<int, std::string>& fields) {
  char count[3];
  // Two hex digits and the terminating zero: 21 fields give 15. The count comes from the map, so
  // erasing a field keeps the header consistent and the reader sees a well-formed record that
  // merely lacks it.
  std::snprintf(count, sizeof count, "%02x", static_cast<unsigned>(fields.size()));
  std::string hex = std::string(typeByte) + count;
  // std::map walks in ascending number whatever the order of insertion. The map key only sorts;
  // the number that is stored is the first byte of the piece itself.
  for (const auto& [number, piece] : fields) hex += piece;
  return test::hex(hex.c_str());
}

std::shared_ptr<MyselfData> myselfNamed(const char* uuid) {
  auto m = std::make_shared<MyselfData>();
  m->user = std::make_shared<SomebodyData>();
  m->user->uuid = QString::fromLatin1(uuid);
  return m;
}

// ---------------------------------------------------------------------------------------------
// AppSettingsData

AppSettingsData goldenSettings() {
  // Numbers and names differ from field to field, so two of them swapped in the adapter would
  // change the bytes.
  AppSettingsData a;
  a.myself = myselfNamed("me");
  a.userDbid = 1;
  a.relayDbid = 2;
  a.channelDbid = 3;
  a.relayPoolDbid = 4;
  a.msgOutSerial = 5;
  a.chanFilename = "c";
  a.relayFilename = "r";
  a.userFilename = "u";
  a.relayPoolFilename = "p";
  a.msgMetadataFilename = "m";
  a.msgOutFilename = "o";
  a.userSettingsFilename = "s";
  a.isDeveloperMode = false;
  a.isFirstRun = true;
  a.pendingMsgSerial = 6;
  a.pendingMsgsFilename = "q";
  a.spareFilename.reset();
  a.totalUnreadCount = 0;
  a.chatProfilesFilename = "h";
  a.ratchetStateFilename = "k";
  return a;
}

// clang-format off
std::map<int, std::string> goldenSettingsFields() {
  // Each piece is the field number, a kind byte and the value. Numbers are 8-byte little-endian
  // doubles, so 3 is stored as 0000000000000840; texts have a 4-byte length before them, so c is
  // 01000000 63. Field 0 is a whole nested record with its own type byte and count, 21 and 04.
  return {
      {0, "00" "21" "04"                                   // myself
          "00" "22" "05" "0001" "000000000000f0bf" "0104" "02000000" "6d65" "0200" "0300" "0400"
          "01" "06" "00000000"                             // channelDbIdList []
          "02" "06" "00000000"                             // relayDbIdList []
          "0300"},                                         // fcmToken null
      {1, "01" "01" "000000000000f03f"},                   // userDbid 1
      {2, "02" "01" "0000000000000040"},                   // relayDbid 2
      {3, "03" "01" "0000000000000840"},                   // channelDbid 3
      {4, "04" "01" "0000000000001040"},                   // relayPoolDbid 4
      {5, "05" "01" "0000000000001440"},                   // msgOutSerial 5
      {6, "06" "04" "01000000" "63"},                      // chanFilename "c"
      {7, "07" "04" "01000000" "72"},
      {8, "08" "04" "01000000" "75"},
      {9, "09" "04" "01000000" "70"},
      {10, "0a" "04" "01000000" "6d"},
      {11, "0b" "04" "01000000" "6f"},
      {12, "0c" "04" "01000000" "73"},
      {13, "0d" "03" "00"},                                // isDeveloperMode
      {14, "0e" "03" "01"},                                // isFirstRun
      {15, "0f" "01" "0000000000001840"},                  // pendingMsgSerial 6
      {16, "10" "04" "01000000" "71"},                     // pendingMsgsFilename "q"
      {17, "11" "00"},                                     // spareFilename null
      {18, "12" "01" "0000000000000000"},                  // totalUnreadCount 0
      {19, "13" "04" "01000000" "68"},                     // chatProfilesFilename "h"
      {20, "14" "04" "01000000" "6b"},                     // ratchetStateFilename "k"
  };
}
// clang-format on

std::shared_ptr<AppSettingsData> readSettings(const std::map<int, std::string>& fields) {
  return test::readStored(test::recordRegistry(), body("20", fields)).typed<AppSettingsData>();
}

TEST(AppSettingsData, GoldenBodyByteForByte) {
  auto a = std::make_shared<AppSettingsData>(goldenSettings());
  const test::Bytes expected = body("20", goldenSettingsFields());
  EXPECT_EQ(test::storedBytes(test::recordRegistry(), stowbin::Value(a)), expected);
  auto back = test::readStored(test::recordRegistry(), expected).typed<AppSettingsData>();
  ASSERT_TRUE(back);
  // The text form leaves out six fields, among them msgOutSerial and pendingMsgsFilename, so equal
  // texts do not prove equal records. Those two are checked by name, and storing the record again
  // covers the rest.
  EXPECT_EQ(back->toString(), a->toString());
  EXPECT_EQ(back->msgOutSerial, 5);
  EXPECT_EQ(back->pendingMsgsFilename, "q");
  EXPECT_EQ(test::storedBytes(test::recordRegistry(), stowbin::Value(back)), expected);
}

// clang-format off
TEST(AppSettingsData, BodyReadingRules) {
  auto fields = goldenSettingsFields();
  // Fields 17 and 18 are the only ones that may be absent: they read as null and 0. The loop
  // further down shows that each of the other 19 is required.
  fields.erase(17);
  fields.erase(18);
  auto a = readSettings(fields);
  EXPECT_FALSE(a->spareFilename);
  EXPECT_EQ(a->totalUnreadCount, 0);

  fields = goldenSettingsFields();
  fields[17] = "11" "04" "01000000" "78";
  fields[18] = "12" "01" "0000000000001c40";
  a = readSettings(fields);
  EXPECT_EQ(a->spareFilename, QStringLiteral("x"));
  EXPECT_EQ(a->totalUnreadCount, 7);

  for (int n = 0; n <= 20; ++n) {
    if (n == 17 || n == 18) continue;
    auto without = goldenSettingsFields();
    without.erase(n);
    EXPECT_THROW(readSettings(without), RecordTypeError) << "without field " << n;
  }
  auto wrong = goldenSettingsFields();
  wrong[14] = "0e" "01" "000000000000f03f";
  EXPECT_THROW(readSettings(wrong), RecordTypeError) << "isFirstRun as a number";

  const test::Bytes full = body("20", goldenSettingsFields());
  // The last piece is 14 04 01000000 6b, so cutting 3 bytes removes the letter and half of its
  // length. Any exception type is accepted here, unlike the RecordTypeError asked for above.
  const test::Bytes truncated(full.begin(), full.end() - 3);
  EXPECT_ANY_THROW(test::readStored(test::recordRegistry(), truncated));
}
// clang-format on

TEST(AppSettingsData, BlankDrawsElevenDistinctBoxNames) {
  auto me = std::make_shared<MyselfData>(MyselfData::blank());
  const AppSettingsData a = AppSettingsData::blank(me);
  EXPECT_EQ(a.myself, me);
  for (qint64 counter : {a.userDbid, a.relayDbid, a.channelDbid, a.relayPoolDbid, a.msgOutSerial,
                         a.pendingMsgSerial, a.totalUnreadCount}) {
    EXPECT_EQ(counter, 0);
  }
  EXPECT_FALSE(a.isDeveloperMode);
  EXPECT_TRUE(a.isFirstRun);
  // Asserted before the list below dereferences it. A blank record draws a spare name, though a
  // stored one may lack it.
  ASSERT_TRUE(a.spareFilename);
  const QStringList names = {a.chanFilename,         a.relayFilename,       a.userFilename,
                             a.relayPoolFilename,    a.msgMetadataFilename, a.msgOutFilename,
                             a.userSettingsFilename, a.pendingMsgsFilename, *a.spareFilename,
                             a.chatProfilesFilename, a.ratchetStateFilename};
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 11);
  for (const QString& n : names) EXPECT_TRUE(Cuid::isGeneratedId(n)) << n.toStdString();
  EXPECT_NE(AppSettingsData::blank(me).chanFilename, a.chanFilename);

  EXPECT_STREQ(AppSettingsData::kSettingsBoxName, "tzm_32");
  EXPECT_FALSE(Cuid::isGeneratedId(QString::fromLatin1(AppSettingsData::kSettingsBoxName)))
      << "the fixed name can never clash with a generated one";
}

TEST(AppSettingsData, CopyWithReplacesOnlyWhatIsGiven) {
  const AppSettingsData a = goldenSettings();
  // The arguments are isDeveloperMode, isFirstRun, pendingMsgSerial and pendingMsgsFilename.
  // nullopt or an omitted argument keeps the old value, while false is a value like any other.
  const AppSettingsData b = a.copyWith(std::nullopt, false);
  EXPECT_FALSE(b.isFirstRun);
  EXPECT_EQ(b.myself, a.myself);
  AppSettingsData expected = a;
  expected.isFirstRun = false;
  EXPECT_EQ(b.toString(), expected.toString());
  EXPECT_EQ(b.msgOutSerial, a.msgOutSerial);
  EXPECT_EQ(b.userSettingsFilename, a.userSettingsFilename);
  EXPECT_EQ(b.pendingMsgSerial, a.pendingMsgSerial);

  const AppSettingsData c = a.copyWith(true, std::nullopt, 40, QStringLiteral("z"));
  EXPECT_TRUE(c.isDeveloperMode);
  EXPECT_TRUE(c.isFirstRun);
  EXPECT_EQ(c.pendingMsgSerial, 40);
  EXPECT_EQ(c.pendingMsgsFilename, "z");
}

TEST(AppSettingsData, TextForm) {
  EXPECT_EQ(goldenSettings().toString(),
            "SettingsData{ myself: MyselfData{user: |null  me  -1|, channelDbIdList: [], "
            "relayDbIdList: []}, userDbid: 1, relayDbid: 2, channelDbid: 3, relayPoolDbid: 4, "
            "chanFilename: c, relayFilename: r, userFilename: u, relayPoolFilename: p, "
            "msgMetadataFilename: m, isDeveloperMode: false, isFirstRun: true, "
            "chatProfilesFilename: h, ratchetStateFilename: k, totalUnreadCount: 0 }");
}

// ---------------------------------------------------------------------------------------------
// MyselfData

// clang-format off
TEST(MyselfData, BodyBlankAndMapForm) {
  auto m = myselfNamed("me");
  // A filled list and a token, where the golden settings have an empty list and null. The list is
  // stored as a count of 1 and then the bare double 2, with no kind byte per entry.
  m->relayDbIdList = {2};
  m->fcmToken = QStringLiteral("tok");
  const test::Bytes expected = test::hex(
      "21" "04"
      "00" "22" "05" "0001" "000000000000f0bf" "0104" "02000000" "6d65" "0200" "0300" "0400"
      "01" "06" "00000000"
      "02" "06" "01000000" "0000000000000040"
      "03" "04" "03000000" "746f6b");
  EXPECT_EQ(test::storedBytes(test::recordRegistry(), stowbin::Value(m)), expected);
  auto back = test::readStored(test::recordRegistry(), expected).typed<MyselfData>();
  EXPECT_EQ(back->toMap(), m->toMap());
  // A record with a single field, number 3 holding null, lacks the user and both lists and is
  // refused.
  EXPECT_THROW(test::readStored(test::recordRegistry(), test::hex("21" "01" "0300")), RecordTypeError);

  const MyselfData blank = MyselfData::blank();
  EXPECT_EQ(blank.user->dbid, -1);
  EXPECT_TRUE(Cuid::isGeneratedId(blank.user->uuid));
  EXPECT_TRUE(blank.channelDbIdList.isEmpty() && blank.relayDbIdList.isEmpty());
  EXPECT_FALSE(blank.fcmToken);

  EXPECT_EQ(m->toMap().keys(),
            (QStringList{"channelDbIdList", "fcmToken", "relayDbIdList", "user"}));
  EXPECT_EQ(MyselfData::fromMap(m->toMap()).toMap(), m->toMap());
}
// clang-format on

TEST(MyselfData, FromMapFallsBackWithLoggedLinesExceptForTheUser) {
  auto m = myselfNamed("me");
  {
    // Each block has its own capture, so the line counts do not mix. Here the token is null, which
    // fromMap reports as a key not found before it falls back to null.
    test::CapturedZlog log;
    const MyselfData back = MyselfData::fromMap(m->toMap());
    EXPECT_FALSE(back.fcmToken);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("[FATAL] "));
    EXPECT_TRUE(
        log.lines()[0].endsWith("[FTL] getValOrDef: using default, but Key not found: fcmToken"));
  }
  {
    test::CapturedZlog log;
    // A value of the wrong kind gives up the whole field: the valid 1 beside x is dropped too, the
    // text 7 is not parsed and the number 5 does not become a token. Each of the three logs one
    // line, in the order channels, relays, token, which is not the map's alphabetical order.
    const MyselfData back = MyselfData::fromMap({{"user", m->user->toMap()},
                                                 {"channelDbIdList", QVariantList{1, "x"}},
                                                 {"relayDbIdList", "7"},
                                                 {"fcmToken", 5}});
    EXPECT_TRUE(back.channelDbIdList.isEmpty());
    EXPECT_TRUE(back.relayDbIdList.isEmpty());
    EXPECT_FALSE(back.fcmToken);
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains("using default  key: channelDbIdList  Exception: "));
    EXPECT_TRUE(lines[1].contains("using default  key: relayDbIdList  Exception: "));
    EXPECT_TRUE(lines[2].contains("using default  key: fcmToken  Exception: "));
  }
  EXPECT_THROW(MyselfData::fromMap({}), RecordTypeError);
  EXPECT_THROW(MyselfData::fromMap({{"user", "me"}}), RecordTypeError);
}

TEST(MyselfData, TextFormLeavesTheTokenOut) {
  auto m = myselfNamed("me");
  m->channelDbIdList = {1, 2};
  // Since the whole text is compared, a token printed in any place would fail the test.
  // AppSettingsData embeds this same text, which keeps the token out of that part of its text form
  // too.
  m->fcmToken = QStringLiteral("push-token-secret");
  EXPECT_EQ(m->toString(),
            "MyselfData{user: |null  me  -1|, channelDbIdList: [1, 2], relayDbIdList: []}");
}

// ---------------------------------------------------------------------------------------------
// UserSettingsData

// clang-format off
TEST(UserSettingsData, GoldenBodyAndDefaultsOfAbsentFields) {
  // The fields left alone keep their defaults, which is why dropping 4, 5 and 6 below still reads
  // back an equal record.
  auto u = std::make_shared<UserSettingsData>();
  u->staredChannelIds = {1};
  u->topChannelIds = {2};
  u->showRelayAlerts = true;
  const std::map<int, std::string> fields = {
      {0, "00" "06" "01000000" "000000000000f03f"},
      {1, "01" "06" "01000000" "0000000000000040"},
      {2, "02" "03" "01"},
      {3, "03" "03" "00"},
      {4, "04" "31" "03" "0001" "0000000000000000" "010301" "0201" "0000000000000000"},
      {5, "05" "01" "000000000000f03f"},
      {6, "06" "01" "0000000000000000"},
  };
  EXPECT_EQ(test::storedBytes(test::recordRegistry(), stowbin::Value(u)), body("2b", fields));

  auto partial = fields;
  partial.erase(4);
  partial.erase(5);
  partial.erase(6);
  auto back = test::readStored(test::recordRegistry(), body("2b", partial)).typed<UserSettingsData>();
  EXPECT_EQ(back->toMap(), u->toMap());
  EXPECT_EQ(back->alertAnimation, 1);
  EXPECT_EQ(back->defaultSortOrder, 0);
  EXPECT_EQ(back->mediaSettings->toMap(), MediaSettingsData::standard().toMap());

  for (int n : {0, 1, 2, 3}) {
    auto without = fields;
    without.erase(n);
    EXPECT_THROW(test::readStored(test::recordRegistry(), body("2b", without)), RecordTypeError) << n;
  }
}
// clang-format on

TEST(UserSettingsData, MapFormAndReadingRules) {
  UserSettingsData u;
  u.staredChannelIds = {3, 4};
  u.alertAnimation = 2;
  u.defaultSortOrder = 1;
  u.mediaSettings = std::make_shared<MediaSettingsData>(2, false, 1);
  const QVariantMap m = u.toMap();
  EXPECT_EQ(m.size(), 7);
  EXPECT_EQ(UserSettingsData::fromMap(m).toMap(), m);

  EXPECT_EQ(UserSettingsData::fromMap({}).toMap(), UserSettingsData::blank().toMap());
  // Media settings of the wrong kind fall back to the standard ones, while for the keys listed
  // below a wrong kind throws.
  EXPECT_EQ(UserSettingsData::fromMap({{"mediaSettings", 5}}).mediaSettings->toMap(),
            MediaSettingsData::standard().toMap());
  // One key per map, so a throw can only come from that key. Nothing is converted: 1 is not true,
  // the text 2 is not a number, 0.5 is not rounded and one bad entry spoils a list.
  for (const auto& [key, value] :
       std::vector<std::pair<const char*, QVariant>>{{"staredChannelIds", QVariantList{1, "x"}},
                                                     {"topChannelIds", "1,2"},
                                                     {"showRelayAlerts", 1},
                                                     {"alertAnimation", "2"},
                                                     {"defaultSortOrder", 0.5}}) {
    EXPECT_THROW(UserSettingsData::fromMap({{key, value}}), RecordTypeError) << key;
  }
}

TEST(UserSettingsData, UpdateFromMap) {
  UserSettingsData u;
  u.staredChannelIds = {1};
  const QVariantMap before = u.toMap();

  u.updateFromMap({{"mediaSettings", 5}});
  EXPECT_EQ(u.toMap(), before);

  u.updateFromMap({{"alertAnimation", 2}});
  QVariantMap expected = before;
  expected.insert("alertAnimation", qint64{2});
  EXPECT_EQ(u.toMap(), expected);

  // Media settings change in place, so a copy sharing them sees the change.
  const UserSettingsData copy = u.copyWith();
  const auto media = u.mediaSettings;
  u.updateFromMap({{"mediaSettings", QVariantMap{{"stripMetadata", false}}}});
  // Still the same object. Code that needs a copy with separate media settings cannot rely on a
  // plain copyWith.
  EXPECT_EQ(u.mediaSettings, media);
  EXPECT_FALSE(copy.mediaSettings->stripMetadata);

  u.updateFromMap({{"staredChannelIds", QVariantList{5, 6}},
                   {"topChannelIds", QVariantList{}},
                   {"showRelayAlerts", true},
                   {"showRelayTotalCount", true},
                   {"defaultSortOrder", 3},
                   {"other", "ignored"}});
  EXPECT_EQ(u.staredChannelIds, (QList<qint64>{5, 6}));
  EXPECT_TRUE(u.showRelayAlerts && u.showRelayTotalCount);
  EXPECT_EQ(u.defaultSortOrder, 3);

  // Stops at the first value of the wrong kind; keys before it stay applied.
  UserSettingsData w;
  // A QVariantMap sorts alertAnimation first, yet showRelayAlerts is applied, so updateFromMap
  // goes by its own order and not the map's: showRelayAlerts, then alertAnimation, where it stops,
  // then defaultSortOrder. Changing that order changes what a failed update leaves behind.
  EXPECT_THROW(w.updateFromMap(
                   {{"showRelayAlerts", true}, {"alertAnimation", "x"}, {"defaultSortOrder", 3}}),
               RecordTypeError);
  EXPECT_TRUE(w.showRelayAlerts);
  EXPECT_EQ(w.alertAnimation, 1);
  EXPECT_EQ(w.defaultSortOrder, 0);
  // A key that is present with an invalid QVariant is an error, not the same as a key left out.
  EXPECT_THROW(w.updateFromMap({{"topChannelIds", QVariant()}}), RecordTypeError);
}

TEST(UserSettingsData, TextForm) {
  UserSettingsData u;
  u.staredChannelIds = {1, 2};
  u.defaultSortOrder = 4;
  // The export and resize modes print as names, though both are stored as numbers, and the order
  // of the fields is not that of the stored form.
  EXPECT_EQ(u.toString(),
            "UserSettingsData: [showRelayAlerts: false, showRelayTotalCount: false, "
            "alertAnimation: 1, staredChannelIds: [1, 2], topChannelIds: [], mediaSettings: "
            "MediaSettingsData(imageExportMode: compatibleJpgOnly, stripMetadata: true, "
            "imageResizeOption: original)])");
}

}  // namespace
}  // namespace tzm
