#pragma once
// A key without a copy of its own: a look-up key, or the key of a frame whose stored bytes the
// key index keeps. Hashes and compares as the Key it stands for.

#include <cstdint>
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
    return key.isString ? std::hash<std::string_view>{}(key.text)
                        : std::hash<std::int64_t>{}(key.integer);
  }
};

}  // namespace stowbin
