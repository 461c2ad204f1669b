/*
 * Pins down how picture settings and channel profiles are stored, mapped and defaulted. The media
 * tests compare exact bytes and show that its map readers reject values of the wrong kind, while
 * the profile tests show the opposite policy, where bad or absent entries fall back. The built-in
 * profiles are checked row by row against a table, and stored bodies go through the shared test
 * registry in both directions.
 */
#include "tessamir_core/data/chat_profile_data.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include "tessamir_core/data/chat_profile_defaults.h"
#include "tessamir_core/data/record_test_support.h"

namespace tzm {
namespace {

bool sameProfile(const ChatProfileData& a, const ChatProfileData& b) {
  // Comparing the maps covers the fields in the schema, optional ones included, without listing
  // them; a field left out of the schema would go unnoticed.
  return a.toMap() == b.toMap();
}

TEST(MediaSettings, GoldenBodyMapAndText) {
  auto m = std::make_shared<MediaSettingsData>(2, false, 3);
  // Integers are stored as little-endian doubles, so the export mode 2 ends in the byte 40 and the
  // resize option 3 in 08 40.
  const test::Bytes expected = test::hex(
      "31"
      "03"
      "0001"
      "0000000000000040"
      "010300"
      "0201"
      "0000000000000840");
  EXPECT_EQ(test::storedBytes(test::recordRegistry(), stowbin::Value(m)), expected);
  auto back = test::readStored(test::recordRegistry(), expected).typed<MediaSettingsData>();
  EXPECT_EQ(back->toMap(), m->toMap());
  // This body announces two fields and ends after stripMetadata; imageResizeOption is required, so
  // reading it must throw.
  EXPECT_THROW(test::readStored(test::recordRegistry(), test::hex("31"
                                                                  "02"
                                                                  "0001"
                                                                  "0000000000000040"
                                                                  "010300")),
               RecordTypeError);

  // Indices outside the enums, 7 and -1, print as the first enumerator instead of failing.
  EXPECT_EQ(MediaSettingsData(7, true, -1).toString(),
            "MediaSettingsData(imageExportMode: compatibleJpgOnly, stripMetadata: true, "
            "imageResizeOption: original)");
  EXPECT_EQ(enumToString(MediaImageResizeOption::fit1280), "MediaImageResizeOption.fit1280");
}

TEST(MediaSettings, FromMapAndPartialUpdates) {
  const auto standard = MediaSettingsData::fromMap({});
  EXPECT_EQ(standard.toMap(), MediaSettingsData::standard().toMap());
  // The text "false" is not a bool here, although a profile's fromMap would take it.
  EXPECT_THROW(MediaSettingsData::fromMap({{"stripMetadata", "false"}}), RecordTypeError);

  // Only the named key changes: stripMetadata turns false while 1 and 2 stay. The empty map that
  // follows must then change nothing.
  MediaSettingsData m(1, true, 2);
  m.updateFromMap({{"stripMetadata", false}});
  EXPECT_EQ(m.toMap(), MediaSettingsData(1, false, 2).toMap());
  m.updateFromMap({});
  EXPECT_EQ(m.toMap(), MediaSettingsData(1, false, 2).toMap());
  // A key that is present with a null value is an error, not a request to leave the field alone.
  EXPECT_THROW(m.updateFromMap({{"imageResizeOption", QVariant()}}), RecordTypeError);
}

TEST(ChatProfile, EveryBuiltInProfile) {
  // Holds just what varies between the built-in profiles; the remaining settings are compared with
  // defaults in the loop.
  struct Row {
    const char* id;
    const char* name;
    const char* tags;
    const char* icon;
    qint64 combo, iterations, kdf, ratchet;
    bool strip;
  };
  // Rows are matched to profiles by position, so their order must be that of allBuiltIn().
  const std::vector<Row> rows = {
      {"just_chat", "Just Chat", "Just Chat", "chat_bubble_outline", 5, 1, 1, 50, false},
      {"ultra_secure", "Ultra Secure", "Ultra Secure", "lock_outline", 9, 3, 3, 20, true},
      {"friends_and_family", "Friends & Family", "Friends, Family", "people_alt_outlined", 8, 1, 1,
       50, false},
      {"couples", "Couples", "Couples", "favorite_border", 8, 1, 1, 50, false},
      {"bro_chat", "Bro Chat", "Bro Chat", "handshake_outlined", 5, 1, 1, 50, false},
      {"hobbies_group", "Hobbies Group", "Hobbies Group", "interests_outlined", 9, 2, 2, 30, true},
  };
  const auto profiles = ChatProfileDefaults::allBuiltIn();
  // An assertion that stops the test, because the loop below indexes six entries.
  ASSERT_EQ(profiles.size(), 6);
  for (int i = 0; i < 6; ++i) {
    const auto& p = *profiles[i];
    const Row& r = rows[static_cast<std::size_t>(i)];
    SCOPED_TRACE(r.id);
    EXPECT_EQ(p.id, r.id);
    EXPECT_EQ(p.name, r.name);
    EXPECT_EQ(p.tags, QString::fromUtf8(r.tags));
    EXPECT_EQ(p.iconName, r.icon);
    EXPECT_TRUE(p.isBuiltIn);
    EXPECT_EQ(p.createdAt, 1740268800000);
    EXPECT_EQ(p.updatedAt, 1740268800000);

    // The other cipher settings keep CCCData's own defaults, so this also fails if the defaults of
    // the profile and of CCCData drift apart.
    CCCData expected;
    expected.combo = r.combo;
    expected.iterrations = r.iterations;
    expected.kdfFunction = r.kdf;
    expected.ratchetFrequency = r.ratchet;
    EXPECT_TRUE(p.toCccData().equals(expected));
    EXPECT_EQ(p.toMediaSettingsData().toMap(), MediaSettingsData(0, r.strip, 0).toMap());
  }
  // Confirms that the dash written as an escape in the description arrives as one character.
  EXPECT_TRUE(profiles[2]->description.contains(QChar(0x2014)));
  // The first list is still alive, so its addresses cannot be reused and a different pointer
  // proves a new record.
  EXPECT_NE(ChatProfileDefaults::allBuiltIn()[0].get(), profiles[0].get());
}

TEST(ChatProfile, BodyAndMapRoundTrip) {
  auto p = ChatProfileDefaults::hobbiesGroup();
  // The factory sets tags and leaves relayPoolDbid unset; reversing both tests each optional field
  // in the other state.
  p->relayPoolDbid = 3;
  p->tags.reset();
  const auto bytes = test::storedBytes(test::recordRegistry(), stowbin::Value(p));
  EXPECT_EQ(bytes[0], 19 + 32);
  // All 28 fields are counted although tags is unset, so an empty optional still takes its place
  // in the body.
  EXPECT_EQ(bytes[1], 28);
  auto back = test::readStored(test::recordRegistry(), bytes).typed<ChatProfileData>();
  EXPECT_TRUE(sameProfile(*back, *p));
  EXPECT_TRUE(sameProfile(ChatProfileData::fromMap(p->toMap()), *p));
  EXPECT_TRUE(p->toMap().value(QStringLiteral("tags")).isNull());
}

TEST(ChatProfile, FromMapFallsBackOnEveryKey) {
  // Taken before the call, so the fallback time can be bounded from below without a fixed clock.
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  const auto p = ChatProfileData::fromMap({});
  EXPECT_TRUE(p.id.isEmpty());
  EXPECT_EQ(p.iconName, "chat_bubble_outline");
  EXPECT_FALSE(p.tags);
  EXPECT_EQ(p.createdAt, p.updatedAt);
  EXPECT_GE(p.createdAt, before);
  EXPECT_TRUE(p.toCccData().equals(CCCData()));
  EXPECT_FALSE(p.shareEnabled || p.moderationQueue || p.autoDeleteOnLeave);
  EXPECT_TRUE(p.notifyAllowed && p.notifyEnabledUser && p.stripMetadata);
  EXPECT_FALSE(p.relayPoolDbid);

  // Case is ignored for "TRUE", but "yes" is not a recognised word and leaves the default false.
  EXPECT_TRUE(ChatProfileData::fromMap({{"isBuiltIn", "TRUE"}}).isBuiltIn);
  EXPECT_FALSE(ChatProfileData::fromMap({{"isBuiltIn", "yes"}}).isBuiltIn);
  EXPECT_EQ(ChatProfileData::fromMap({{"cccCombo", "9"}}).cccCombo, 9);
  EXPECT_EQ(ChatProfileData::fromMap({{"cccCombo", 9.5}}).cccCombo, 5);
  EXPECT_FALSE(ChatProfileData::fromMap({{"relayPoolDbid", "3"}}).relayPoolDbid);
}

TEST(ChatProfile, TagList) {
  ChatProfileData p;
  EXPECT_TRUE(p.tagList().isEmpty());
  p.tags = QStringLiteral(" , ,, ");
  EXPECT_TRUE(p.tagList().isEmpty());
  p.tags = QStringLiteral(" a ,b,, a");
  EXPECT_EQ(p.tagList(), (QStringList{"a", "b", "a"}));
}

}  // namespace
}  // namespace tzm
