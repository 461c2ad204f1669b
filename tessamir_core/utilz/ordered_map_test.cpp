#include "tessamir_core/utilz/ordered_map.h"

#include <gtest/gtest.h>

namespace tzm {
namespace {

QString keyOf(int i) {
  return QStringLiteral("key%1").arg(i);
}

// Small maps find keys by a scan and large ones through an index made when the map outgrows the
// scan: order, replacement and lookups must read the same on both sides of that change.
TEST(OrderedMap, KeepsOrderAndFindsKeysAcrossTheSwitchToAnIndex) {
  for (const int count : {2, 15, 16, 17, 40}) {
    SCOPED_TRACE(count);
    OrderedVariantMap map;
    for (int i = count - 1; i >= 0; --i) map.insert(keyOf(i), i);
    // Replacements keep their place, before and after the index exists.
    map.insert(keyOf(0), QStringLiteral("first replaced"));
    map.insert(keyOf(count - 1), QStringLiteral("last replaced"));
    ASSERT_EQ(map.size(), count);
    for (int i = 0; i < count; ++i) {
      const int position = count - 1 - i;
      EXPECT_EQ(map.entries()[position].first, keyOf(i));
      ASSERT_NE(map.find(keyOf(i)), nullptr);
      EXPECT_TRUE(map.contains(keyOf(i)));
    }
    EXPECT_EQ(map.value(keyOf(0)).toString(), QStringLiteral("first replaced"));
    EXPECT_EQ(map.entries().first().second.toString(), QStringLiteral("last replaced"));
    if (count > 2) EXPECT_EQ(map.value(keyOf(1)).toInt(), 1);
    EXPECT_EQ(map.find(QStringLiteral("absent")), nullptr);
    EXPECT_FALSE(map.contains(QStringLiteral("absent")));
  }
}

TEST(OrderedMap, ACopyChangesAloneAndSharesUntilThen) {
  for (const int count : {3, 30}) {
    SCOPED_TRACE(count);
    OrderedVariantMap original;
    for (int i = 0; i < count; ++i) original.insert(keyOf(i), i);
    OrderedVariantMap copy = original;
    EXPECT_EQ(copy.findIfSole(keyOf(0)), nullptr);  // shared: never written in place
    copy.insert(keyOf(1), QStringLiteral("changed"));
    copy.insert(QStringLiteral("added"), true);
    ASSERT_NE(copy.findIfSole(keyOf(0)), nullptr);
    EXPECT_EQ(original.value(keyOf(1)).toInt(), 1);
    EXPECT_FALSE(original.contains(QStringLiteral("added")));
    EXPECT_EQ(copy.size(), count + 1);
    EXPECT_EQ(copy.entries().last().first, QStringLiteral("added"));
    EXPECT_NE(copy, original);
  }
}

}  // namespace
}  // namespace tzm
