#pragma once
// The typed front of a box that reads each value from its file; see box_element.h for what E
// can be. Open one with StowbinImpl::openLazyBox<E>.

#include <utility>
#include <vector>

#include "stowbin/box/box_element.h"
#include "stowbin/box/lazy_box_impl.h"

namespace stowbin {

template <BoxElementType E>
class LazyBox final : public LazyBoxImpl {
 public:
  using Element = typename BoxElement<E>::Type;
  using Entries = std::vector<std::pair<Key, Element>>;

  explicit LazyBox(Params params) : LazyBoxImpl(std::move(params)) {}

  // The value read from the file, or null when the box does not hold the key (open box
  // required). Every call decodes a fresh value.
  Element get(const Key& key) { return BoxElement<E>::fromValue(getValue(key), key); }

  void put(Key key, Element value) {
    putValue(std::move(key), BoxElement<E>::toValue(std::move(value)));
  }
  void putAll(Entries entries) {
    LazyBoxImpl::Entries values;
    values.reserve(entries.size());
    for (auto& [key, value] : entries) {
      values.emplace_back(std::move(key), BoxElement<E>::toValue(std::move(value)));
    }
    putValues(std::move(values));
  }
};

}  // namespace stowbin
