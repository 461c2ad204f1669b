#include "stowbin/box/key_comparator.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdint>
#include <string_view>

namespace stowbin {
namespace {

bool isContinuation(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// The code point starting at s[i], or -1 when the bytes there are not a well-formed sequence.
std::int32_t decodeAt(std::string_view s, std::size_t i) {
  const auto lead = static_cast<std::uint8_t>(s[i]);
  int extra = 0;
  std::int32_t cp = 0;
  if (lead < 0x80) return lead;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return -1;
  }
  if (i + static_cast<std::size_t>(extra) >= s.size()) return -1;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + static_cast<std::size_t>(k)]);
    if (!isContinuation(b)) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

// Code points ranked in the order of their first UTF-16 code unit: supplementary characters
// are encoded with surrogates (0xD800..0xDBFF first), which sort after U+D7FF but before
// U+E000..U+FFFF. Two supplementary characters compare like their code points.
std::int64_t utf16Rank(std::int32_t cp) {
  if (cp >= 0xE000 && cp <= 0xFFFF) return std::int64_t{cp} + 0x110000;
  return cp;
}

int compareStrings(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  const auto [ia, ib] =
      std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin());
  std::size_t diff = static_cast<std::size_t>(ia - a.begin());
  if (diff == common) {
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
  }
  // Both strings share the bytes before diff, so the code point holding the first difference
  // starts at the same place in both.
  std::size_t start = diff;
  while (start > 0 && isContinuation(static_cast<std::uint8_t>(a[start]))) --start;
  const std::int32_t ca = decodeAt(a, start);
  const std::int32_t cb = decodeAt(b, start);
  if (ca < 0 || cb < 0) {
    // Not UTF-8 (never the case for keys read from a file): plain byte order.
    return static_cast<std::uint8_t>(*ia) < static_cast<std::uint8_t>(*ib) ? -1 : 1;
  }
  const std::int64_t ra = utf16Rank(ca);
  const std::int64_t rb = utf16Rank(cb);
  if (ra != rb) return ra < rb ? -1 : 1;
  return static_cast<std::uint8_t>(*ia) < static_cast<std::uint8_t>(*ib) ? -1 : 1;
}

}  // namespace

int defaultKeyComparator(const KeyView& a, const KeyView& b) {
  if (!a.isString && !b.isString) return a.integer < b.integer ? -1 : (a.integer == b.integer ? 0 : 1);
  if (!a.isString) return -1;
  if (!b.isString) return 1;
  return compareStrings(a.text, b.text);
}

int defaultKeyComparator(const Key& a, const Key& b) {
  return defaultKeyComparator(KeyView(a), KeyView(b));
}

}  // namespace stowbin

namespace stowbin {

namespace {

// A word loaded from memory, as the number its bytes make in memory order.
std::uint64_t bigEndian(std::uint64_t loaded) {
  if constexpr (std::endian::native == std::endian::big) return loaded;
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | ((loaded >> (8 * i)) & 0xFF);
  return v;
}

}  // namespace

KeyHint DefaultKeyComparator::hint(const KeyView& key) {
  KeyHint hint;
  if (!key.isString) {
    hint.head[0] = static_cast<std::uint64_t>(key.integer) ^ (std::uint64_t{1} << 63);
    hint.kind = KeyHint::Kind::integer;
    return hint;
  }
  // The first 16 bytes as two big-endian words, zero-padded, read a word at a time. This
  // runs for every key of a box being loaded: most keys have 16 bytes or more.
  std::uint64_t words[2] = {0, 0};
  if (key.text.size() >= 16) {
    std::memcpy(words, key.text.data(), 16);
  } else if (!key.text.empty()) {
    std::uint8_t bytes[16] = {};
    std::memcpy(bytes, key.text.data(), key.text.size());
    std::memcpy(words, bytes, 16);
  }
  if (((words[0] | words[1]) & 0x8080808080808080ULL) != 0) return hint;  // not ASCII
  for (int w = 0; w < 2; ++w) hint.head[w] = bigEndian(words[w]);
  hint.length = static_cast<std::uint8_t>(std::min<std::size_t>(key.text.size(), 17));
  hint.kind = KeyHint::Kind::ascii;
  return hint;
}

}  // namespace stowbin
