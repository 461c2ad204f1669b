// Key order: integers first, then strings by UTF-16 code units.
#include "stowbin/box/key_comparator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace stowbin {
namespace {

// Only the sign of a comparison has meaning, so results are reduced to -1, 0 or 1 before being
// checked; std::u16string::compare, for one, may return any magnitude.
int sign(int v) {
  return (v > 0) - (v < 0);
}

// Encodes one code point by hand, so the tests can name keys by number. 0xE9 takes the two-byte
// branch: 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9. Surrogates are not rejected, so callers
// pass real characters only.
std::string utf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return s;
}

// Builds the reference form that the random test orders by. For 0x1F600 the offset is 0xF600: its
// upper part 0x3D gives 0xD83D and its lower ten bits 0x200 give 0xDE00.
std::u16string utf16(const std::u32string& cps) {
  std::u16string out;
  for (char32_t cp : cps) {
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

TEST(KeyComparator, Table) {
  struct Case {
    Key a;
    Key b;
    int expected;
  };
  // In the last row the first differing units are 0xFF21 and 0xD83D, so the left key is greater,
  // although its UTF-8 bytes (0xEF against 0xF0) would put it first.
  const Case cases[] = {
      {std::int64_t{1}, std::int64_t{2}, -1},
      {std::int64_t{2}, std::int64_t{2}, 0},
      {std::int64_t{10}, std::int64_t{2}, 1},
      {std::int64_t{4294967295}, "", -1},  // every integer before every string
      {"", std::int64_t{0}, 1},
      {"B", "a", -1},
      {"ab", "a", 1},
      {"a", "ab", -1},
      {"", "a", -1},
      {"same", "same", 0},
      {utf8(0xE9), "z", 1},
      // A supplementary character is a surrogate pair in UTF-16 (0xD800..), so it sorts after
      // U+D7FF but before U+E000..U+FFFF, unlike in UTF-8 byte order.
      {utf8(0x1F600), utf8(0xFFFF), -1},
      {utf8(0x10000), utf8(0xE000), -1},
      {utf8(0x10FFFF), utf8(0xFFFD), -1},
      {utf8(0x1F600), utf8(0xD7FF), 1},
      {utf8(0x1F600), utf8(0x1F601), -1},
      {"x" + utf8(0xFF21), "x" + utf8(0x1F600) + "a", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(defaultKeyComparator(c.a, c.b)), c.expected)
        << keyToString(c.a) << " vs " << keyToString(c.b);
    // Swapping the arguments must flip the sign, which std::sort relies on.
    EXPECT_EQ(sign(defaultKeyComparator(c.b, c.a)), -c.expected);
  }
}

TEST(KeyComparator, StringsFollowUtf16CodeUnitOrder) {
  // The pool sits on the edges where the UTF-8 length changes and around the surrogate range,
  // where byte order and code unit order disagree.
  const char32_t pool[] = {U'a',   U'b',   0xE9,   0x7FF,   0x800,   0xD7FF,
                           0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
  std::mt19937 random(11);
  for (int i = 0; i < 20000; ++i) {
    std::u32string a;
    std::u32string b;
    // A common start of up to two characters moves the first difference away from the start of the
    // key. With tails of zero to two characters, equal keys and keys that are prefixes of each
    // other also turn up.
    const std::size_t shared = random() % 3;
    for (std::size_t k = 0; k < shared; ++k) {
      const char32_t cp = pool[random() % std::size(pool)];
      a.push_back(cp);
      b.push_back(cp);
    }
    for (std::size_t k = random() % 3; k > 0; --k) a.push_back(pool[random() % std::size(pool)]);
    for (std::size_t k = random() % 3; k > 0; --k) b.push_back(pool[random() % std::size(pool)]);
    std::string sa;
    std::string sb;
    for (char32_t cp : a) sa += utf8(cp);
    for (char32_t cp : b) sb += utf8(cp);
    const int expected = sign(utf16(a).compare(utf16(b)));
    ASSERT_EQ(sign(defaultKeyComparator(sa, sb)), expected) << sa << " vs " << sb;
  }
}

TEST(KeyComparator, SortsMixedKeys) {
  std::vector<Key> keys = {std::int64_t{10}, std::int64_t{2}, "b", "a", std::int64_t{1}};
  std::sort(keys.begin(), keys.end(),
            [](const Key& x, const Key& y) { return defaultKeyComparator(x, y) < 0; });
  EXPECT_EQ(keys, (std::vector<Key>{std::int64_t{1}, std::int64_t{2}, std::int64_t{10}, "a", "b"}));
}

// The index compares through hints kept beside its keys; they must never change the order.
TEST(KeyComparator, HintedComparisonsAgreeWithThePlainOrder) {
  std::vector<Key> keys = {std::int64_t{0},
                           std::int64_t{7},
                           std::int64_t{-7},
                           INT64_MIN,
                           INT64_MAX,
                           "",
                           std::string(1, '\0'),
                           std::string("a\0", 2),
                           std::string("a\0b", 3),
                           "a",
                           "ab",
                           "B",
                           "\x7f",
                           "\xc3\xa9",
                           "a\xc3\xa9",
                           "\xef\xbd\x81",
                           "\xf0\x9f\x98\x80"};
  for (const std::string& base :
       {std::string(15, 'k'), std::string(16, 'k'), std::string(17, 'k')}) {
    // Tails go both after the base and behind its eighth byte, so long keys differ at the end as
    // well as in the middle.
    for (const std::string& tail : {"", "\0", "a", "b", "\xc3\xa9", "zz"}) {
      keys.push_back(base + tail);
      keys.push_back(base.substr(0, 8) + tail + base.substr(8));
    }
  }
  std::mt19937 random(5);
  for (int i = 0; i < 2000; ++i) {
    std::string k(random() % 20, 'a');
    // The literal has seven bytes before its terminator, a NUL among them, which the modulus
    // matches. Bytes are drawn singly, so many of these keys are not valid UTF-8, and both
    // comparisons must still agree on them.
    for (char& c : k) c = "aAz\0\x7f\xc3\xa9"[random() % 7];
    keys.push_back(k);
  }
  const DefaultKeyComparator compare;
  // Every ordered pair is compared, including each key with itself, so equality and both
  // directions are covered.
  for (const Key& a : keys) {
    const KeyHint ha = DefaultKeyComparator::hint(a);
    for (const Key& b : keys) {
      ASSERT_EQ(sign(compare(a, ha, b, DefaultKeyComparator::hint(b))),
                sign(defaultKeyComparator(a, b)))
          << keyToString(a) << " vs " << keyToString(b);
    }
  }
}

}  // namespace
}  // namespace stowbin
