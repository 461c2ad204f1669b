// A map that keeps its keys in insertion order, with constant-time lookup and removal: for
// registries whose order means something (waiting requests failed in the order they were made,
// relays in the order they were added).
//
//   IntOrderedMap<Waiter> pending;
//   pending.insert(7, w);        // a present key keeps its place and takes the new value
//   if (auto* w = pending.find(7)) ...;
//   std::optional<Waiter> w = pending.take(7);
//   for (auto& [id, w] : pending) ...;   // oldest first
#pragma once

#include <QtGlobal>
#include <iterator>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tzm {

template <class K, class V>
class InsertionOrderedMap {
 public:
  using Entry = std::pair<const K, V>;
  using iterator = typename std::list<Entry>::iterator;
  using const_iterator = typename std::list<Entry>::const_iterator;

  InsertionOrderedMap() = default;
  // The index holds iterators into the entries: copies rebuild it.
  InsertionOrderedMap(const InsertionOrderedMap& other) { *this = other; }
  InsertionOrderedMap& operator=(const InsertionOrderedMap& other) {
    if (this == &other) return *this;
    clear();
    for (const auto& [k, v] : other) insert(k, v);
    return *this;
  }
  InsertionOrderedMap(InsertionOrderedMap&&) noexcept = default;
  InsertionOrderedMap& operator=(InsertionOrderedMap&&) noexcept = default;

  // True when the key is new.
  bool insert(const K& key, V value) {
    if (auto it = _index.find(key); it != _index.end()) {
      it->second->second = std::move(value);
      return false;
    }
    _entries.emplace_back(key, std::move(value));
    _index.emplace(key, std::prev(_entries.end()));
    return true;
  }

  V* find(const K& key) {
    auto it = _index.find(key);
    return it == _index.end() ? nullptr : &it->second->second;
  }
  const V* find(const K& key) const {
    auto it = _index.find(key);
    return it == _index.end() ? nullptr : &it->second->second;
  }
  [[nodiscard]] bool contains(const K& key) const { return _index.count(key) != 0; }

  // The value, removed; none when absent.
  [[nodiscard]] std::optional<V> take(const K& key) {
    auto it = _index.find(key);
    if (it == _index.end()) return std::nullopt;
    std::optional<V> value(std::move(it->second->second));
    _entries.erase(it->second);
    _index.erase(it);
    return value;
  }
  bool remove(const K& key) { return take(key).has_value(); }

  // The oldest entry, removed; none when empty.
  [[nodiscard]] std::optional<std::pair<K, V>> takeFirst() {
    if (_entries.empty()) return std::nullopt;
    std::pair<K, V> first(_entries.front().first, std::move(_entries.front().second));
    _index.erase(first.first);
    _entries.pop_front();
    return first;
  }

  void clear() {
    _index.clear();
    _entries.clear();
  }
  [[nodiscard]] qsizetype size() const { return static_cast<qsizetype>(_entries.size()); }
  [[nodiscard]] bool isEmpty() const { return _entries.empty(); }

  iterator begin() { return _entries.begin(); }
  iterator end() { return _entries.end(); }
  const_iterator begin() const { return _entries.begin(); }
  const_iterator end() const { return _entries.end(); }

 private:
  std::list<Entry> _entries;
  std::unordered_map<K, iterator> _index;
};

template <class V>
using IntOrderedMap = InsertionOrderedMap<qint64, V>;

}  // namespace tzm
