// The index under every box: order, lookups and the height rule, checked against std::map.
#include "stowbin/util/indexable_skip_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "stowbin/box/key_comparator.h"

namespace stowbin {
namespace {

using List = IndexableSkipList<Key, int, DefaultKeyComparator>;

// std::map needs a less-than, so only the sign of the three-way result counts; two keys that
// compare as 0 are the same key to the model.
struct KeyLess {
  bool operator()(const Key& a, const Key& b) const { return defaultKeyComparator(a, b) < 0; }
};

void expectSame(const List& list, const std::map<Key, int, KeyLess>& model) {
  // A failed ASSERT here leaves only this helper, and the calling test goes on.
  ASSERT_EQ(list.length(), model.size());
  std::vector<Key> keys(list.keys().begin(), list.keys().end());
  std::vector<int> values(list.values().begin(), list.values().end());
  std::vector<Key> expectedKeys;
  std::vector<int> expectedValues;
  for (const auto& [k, v] : model) {
    expectedKeys.push_back(k);
    expectedValues.push_back(v);
  }
  EXPECT_EQ(keys, expectedKeys);
  EXPECT_EQ(values, expectedValues);
}

TEST(IndexableSkipList, MatchesAnOrderedMapThroughInsertsReplacementsAndDeletions) {
  // The fixed seed repeats the same operations on each run, while the list seeds its coin flips
  // from std::random_device, so node heights still differ between runs.
  std::mt19937 random(7);
  List list;
  std::map<Key, int, KeyLess> model;
  auto randomKey = [&]() -> Key {
    // 300 numbers in two kinds of key make at most 600 distinct keys, so 6000 steps often hit a
    // key that is already present.
    const int n = static_cast<int>(random() % 300);
    if (random() % 2) return Key(std::int64_t{n});
    return Key("k" + std::to_string(n));
  };
  for (int step = 0; step < 6000; ++step) {
    const Key key = randomKey();
    if (random() % 3 == 0) {
      const auto removed = list.remove(key);
      const auto it = model.find(key);
      ASSERT_EQ(removed.has_value(), it != model.end());
      if (removed) {
        EXPECT_EQ(*removed, it->second);
        model.erase(it);
      }
    } else {
      // The step number serves as the value, so a returned old value tells exactly which insertion
      // stored it.
      const auto replaced = list.insert(key, step);
      const auto it = model.find(key);
      ASSERT_EQ(replaced.has_value(), it != model.end());
      if (replaced) EXPECT_EQ(*replaced, it->second);
      // The model changes only after the check, since the iterator must still show the old value.
      model[key] = step;
    }
    ASSERT_EQ(list.length(), model.size());
    if (step % 500 == 0) expectSame(list, model);
  }
  expectSame(list, model);
  // Every upper level must stay sorted, or lookups walk past their key.
  for (int n = 0; n < 300; ++n) {
    // getNode descends from the highest level in use, so it follows upper links that the level 0
    // walks in expectSame never touch.
    for (const Key& key : {Key(std::int64_t{n}), Key("k" + std::to_string(n))}) {
      const auto* node = list.getNode(key);
      const auto it = model.find(key);
      ASSERT_EQ(node != nullptr, it != model.end()) << keyToString(key);
      if (node) EXPECT_EQ(node->value, it->second);
    }
  }
}

TEST(IndexableSkipList, HeightGrowsByAtMostOneLevelPerInsertionUpToTwelve) {
  List list;
  EXPECT_EQ(list.height(), 1);
  for (int n = 1; n <= 20000; ++n) {
    list.insert(Key(std::int64_t{n}), n);
    // Height starts at 1, so n + 1 is the limit until 12 takes over at n = 11.
    ASSERT_LE(list.height(), std::min(n + 1, 12)) << "after " << n << " insertions";
  }
  // Coin flips give about log2(n) levels; fewer than 10 here would mean they are not fair.
  EXPECT_GE(list.height(), 10);

  // Replacing a value changes neither length nor structure.
  const int height = list.height();
  EXPECT_EQ(list.insert(Key(std::int64_t{5}), -5), std::optional<int>(5));
  EXPECT_EQ(list.length(), 20000u);
  EXPECT_EQ(list.height(), height);

  list.clear();
  EXPECT_EQ(list.height(), 1);
  EXPECT_EQ(list.length(), 0u);
  EXPECT_TRUE(list.keys().empty());
  EXPECT_EQ(list.getNode(Key(std::int64_t{5})), nullptr);
  list.insert(Key("again"), 1);
  EXPECT_EQ(list.length(), 1u);
}

TEST(IndexableSkipList, RemovingEverythingLeavesAWorkingEmptyList) {
  List list;
  for (int n = 0; n < 2000; ++n) list.insert(Key(std::int64_t{n}), n);
  // An empty optional never equals a number, so a key that is not found fails here too.
  for (int n = 1999; n >= 0; n -= 2) ASSERT_EQ(list.remove(Key(std::int64_t{n})), n);
  for (int n = 0; n < 2000; n += 2) ASSERT_EQ(list.remove(Key(std::int64_t{n})), n);
  EXPECT_EQ(list.length(), 0u);
  EXPECT_TRUE(list.values().empty());
  // A removal lowers the height by one level at most, so an emptied list may stay higher than 1.
  EXPECT_GE(list.height(), 1);
  EXPECT_EQ(list.remove(Key(std::int64_t{1})), std::nullopt);
  // Inserted in descending order, so the expected {1, 2} comes from sorting.
  list.insert(Key(std::int64_t{2}), 2);
  list.insert(Key(std::int64_t{1}), 1);
  EXPECT_EQ(std::vector<int>(list.values().begin(), list.values().end()), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace stowbin
