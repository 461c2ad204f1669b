#pragma once
// One change of a box, as its watchers see it.

#include <cstddef>
#include <functional>
#include <string_view>

#include "stowbin/binary/value.h"

namespace stowbin {

struct BoxEvent {
  Key key;
  // The new value of a put; the removed value of a deletion, null when the removed frame was
  // lazy.
  Value value;
  bool deleted = false;

  // The deleted flag does not count.
  bool operator==(const BoxEvent& other) const { return key == other.key && value == other.value; }
  std::size_t hash() const {
    return std::hash<std::string_view>{}("BoxEvent") ^ std::hash<Key>{}(key) ^ value.hash();
  }
};

}  // namespace stowbin
