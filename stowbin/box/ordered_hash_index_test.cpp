// The index under every box: look-ups, order and removals, checked against std::map.
#include "stowbin/util/ordered_hash_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "stowbin/box/key_comparator.h"

namespace stowbin {
namespace {

struct Item {
  Key key;
  int value;
};
using ItemPtr = std::shared_ptr<Item>;
struct ItemKey {
  const Key& operator()(const ItemPtr& item) const { return item->key; }
};
using Index = OrderedHashIndex<Key, ItemPtr, ItemKey, DefaultKeyComparator>;

struct KeyLess {
  bool operator()(const Key& a, const Key& b) const { return defaultKeyComparator(a, b) < 0; }
};
using Model = std::map<Key, int, KeyLess>;

ItemPtr item(Key key, int value) {
  return std::make_shared<Item>(Item{std::move(key), value});
}

void expectSame(const Index& index, const Model& model) {
  ASSERT_EQ(index.length(), model.size());
  std::vector<Key> keys(index.keys().begin(), index.keys().end());
  std::vector<int> values;
  for (const ItemPtr& i : index.values()) values.push_back(i->value);
  std::vector<Key> expectedKeys;
  std::vector<int> expectedValues;
  for (const auto& [k, v] : model) {
    expectedKeys.push_back(k);
    expectedValues.push_back(v);
  }
  EXPECT_EQ(keys, expectedKeys);
  EXPECT_EQ(values, expectedValues);
}

// Walks now and then, so that new entries are merged into an order that already holds many,
// removed ones leave it, and entry numbers are reused.
TEST(OrderedHashIndex, MatchesAnOrderedMapThroughInsertsReplacementsAndRemovals) {
  std::mt19937 random(7);
  Index index;
  Model model;
  auto randomKey = [&]() -> Key {
    const int n = static_cast<int>(random() % 3000);
    if (random() % 2) return Key(std::int64_t{n - 1500});
    return Key("k" + std::to_string(n));
  };
  for (int step = 0; step < 60000; ++step) {
    const Key key = randomKey();
    if (random() % 3 == 0) {
      const auto removed = index.remove(key);
      const auto it = model.find(key);
      ASSERT_EQ(removed.has_value(), it != model.end());
      if (removed) {
        EXPECT_EQ((*removed)->value, it->second);
        model.erase(it);
      }
    } else {
      const auto replaced = index.insert(item(key, step));
      const auto it = model.find(key);
      ASSERT_EQ(replaced.has_value(), it != model.end());
      if (replaced) EXPECT_EQ((*replaced)->value, it->second);
      model[key] = step;
    }
    ASSERT_EQ(index.length(), model.size());
    if (step % (step < 2000 ? 97 : 4999) == 0) expectSame(index, model);
  }
  expectSame(index, model);
  for (int n = 0; n < 3000; ++n) {
    for (const Key& key : {Key(std::int64_t{n - 1500}), Key("k" + std::to_string(n))}) {
      const ItemPtr* found = index.find(key);
      const auto it = model.find(key);
      ASSERT_EQ(found != nullptr, it != model.end()) << keyToString(key);
      if (found) EXPECT_EQ((*found)->value, it->second);
    }
  }
}

TEST(OrderedHashIndex, RemovingEverythingLeavesAWorkingEmptyIndex) {
  Index index;
  for (int n = 0; n < 20000; ++n) index.insert(item(Key(std::int64_t{n}), n));
  for (int n = 19999; n >= 0; n -= 2) ASSERT_EQ((*index.remove(Key(std::int64_t{n})))->value, n);
  for (int n = 0; n < 20000; n += 2) ASSERT_EQ((*index.remove(Key(std::int64_t{n})))->value, n);
  EXPECT_EQ(index.length(), 0u);
  EXPECT_TRUE(index.values().empty());
  EXPECT_EQ(index.remove(Key(std::int64_t{1})), std::nullopt);
  EXPECT_EQ(index.find(Key(std::int64_t{1})), nullptr);
  index.insert(item(Key(std::int64_t{2}), 2));
  index.insert(item(Key(std::int64_t{1}), 1));
  expectSame(index, Model{{Key(std::int64_t{1}), 1}, {Key(std::int64_t{2}), 2}});

  index.clear();
  EXPECT_EQ(index.length(), 0u);
  EXPECT_TRUE(index.keys().empty());
  index.insert(item(Key("again"), 1));
  expectSame(index, Model{{Key("again"), 1}});
}

// Churn without a walk: removed entries must not pile up, and the order stays right.
TEST(OrderedHashIndex, ChurnWithoutWalksKeepsItsSizeAndOrder) {
  Index index;
  Model model;
  for (int n = 0; n < 100000; ++n) {
    index.insert(item(Key("key" + std::to_string(n)), n));
    if (n >= 10) index.remove(Key("key" + std::to_string(n - 10)));
  }
  for (int n = 99990; n < 100000; ++n) model[Key("key" + std::to_string(n))] = n;
  expectSame(index, model);
}

// Keys inserted in a shuffled order, one by one and as a load announces them (their hints then
// taken as they come in), come out in the order of an ordered map.
void expectOrderedAsOneByOne(std::vector<Key> keys, unsigned seed) {
  std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
  for (const bool bulk : {false, true}) {
    SCOPED_TRACE(bulk ? "announced" : "one by one");
    Index index;
    Model model;
    if (bulk) index.reserve(keys.size(), true);
    for (std::size_t n = 0; n < keys.size(); ++n) {
      index.insert(item(keys[n], static_cast<int>(n)));
      model[keys[n]] = static_cast<int>(n);
    }
    expectSame(index, model);
  }
}

// Many keys at once, as a box's file brings them, are ordered in bulk: keys whose first 16 bytes
// agree, keys that are a prefix of others, integers of both signs, and (in the second case)
// keys that are not ASCII, which the bulk order cannot place by their first bytes.
TEST(OrderedHashIndex, ManyKeysAtOnceAreOrderedAsOneByOne) {
  for (const bool withNonAscii : {false, true}) {
    SCOPED_TRACE(withNonAscii ? "with non-ASCII keys" : "ASCII and integer keys");
    std::vector<Key> keys;
    for (int n = 0; n < 3000; ++n) {
      keys.emplace_back(std::int64_t{n * 7919 % 6007 - 3000});
      keys.emplace_back("k" + std::to_string(n));
      keys.emplace_back("a shared sixteen" + std::to_string(n % 1000) + (n % 3 ? "x" : ""));
    }
    keys.emplace_back("a shared sixteen");
    keys.emplace_back("a shared sixtee");
    keys.emplace_back(std::string("a\0b", 3));
    keys.emplace_back("a");
    if (withNonAscii) {
      for (const char* k : {"\xc3\xa9t\xc3\xa9", "a\xc3\xa9", "\xef\xbc\xa1", "\xf0\x9f\x98\x80"}) keys.emplace_back(k);
    }
    expectOrderedAsOneByOne(std::move(keys), 3);
  }
}

// Key sets whose hints differ in a few bytes only, as a box's keys mostly do, take the bulk
// order's linear passes: numbered keys of one width, small integers of both signs, integers
// over the whole range (every byte takes every value), and long keys that share their first
// 16 bytes, whose order the keys themselves settle.
TEST(OrderedHashIndex, KeysThatDifferInFewBytesAreOrderedAsOneByOne) {
  std::mt19937_64 random(11);
  const std::vector<std::pair<const char*, std::function<Key(int)>>> cases = {
      {"numbered", [](int n) { return Key(std::string("k00000") + std::to_string(10000 + n)); }},
      {"small integers", [](int n) { return Key(std::int64_t{n * 7919 % 10007 - 5003}); }},
      {"any integers", [&random](int) { return Key(static_cast<std::int64_t>(random())); }},
      {"long keys",
       [](int n) {
         return Key("one head for all" + std::to_string(n % 97) +
                    (n % 2 ? "" : "/" + std::to_string(n)));
       }},
  };
  for (const auto& [name, keyOf] : cases) {
    SCOPED_TRACE(name);
    std::vector<Key> keys;
    for (int n = 0; n < 6000; ++n) keys.push_back(keyOf(n));
    expectOrderedAsOneByOne(std::move(keys), 5);
  }
}

// A load that removes most of what it brought (a file of many deletions) has its order built
// on the way, after which entry numbers are reused: later keys still take their places.
TEST(OrderedHashIndex, AnnouncedLoadWithManyRemovalsKeepsItsOrder) {
  Index index;
  Model model;
  index.reserve(9000, true);
  const auto key = [](int n) { return Key("k" + std::to_string(100000 + n)); };
  for (int n = 0; n < 6000; ++n) {
    index.insert(item(key(n), n));
    model[key(n)] = n;
  }
  for (int n = 0; n < 6000; n += 3) {
    index.remove(key(n));
    index.remove(key(n + 1));
    model.erase(key(n));
    model.erase(key(n + 1));
  }
  for (int n = 6000; n < 9000; ++n) {
    index.insert(item(key(n * 7 % 9000), n));
    model[key(n * 7 % 9000)] = n;
  }
  expectSame(index, model);
}

}  // namespace
}  // namespace stowbin
