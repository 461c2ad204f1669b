#pragma once
// The typed front of a box that holds its values in memory; see box_element.h for what E can
// be. Open one with StowbinImpl::openBox<E>.

#include <type_traits>
#include <utility>
#include <vector>

#include "stowbin/box/box_element.h"
#include "stowbin/box/box_impl.h"

namespace stowbin {

template <BoxElementType E>
class Box final : public BoxImpl {
 public:
  using Element = typename BoxElement<E>::Type;
  using Entries = std::vector<std::pair<Key, Element>>;

  explicit Box(Params params) : BoxImpl(std::move(params)) {}

  // The value of the key, or null when the box does not hold it (open box required).
  Element get(const Key& key) const { return BoxElement<E>::fromValue(getValue(key), key); }
  // The values in key order (open box required).
  std::vector<Element> values() const {
    requireOpen();
    std::vector<Element> out;
    out.reserve(keystore().length());
    for (const KeyEntry& entry : keystore().entries()) {
      out.push_back(BoxElement<E>::fromValue(keystore().entryValue(entry), entry.key().toKey()));
    }
    return out;
  }

  void put(Key&& key, Element&& value) {
    putValue(std::move(key), BoxElement<E>::toValue(std::move(value)));
  }
  void put(const Key& key, Element&& value) {
    putValue(key, BoxElement<E>::toValue(std::move(value)));
  }
  // A put reads the caller's key and value: plain data is written from them as they are.
  void put(const Key& key, const Element& value) {
    if constexpr (std::is_same_v<Element, Value>) {
      putValueOf(key, value);
    } else {
      putValue(key, BoxElement<E>::toValue(value));
    }
  }
  // Every entry, in order, as one batch.
  void putAll(Entries entries) {
    BoxImpl::Entries values;
    values.reserve(entries.size());
    for (auto& [key, value] : entries) {
      values.emplace_back(std::move(key), BoxElement<E>::toValue(std::move(value)));
    }
    putValues(std::move(values));
  }
};

}  // namespace stowbin
