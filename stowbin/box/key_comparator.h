#pragma once
// The order of keys in a box: every integer key before every string key; integers by value;
// strings lexicographically by UTF-16 code units, a proper prefix first.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "stowbin/binary/key_view.h"
#include "stowbin/binary/value.h"
#include "stowbin/util/pool_allocator.h"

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
  // Sorts entry numbers by their keys in a few linear passes (a radix sort) over the bytes in
  // which their hints differ, when those are at most eight, as among the keys of a loaded box;
  // false, with nothing done, otherwise or when a hint leaves a key's place open. keyOf(entry)
  // gives an entry's key; less(a, b) orders two entries whose hints agree (long keys).
  template <class KeyOf, class Less>
  static bool sortByHints(std::uint32_t* entries, std::size_t n, KeyOf keyOf, Less less);
  // A hint's bytes from the least significant (0: the length, 1-8: head[1], 9-16: head[0],
  // 17: the kind): ordering by them from the last gives the hints' order.
  static constexpr int kHintBytes = 18;
  static std::uint8_t hintByte(const KeyHint& hint, int position) {
    if (position == 0) return hint.length;
    if (position <= 8) return static_cast<std::uint8_t>(hint.head[1] >> (8 * (position - 1)));
    if (position <= 16) return static_cast<std::uint8_t>(hint.head[0] >> (8 * (position - 9)));
    return static_cast<std::uint8_t>(hint.kind);
  }

  template <class K>
  int operator()(const K& a, const KeyHint& ha, const K& b, const KeyHint& hb) const {
    const int byHints = compareHints(ha, hb);
    return byHints != kUndecided ? byHints : defaultKeyComparator(a, b);
  }
};

template <class KeyOf, class Less>
bool DefaultKeyComparator::sortByHints(std::uint32_t* entries, std::size_t n, KeyOf keyOf,
                                       Less less) {
  if (n == 0) return true;
  // A byte that every hint shares orders nothing: a byte varies where the hints' AND and OR
  // differ.
  std::array<std::uint8_t, kHintBytes> all{}, any{};
  all.fill(0xFF);
  for (std::size_t i = 0; i < n; ++i) {
    const KeyHint h = hint(keyOf(entries[i]));
    if (h.kind == KeyHint::Kind::none) return false;
    for (int p = 0; p < kHintBytes; ++p) {
      all[static_cast<std::size_t>(p)] &= hintByte(h, p);
      any[static_cast<std::size_t>(p)] |= hintByte(h, p);
    }
  }
  std::vector<int> varying;  // most significant first
  for (int p = kHintBytes - 1; p >= 0; --p) {
    if (all[static_cast<std::size_t>(p)] != any[static_cast<std::size_t>(p)]) varying.push_back(p);
  }
  if (varying.size() > 8) return false;

  // Each entry with its varying bytes packed into one number: 12 bytes, not a whole hint.
#pragma pack(push, 4)
  struct Packed {
    std::uint64_t key;
    std::uint32_t entry;
  };
#pragma pack(pop)
  const std::size_t width = varying.size();
  std::vector<std::array<bool, 256>> seen(width);
  for (auto& values : seen) values.fill(false);
  std::vector<Packed, LargeArrayAllocator<Packed>> from(n), to(n);
  for (std::size_t i = 0; i < n; ++i) {
    const KeyHint h = hint(keyOf(entries[i]));
    std::uint64_t packed = 0;
    for (std::size_t v = 0; v < width; ++v) {
      const std::uint8_t byte = hintByte(h, varying[v]);
      seen[v][byte] = true;
      packed = (packed << 8) | byte;
    }
    from[i] = Packed{packed, entries[i]};
  }
  // The bytes' values seen are ranked and the ranks combined as digits of a mixed radix (keys
  // of digits take ten values of 256 in each byte), which leaves fewer bits to sort by.
  std::vector<std::array<std::uint64_t, 256>> rankValue(width);
  std::uint64_t radix = 1;
  int bits = 0;
  for (std::size_t v = width; v-- > 0;) {
    std::uint64_t rank = 0;
    for (int byte = 0; byte < 256; ++byte) {
      if (seen[v][static_cast<std::size_t>(byte)])
        rankValue[v][static_cast<std::size_t>(byte)] = rank++ * radix;
    }
    if (radix > ~std::uint64_t{0} / rank) {
      bits = 64;  // all eight bytes take every value: nothing to gain
      break;
    }
    radix *= rank;
  }
  if (bits == 0) {
    bits = std::bit_width(radix - 1);
    for (Packed& item : from) {
      std::uint64_t dense = 0;
      for (std::size_t v = width; v-- > 0;) {
        dense += rankValue[v][static_cast<std::size_t>((item.key >> (8 * (width - 1 - v))) & 0xFF)];
      }
      item.key = dense;
    }
  }
  // Least significant digit first, each pass stable.
  const int passes = (bits + 10) / 11;
  const int digitBits = passes == 0 ? 0 : (bits + passes - 1) / passes;
  std::vector<std::size_t> count(std::size_t{1} << digitBits);
  for (int pass = 0; pass < passes; ++pass) {
    const int shift = pass * digitBits;
    const std::uint64_t mask = (std::uint64_t{1} << digitBits) - 1;
    std::fill(count.begin(), count.end(), 0);
    for (const Packed& item : from) ++count[(item.key >> shift) & mask];
    std::size_t start = 0;
    for (std::size_t& c : count) start += std::exchange(c, start);
    for (const Packed& item : from) to[count[(item.key >> shift) & mask]++] = item;
    from.swap(to);
  }
  for (std::size_t i = 0; i < n; ++i) entries[i] = from[i].entry;
  // Equal hints (long keys with one head) are put in order by the keys themselves.
  for (std::size_t i = 0; i + 1 < n;) {
    std::size_t j = i;
    while (j + 1 < n && from[j + 1].key == from[i].key) ++j;
    if (j > i) std::sort(entries + i, entries + j + 1, less);
    i = j + 1;
  }
  return true;
}

}  // namespace stowbin
