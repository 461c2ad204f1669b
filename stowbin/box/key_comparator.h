#pragma once
// The order of keys in a box: every integer key before every string key; integers by value;
// strings lexicographically by UTF-16 code units, a proper prefix first.

#include "stowbin/binary/value.h"

namespace stowbin {

// Negative, 0 or positive as a sorts before, equal to or after b.
int defaultKeyComparator(const Key& a, const Key& b);

struct DefaultKeyComparator {
  int operator()(const Key& a, const Key& b) const { return defaultKeyComparator(a, b); }
};

}  // namespace stowbin
