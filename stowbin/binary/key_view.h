#pragma once
// A key without a copy of its own: a look-up key, or the key of a frame whose stored bytes the
// key index keeps. Hashes and compares as the Key it stands for.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "stowbin/binary/value.h"

namespace stowbin {

struct KeyView {
  std::string_view text;     // a string key's UTF-8 bytes
  std::int64_t integer = 0;  // an integer key
  bool isString = false;

  KeyView() = default;
  KeyView(const Key& key) {  // NOLINT: a Key is what a view is made for
    if (const auto* s = std::get_if<std::string>(&key)) {
      text = *s;
      isString = true;
    } else {
      integer = std::get<std::int64_t>(key);
    }
  }
  static KeyView ofInteger(std::int64_t v) {
    KeyView k;
    k.integer = v;
    return k;
  }
  static KeyView ofString(std::string_view s) {
    KeyView k;
    k.text = s;
    k.isString = true;
    return k;
  }

  Key toKey() const { return isString ? Key(std::string(text)) : Key(integer); }

  bool operator==(const KeyView& other) const {
    return isString == other.isString && (isString ? text == other.text : integer == other.integer);
  }
};

struct KeyViewHash {
  std::size_t operator()(const KeyView& key) const {
    return key.isString ? static_cast<std::size_t>(ofText(key.text))
                        : std::hash<std::int64_t>{}(key.integer);
  }

  // Keys are short: a key of up to 16 bytes is read as two words (overlapping where it is
  // shorter), a longer one eight bytes at a time; each word is folded in by one multiplication,
  // then a finalizer lets every input bit reach every output bit. Opening a big box hashes
  // every key, and std::hash took several times as long.
  static std::uint64_t ofText(std::string_view text) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    const char* at = text.data();
    const std::size_t n = text.size();
    std::uint64_t a = 0, b = 0;
    if (n >= 8) {
      std::memcpy(&a, at, 8);
      std::memcpy(&b, at + n - 8, 8);
    } else if (n >= 4) {
      std::uint32_t head, tail;
      std::memcpy(&head, at, 4);
      std::memcpy(&tail, at + n - 4, 4);
      a = head;
      b = tail;
    } else if (n > 0) {
      a = (std::uint64_t{static_cast<std::uint8_t>(at[0])} << 16) |
          (std::uint64_t{static_cast<std::uint8_t>(at[n / 2])} << 8) |
          static_cast<std::uint8_t>(at[n - 1]);
    }
    std::uint64_t h = n * kMultiplier;
    const auto fold = [&h](std::uint64_t word) {
      h = (h ^ word) * kMultiplier;
      h ^= h >> 29;
    };
    // Beyond 16 bytes, the words before the last one.
    for (std::size_t done = 8; done + 8 < n; done += 8) {
      std::uint64_t word;
      std::memcpy(&word, at + done, 8);
      fold(word);
    }
    fold(a);
    fold(b);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    return h ^ (h >> 33);
  }
};

}  // namespace stowbin
