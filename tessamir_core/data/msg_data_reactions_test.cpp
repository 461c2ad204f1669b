// The reactions of one message: toggling, counting, emoji order, the body and the map form.
#include "tessamir_core/data/msg_data_reactions.h"

#include <gtest/gtest.h>

#include "stowbin/stowbin.h"
#include "tessamir_core/data/record_test_support.h"

namespace tzm {
namespace {

// Thumbs up and party take four bytes in UTF-8, heart three. The bodies below give string lengths
// in bytes, which is why f09f918d follows 04000000.
const QString thumbsUp = QString::fromUtf8("\xf0\x9f\x91\x8d");
const QString party = QString::fromUtf8("\xf0\x9f\x8e\x89");
const QString heart = QString::fromUtf8("\xe2\x9d\xa4");

// Both body tests write and read through this registry, which has to know the record's type for
// typed() to return a MsgDataReactions.
struct MsgDataReactionsBodyTest : ::testing::Test {
  const stowbin::TypeRegistryImpl& registry = test::recordRegistry();
};

// Type 46 (14 + 32), one field: a map (11) of string keys (4) to string lists (9), in the
// order the emojis first got a reaction.
const char* const kTwoEmojiBody =
    "2e"
    "01"
    "000b02000000"
    "0404000000f09f918d"  // thumbs up
    "0902000000"
    "020000007531"
    "020000007532"        // ["u1", "u2"]
    "0404000000f09f8e89"  // party
    "0901000000"
    "020000007533";  // ["u3"]

// Checks writing and reading against fixed bytes, so a change that alters both sides alike still
// fails.
TEST_F(MsgDataReactionsBodyTest, BodyByteForByte) {
  MsgDataReactions r;
  r.toggleReaction(thumbsUp, QStringLiteral("u1"));
  r.toggleReaction(party, QStringLiteral("u3"));
  // Comes after party on purpose: u2 must join the existing thumbs up list, not open a third
  // entry.
  r.toggleReaction(thumbsUp, QStringLiteral("u2"));
  const test::Bytes expected = test::hex(kTwoEmojiBody);
  EXPECT_EQ(test::storedBytes(registry, stowbin::Value(std::make_shared<MsgDataReactions>(r))),
            expected);
  auto back = test::readStored(registry, expected).typed<MsgDataReactions>();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
  // Checked apart from the equality above, so the emoji order is tested whatever operator== makes
  // of it.
  EXPECT_EQ(back->getEmojis(), QStringList({thumbsUp, party}));

  // The record whose last reaction was taken back: an empty map, still one field.
  EXPECT_EQ(test::storedBytes(registry, stowbin::Value(std::make_shared<MsgDataReactions>())),
            test::hex("2e01000b00000000"));
}

// Separates what reading tolerates from what it refuses, and tells a wrong kind (RecordTypeError)
// from a body that ends too soon (RangeError).
TEST_F(MsgDataReactionsBodyTest, ReadingRulesAndBadBodies) {
  struct Case {
    const char* what;
    const char* body;
    qsizetype total;
  };
  // "2e00" is type 46 with no fields, and in "2e010000" field 0 holds a null; both read as no
  // reactions. In the last body the users come as a general list (0a), where a string carries its
  // own kind byte 04, unlike in the string list (09).
  const Case read[] = {
      {"field absent", "2e00", 0},
      {"field null",
       "2e01"
       "0000",
       0},
      {"unknown field 30 ignored",
       "2e02"
       "1e040100000078"
       "000b00000000",
       0},
      {"users as a list of values",
       "2e01"
       "000b01000000"
       "0404000000f09f918d"
       "0a01000000"
       "04020000007531",
       1},
  };
  for (const Case& c : read) {
    auto r = test::readStored(registry, test::hex(c.body)).typed<MsgDataReactions>();
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->totalReactionCount(), c.total) << c.what;
  }
  // These bodies are complete, so the engine can parse them; it is the kind of the field, of a
  // key, of the users or of one user that is refused.
  const Case refused[] = {
      {"a string in the field",
       "2e01"
       "00040100000078",
       0},
      {"an integer key",
       "2e01"
       "000b01000000"
       "01000000000000f03f"
       "0900000000",
       0},
      {"a string for the users",
       "2e01"
       "000b01000000"
       "040100000078"
       "040100000078",
       0},
      {"a bool among the users",
       "2e01"
       "000b01000000"
       "040100000078"
       "0a01000000"
       "0301",
       0},
  };
  for (const Case& c : refused) {
    EXPECT_THROW(test::readStored(registry, test::hex(c.body)), RecordTypeError) << c.what;
  }
  // Cut short anywhere.
  const test::Bytes full = test::hex(kTwoEmojiBody);
  // The body has 54 bytes, so this tries the lengths 1 to 53. The whole body is left out because
  // it reads well.
  for (std::size_t n = 1; n < full.size(); ++n) {
    const test::Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    stowbin::BinaryReaderImpl reader(cut, registry);
    EXPECT_THROW(reader.read(), stowbin::RangeError) << n;
  }
}

// Follows one record through a series of taps; each check depends on the toggles before it.
TEST(MsgDataReactions, TogglesCountsAndOrder) {
  MsgDataReactions r;
  // An emoji nobody chose is no error: it counts 0 and has no users.
  EXPECT_EQ(r.countForEmoji(thumbsUp), 0);
  EXPECT_FALSE(r.hasUserReacted(thumbsUp, QStringLiteral("u1")));

  r.toggleReaction(thumbsUp, QStringLiteral("u1"));
  r.toggleReaction(heart, QStringLiteral("u1"));
  r.toggleReaction(thumbsUp, QStringLiteral("u2"));
  EXPECT_EQ(r.countForEmoji(thumbsUp), 2);
  // Two users on thumbs up and one on heart; u1 chose both and counts twice.
  EXPECT_EQ(r.totalReactionCount(), 3);
  EXPECT_TRUE(r.hasUserReacted(thumbsUp, QStringLiteral("u2")));
  EXPECT_FALSE(r.hasUserReacted(heart, QStringLiteral("u2")));

  // One of two takes it back: the emoji stays in its place.
  r.toggleReaction(thumbsUp, QStringLiteral("u1"));
  EXPECT_EQ(r.countForEmoji(thumbsUp), 1);
  EXPECT_EQ(r.getEmojis(), QStringList({thumbsUp, heart}));
  EXPECT_EQ(*r.userReactions.find(thumbsUp), QStringList({QStringLiteral("u2")}));

  // The last user leaves: the emoji goes; chosen again it comes last.
  r.toggleReaction(thumbsUp, QStringLiteral("u2"));
  EXPECT_EQ(r.getEmojis(), QStringList({heart}));
  r.toggleReaction(thumbsUp, QStringLiteral("u3"));
  EXPECT_EQ(r.getEmojis(), QStringList({heart, thumbsUp}));
  // What remains is u1 on heart and u3 on thumbs up, hence a total of 2.
  EXPECT_EQ(r.toString(), QStringLiteral("MsgDataReactions{total: 2, emojis: [") + heart +
                              QStringLiteral(", ") + thumbsUp + QStringLiteral("]}"));
}

TEST(MsgDataReactions, MapForm) {
  MsgDataReactions r;
  r.toggleReaction(party, QStringLiteral("u1"));
  r.toggleReaction(party, QStringLiteral("u2"));
  r.toggleReaction(heart, QStringLiteral("u3"));
  const OrderedVariantMap map = r.toMap();
  ASSERT_EQ(map.keys(), QStringList({QStringLiteral("userReactions")}));
  // The inner value has to be an OrderedVariantMap: value() would return an empty map for another
  // kind, and the key check below would fail.
  const auto emojis = map.value(QStringLiteral("userReactions")).value<OrderedVariantMap>();
  EXPECT_EQ(emojis.keys(), QStringList({party, heart}));
  // Order kept through the ordered map; the plain map form reads back to the same sets.
  EXPECT_EQ(MsgDataReactions::fromMap(QVariantMap{{"userReactions", QVariant::fromValue(emojis)}}),
            r);
  // A QVariantMap sorts its keys, and heart (U+2764) sorts before party, although party was chosen
  // first. So the counts are compared here, not the whole record.
  const MsgDataReactions plain = MsgDataReactions::fromMap(toVariantMap(map));
  EXPECT_EQ(plain.countForEmoji(party), 2);
  EXPECT_EQ(plain.countForEmoji(heart), 1);

  // An absent entry and a null one both mean no reactions, while an empty list, refused below, is
  // the wrong kind.
  EXPECT_EQ(MsgDataReactions::fromMap({}).totalReactionCount(), 0);
  EXPECT_EQ(MsgDataReactions::fromMap({{"userReactions", QVariant()}}).totalReactionCount(), 0);
  // The first two fail because the entry is no map. The other two are maps whose users are wrong:
  // a bare string in place of a list, and a number after a valid string.
  const QVariant refused[] = {
      QStringLiteral("x"),
      QVariantList{},
      QVariantMap{{heart, QStringLiteral("u1")}},
      QVariantMap{{heart, QVariantList{QStringLiteral("u1"), 7}}},
  };
  for (const QVariant& v : refused) {
    EXPECT_THROW(MsgDataReactions::fromMap({{"userReactions", v}}), RecordTypeError);
  }
}

}  // namespace
}  // namespace tzm
