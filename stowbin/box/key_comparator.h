#pragma once
// The order of keys in a box: every integer key before every string key; integers by value;
// strings lexicographically by UTF-16 code units, a proper prefix first.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "stowbin/binary/key_view.h"
#include "stowbin/binary/value.h"

namespace stowbin {

// Negative, 0 or positive as a sorts before, equal to or after b.
int defaultKeyComparator(const Key& a, const Key& b);
int defaultKeyComparator(const KeyView& a, const KeyView& b);

// What the key index sorts by so that most comparisons need not follow a string key into
// memory of its own: an integer key whole, a string key's first 16 bytes as two big-endian
// words (zero-padded) and its length. Only heads of plain ASCII are used: there byte order is
// UTF-16 order.
// Packed to 4-byte alignment: a sort of a million keys holds one hint and a 4-byte entry
// number per key, 24 bytes instead of 32, and every byte of it is fresh memory.
#pragma pack(push, 4)
struct KeyHint {
  enum class Kind : std::uint8_t { none, integer, ascii };
  std::uint64_t head[2] = {0, 0};  // an integer key in head[0], its sign bit flipped
  std::uint8_t length = 0;         // the string's length, 17 for any longer string
  Kind kind = Kind::none;          // none: compare the keys themselves
};
#pragma pack(pop)
static_assert(sizeof(KeyHint) == 20);

struct DefaultKeyComparator {
  using Hint = KeyHint;
  static KeyHint hint(const KeyView& key);

  template <class K>
  int operator()(const K& a, const K& b) const {
    return defaultKeyComparator(a, b);
  }
  // What the hints alone settle: negative, 0 or positive, or kUndecided when the keys
  // themselves must be compared.
  static constexpr int kUndecided = 2;
  static int compareHints(const KeyHint& ha, const KeyHint& hb) {
    if (ha.kind == KeyHint::Kind::integer || hb.kind == KeyHint::Kind::integer) {
      // Every integer key sorts before every string key.
      if (ha.kind != hb.kind) return ha.kind == KeyHint::Kind::integer ? -1 : 1;
      return ha.head[0] == hb.head[0] ? 0 : (ha.head[0] < hb.head[0] ? -1 : 1);
    }
    if (ha.kind == KeyHint::Kind::ascii && hb.kind == KeyHint::Kind::ascii) {
      // The first differing byte decides: two ASCII characters, or the end of the shorter
      // string (its zero padding) against a character that is not NUL.
      if (ha.head[0] != hb.head[0]) return ha.head[0] < hb.head[0] ? -1 : 1;
      if (ha.head[1] != hb.head[1]) return ha.head[1] < hb.head[1] ? -1 : 1;
      if (ha.length <= 16 && hb.length <= 16) {
        return ha.length == hb.length ? 0 : (ha.length < hb.length ? -1 : 1);
      }
    }
    return kUndecided;
  }
  // Sorts (hint, entry) pairs by their hints in a few linear passes (a radix sort), so that
  // compareHints holds between neighbours wherever it decides; "scratch" has room for n.
  // False, with nothing done, when a hint leaves a key's place open (Kind::none).
  using Hinted = std::pair<KeyHint, std::uint32_t>;
  static bool sortByHints(Hinted* data, Hinted* scratch, std::size_t n);

  template <class K>
  int operator()(const K& a, const KeyHint& ha, const K& b, const KeyHint& hb) const {
    const int byHints = compareHints(ha, hb);
    return byHints != kUndecided ? byHints : defaultKeyComparator(a, b);
  }
};

}  // namespace stowbin
