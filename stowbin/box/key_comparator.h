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
  // false, with nothing done, otherwise or when a hint leaves a key's place open. hintOf(entry)
  // gives the hint of an entry's key; less(a, b) orders two entries whose hints agree (long
  // keys).
  template <class HintOf, class Less>
  static bool sortByHints(std::uint32_t* entries, std::size_t n, HintOf hintOf, Less less);
  // A hint's bytes from the least significant (0: the length, 1-8: head[1], 9-16: head[0],
  // 17: the kind): ordering by them from the last gives the hints' order.
  static constexpr int kHintBytes = 18;
  static std::uint8_t hintByte(const KeyHint& hint, int position) {
    return hintByte(hintWords(hint), position);
  }
  // The hint as three words that hold those bytes (see hintByte below), so that a byte is one
  // shift away whatever its position.
  using HintWords = std::array<std::uint64_t, 3>;
  static HintWords hintWords(const KeyHint& hint) {
    return {hint.length | (std::uint64_t{static_cast<std::uint8_t>(hint.kind)} << 8), hint.head[1],
            hint.head[0]};
  }
  static constexpr int hintWordOf(int position) {
    return position == 0 || position == 17 ? 0 : (position <= 8 ? 1 : 2);
  }
  static constexpr int hintShiftOf(int position) {
    return position == 0 ? 0 : position == 17 ? 8 : 8 * ((position - 1) % 8);
  }
  static std::uint8_t hintByte(const HintWords& words, int position) {
    return static_cast<std::uint8_t>(words[static_cast<std::size_t>(hintWordOf(position))] >>
                                     hintShiftOf(position));
  }

  template <class K>
  int operator()(const K& a, const KeyHint& ha, const K& b, const KeyHint& hb) const {
    const int byHints = compareHints(ha, hb);
    return byHints != kUndecided ? byHints : defaultKeyComparator(a, b);
  }
};

namespace detail {

template <class T>
using SortArray = std::vector<T, LargeArrayAllocator<T>>;

// Orders items by sortKey(item), a number below 2^bits, in stable linear passes of at most 12
// bits, least significant first: the keys of a million numbered entries take two passes, not
// three (4,096 counters and as many write positions still fit the processor's caches).
template <class Item, class SortKey>
void radixSort(SortArray<Item>& items, int bits, SortKey sortKey) {
  const int passes = (bits + 11) / 12;
  if (passes == 0) return;
  const int digitBits = (bits + passes - 1) / passes;
  const std::uint64_t mask = (std::uint64_t{1} << digitBits) - 1;
  SortArray<Item> to(items.size());
  std::vector<std::size_t> count(std::size_t{1} << digitBits);
  for (int pass = 0; pass < passes; ++pass) {
    const int shift = pass * digitBits;
    std::fill(count.begin(), count.end(), 0);
    for (const Item& item : items) ++count[(sortKey(item) >> shift) & mask];
    std::size_t start = 0;
    for (std::size_t& c : count) start += std::exchange(c, start);
    for (const Item& item : items) to[count[(sortKey(item) >> shift) & mask]++] = item;
    items.swap(to);
  }
}

// Writes the sorted items' entries back; runs of equal sort keys (long keys with one head)
// are put in order by the keys themselves.
template <class Item, class SortKey, class EntryOf, class Less>
void placeSorted(const SortArray<Item>& items, std::uint32_t* entries, SortKey sortKey,
                 EntryOf entryOf, Less less) {
  const std::size_t n = items.size();
  for (std::size_t i = 0; i < n; ++i) entries[i] = entryOf(items[i]);
  for (std::size_t i = 0; i + 1 < n;) {
    std::size_t j = i;
    while (j + 1 < n && sortKey(items[j + 1]) == sortKey(items[i])) ++j;
    if (j > i) std::sort(entries + i, entries + j + 1, less);
    i = j + 1;
  }
}

}  // namespace detail

template <class HintOf, class Less>
bool DefaultKeyComparator::sortByHints(std::uint32_t* entries, std::size_t n, HintOf hintOf,
                                       Less less) {
  if (n == 0) return true;
  // A byte varies where some bit of it is set in one hint and clear in another.
  HintWords anySet{}, allSet{~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}};
  std::uint32_t largestEntry = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const KeyHint h = hintOf(entries[i]);
    if (h.kind == KeyHint::Kind::none) return false;
    const HintWords words = hintWords(h);
    for (std::size_t w = 0; w < words.size(); ++w) {
      anySet[w] |= words[w];
      allSet[w] &= words[w];
    }
    largestEntry = std::max(largestEntry, entries[i]);
  }
  const HintWords differing = {anySet[0] ^ allSet[0], anySet[1] ^ allSet[1],
                               anySet[2] ^ allSet[2]};
  std::vector<int> varying;  // most significant first
  for (int p = kHintBytes - 1; p >= 0; --p) {
    if (hintByte(differing, p) != 0) varying.push_back(p);
  }
  if (varying.size() > 8) return false;
  const std::size_t width = varying.size();
  std::array<std::size_t, 8> wordOf{};
  std::array<int, 8> shiftOf{};
  for (std::size_t v = 0; v < width; ++v) {
    wordOf[v] = static_cast<std::size_t>(hintWordOf(varying[v]));
    shiftOf[v] = hintShiftOf(varying[v]);
  }

  // Each entry's varying bytes side by side (the most significant highest), and the values
  // each of those bytes takes.
  std::vector<std::array<bool, 256>> seen(width);
  detail::SortArray<std::uint64_t> items(n);
  for (std::size_t i = 0; i < n; ++i) {
    const HintWords words = hintWords(hintOf(entries[i]));
    std::uint64_t bytes = 0;
    for (std::size_t v = 0; v < width; ++v) {
      const auto byte = static_cast<std::uint8_t>(words[wordOf[v]] >> shiftOf[v]);
      seen[v][byte] = true;
      bytes = (bytes << 8) | byte;
    }
    items[i] = bytes;
  }

  // The values seen of each varying byte are ranked and the ranks combined as digits of a
  // mixed radix (keys of digits take ten values of 256 in each byte), which leaves fewer bits
  // to sort by; where that would not fit in 64 bits the bytes themselves are the sort key.
  std::vector<std::array<std::uint64_t, 256>> rankValue(width);
  std::uint64_t radix = 1;
  bool ranked = true;
  for (std::size_t v = width; v-- > 0;) {
    const auto& values = seen[v];
    std::uint64_t rank = 0;
    for (std::size_t byte = 0; byte < 256; ++byte) {
      if (values[byte]) rankValue[v][byte] = rank++ * radix;
    }
    if (radix > ~std::uint64_t{0} / rank) {
      ranked = false;
      break;
    }
    radix *= rank;
  }
  const int bits = ranked ? std::bit_width(radix - 1) : static_cast<int>(8 * width);
  const auto sortKeyOf = [&](std::uint64_t bytes) {
    if (!ranked) return bytes;
    std::uint64_t key = 0;
    for (std::size_t v = width; v-- > 0; bytes >>= 8) key += rankValue[v][bytes & 0xFF];
    return key;
  };

  // Sort key and entry number in one 8-byte number where they fit (a million numbered keys
  // take 20 bits each), else side by side in 12 bytes: every byte of it is fresh memory.
  const int entryBits = std::bit_width(largestEntry);
  if (bits + entryBits <= 64) {
    for (std::size_t i = 0; i < n; ++i) {
      items[i] = (sortKeyOf(items[i]) << entryBits) | entries[i];
    }
    const auto sortKey = [entryBits](std::uint64_t item) { return item >> entryBits; };
    detail::radixSort(items, bits, sortKey);
    const std::uint64_t entryMask = (std::uint64_t{1} << entryBits) - 1;
    detail::placeSorted(
        items, entries, sortKey,
        [entryMask](std::uint64_t item) { return static_cast<std::uint32_t>(item & entryMask); },
        less);
    return true;
  }
#pragma pack(push, 4)
  struct Packed {
    std::uint64_t key;
    std::uint32_t entry;
  };
#pragma pack(pop)
  detail::SortArray<Packed> packed(n);
  for (std::size_t i = 0; i < n; ++i) packed[i] = Packed{sortKeyOf(items[i]), entries[i]};
  items = {};
  const auto sortKey = [](const Packed& item) { return item.key; };
  detail::radixSort(packed, bits, sortKey);
  detail::placeSorted(
      packed, entries, sortKey, [](const Packed& item) { return item.entry; }, less);
  return true;
}

}  // namespace stowbin
