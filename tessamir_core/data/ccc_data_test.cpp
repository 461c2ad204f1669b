/*
 * Pins the cipher record's stored bytes, its map rules, its equality and its labels. The fixture
 * tests go through a type registry to write and read whole values; the plain tests call CCCData
 * alone.
 */
#include "tessamir_core/data/ccc_data.h"

#include <gtest/gtest.h>

#include "tessamir_core/data/record_test_support.h"

namespace tzm {
namespace {

struct CCCDataTest : ::testing::Test {
  const stowbin::TypeRegistryImpl& registry = test::recordRegistry();
};

// Each field is its number, a kind byte and the value. Doubles are little-endian, so
// 0000000000001440 is 0x4014000000000000, which is 5; a string has a four-byte length before its
// text, 04000000 for "auto". An absent list is the kind 00 with no value after it.
TEST_F(CCCDataTest, BlankBodyByteForByte) {
  // Type 39 (7 + 32), 14 fields: integers as doubles, strings, the bool, null lists.
  const test::Bytes expected = test::hex(
      "27"
      "0e"
      "0001"
      "0000000000001440"  // combo 5
      "0101"
      "000000000000f03f"  // iterrations 1
      "0204"
      "04000000"
      "6175746f"  // executionMode "auto"
      "0301"
      "000000000000f03f"  // kdfFunction 1
      "0401"
      "0000000000004940"  // ratchetFrequency 50
      "050301"            // symmetricRatchetEveryMessage true
      "0601"
      "0000000000000000"  // rekeyInterval 0
      "0701"
      "0000000000407f40"  // checkpointInterval 500
      "0804"
      "06000000"
      "6d616e75616c"  // rekeyMode "manual"
      "0901"
      "0000000000004040"  // minPaddingBytes 32
      "0a01"
      "0000000000007040"  // blockSize 256
      "0b00"              // groupId absent
      "0c01"
      "0000000000000000"  // createdAt 0
      "0d00");            // creatorDeviceId absent
  auto blank = std::make_shared<CCCData>(CCCData::blank());
  EXPECT_EQ(test::storedBytes(registry, stowbin::Value(blank)), expected);
  // The expected bytes are read back, not the ones just written, so reading is checked apart from
  // writing.
  auto back = test::readStored(registry, expected).typed<CCCData>();
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->equals(*blank));
}

TEST_F(CCCDataTest, OnlyComboAndIterationsAreRequiredInABody) {
  // Two fields follow the type byte and the count: combo 9 and iterrations 3. The other twelve
  // must come out at their defaults.
  auto d = test::readStored(registry, test::hex("27"
                                                "02"
                                                "0001"
                                                "0000000000002240"
                                                "0101"
                                                "0000000000000840"))
               .typed<CCCData>();
  ASSERT_TRUE(d);
  CCCData expected;
  expected.combo = 9;
  expected.iterrations = 3;
  EXPECT_TRUE(d->equals(expected));
  // The same body cut down to combo alone has to fail, since iterrations has no default.
  EXPECT_THROW(test::readStored(registry, test::hex("27"
                                                    "01"
                                                    "0001"
                                                    "0000000000002240")),
               RecordTypeError);
}

TEST_F(CCCDataTest, MapFormRoundTripsThroughMapAndBody) {
  CCCData d;
  d.combo = 8;
  d.groupId = QList<qint64>{1, 2};
  // An empty list, unlike an absent one, must survive both trips as an empty list.
  d.creatorDeviceId = QList<qint64>{};
  // Too large for 32 bits yet below 2^53, so it passes through the stored double without rounding.
  d.createdAt = 1700000000000;
  const QVariantMap m = d.toMap();
  EXPECT_EQ(m.size(), 14);
  EXPECT_TRUE(m.contains(QStringLiteral("iterrations")));
  EXPECT_TRUE(CCCData::fromMap(m).equals(d));
  auto stored = test::readStored(
      registry, test::storedBytes(registry, stowbin::Value(std::make_shared<CCCData>(d))));
  EXPECT_TRUE(stored.typed<CCCData>()->equals(d));

  const QVariantMap blankMap = CCCData::blank().toMap();
  // isNull would also hold for a missing key, so the contains check below is what shows that an
  // absent field keeps its key in the map.
  EXPECT_TRUE(blankMap.value(QStringLiteral("groupId")).isNull());
  EXPECT_TRUE(blankMap.contains(QStringLiteral("creatorDeviceId")));
}

TEST(CCCData, FromMapRules) {
  const CCCData empty = CCCData::fromMap({});
  EXPECT_EQ(empty.combo, 0);
  EXPECT_EQ(empty.iterrations, 0);
  CCCData expected;
  expected.combo = 0;
  expected.iterrations = 0;
  EXPECT_TRUE(empty.equals(expected));

  EXPECT_EQ(CCCData::fromMap({{"iterations", 4}}).iterrations, 0) << "only the double-r key counts";
  EXPECT_EQ(CCCData::fromMap({{"kdfFunction", "3"}}).kdfFunction, 3);
  EXPECT_EQ(CCCData::fromMap({{"kdfFunction", "three"}}).kdfFunction, 1);
  // A double is not taken as an integer even when it is whole, so the default 1 is expected.
  EXPECT_EQ(CCCData::fromMap({{"kdfFunction", 5.0}}).kdfFunction, 1);
  EXPECT_FALSE(
      CCCData::fromMap({{"symmetricRatchetEveryMessage", "FaLsE"}}).symmetricRatchetEveryMessage);
  EXPECT_TRUE(
      CCCData::fromMap({{"symmetricRatchetEveryMessage", "no"}}).symmetricRatchetEveryMessage);
  EXPECT_TRUE(CCCData::fromMap({{"symmetricRatchetEveryMessage", 0}}).symmetricRatchetEveryMessage);
  EXPECT_THROW(CCCData::fromMap({{"combo", "5"}}), RecordTypeError);
  EXPECT_THROW(CCCData::fromMap({{"combo", 5.0}}), RecordTypeError);
  EXPECT_THROW(CCCData::fromMap({{"groupId", QVariantList{1, "x"}}}), RecordTypeError);
  EXPECT_FALSE(CCCData::fromMap({{"groupId", "1,2"}}).groupId);
}

TEST(CCCData, EqualityCountsEveryField) {
  CCCData a, b;
  b.createdAt = 1;
  EXPECT_FALSE(a.equals(b));
  // Copying a makes createdAt equal again, leaving groupId as the sole difference.
  b = a;
  b.groupId = QList<qint64>{};
  EXPECT_FALSE(a.equals(b)) << "an empty list is not an absent one";
  a.groupId = QList<qint64>{};
  EXPECT_TRUE(a.equals(b));
}

TEST(CCCData, Labels) {
  EXPECT_EQ(CCCData::comboLabel(9), "Triple AEAD (AES + ChaCha20 + XChaCha20)");
  EXPECT_EQ(CCCData::comboLabel(10), "Combo 10");
  EXPECT_EQ(CCCData::comboLabel(-1), "Combo -1");
  // Combo 2 has no dropdown text of its own and falls through to comboLabel.
  EXPECT_EQ(CCCData::comboDropdownLabel(2), "ChaCha20 + XChaCha20 + AES-256-GCM");
  EXPECT_EQ(CCCData::comboDropdownLabel(7), "XChaCha20-Poly1305 (modern)");
  EXPECT_EQ(CCCData::comboLabelShort(0), "Plaintext");
  EXPECT_EQ(CCCData::comboLabelShort(12), "Combo 12");
}

}  // namespace
}  // namespace tzm
