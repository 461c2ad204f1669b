// The key index's hash of string keys: every byte counts whatever the key's length (short keys
// are read as overlapping words, long ones word by word), and the length counts too.
#include "stowbin/binary/key_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace stowbin {
namespace {

TEST(KeyViewHash, EveryByteAndTheLengthChangeTheHash) {
  for (std::size_t length = 1; length <= 40; ++length) {
    const std::string base(length, 'k');
    std::set<std::uint64_t> hashes{KeyViewHash::ofText(base)};
    for (std::size_t at = 0; at < length; ++at) {
      std::string changed = base;
      changed[at] = 'j';
      EXPECT_TRUE(hashes.insert(KeyViewHash::ofText(changed)).second)
          << "length " << length << ", byte " << at;
    }
  }
  std::set<std::uint64_t> byLength;
  for (std::size_t length = 0; length <= 40; ++length) {
    EXPECT_TRUE(byLength.insert(KeyViewHash::ofText(std::string(length, '\0'))).second) << length;
  }
  const Key key(std::string("a key of some length"));
  EXPECT_EQ(KeyViewHash{}(KeyView(key)), KeyViewHash{}(KeyView::ofString("a key of some length")));
}

}  // namespace
}  // namespace stowbin
