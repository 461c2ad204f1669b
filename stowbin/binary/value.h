#pragma once
// The values a box stores: the codec's own kinds (numbers, strings, bytes, typed lists and
// sets, value lists, maps, linked object lists) and values of registered types.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace stowbin {

using Bytes = std::vector<std::uint8_t>;

// A box key: an integer (0 to 2^32-1 fits the file format) or a string (at most 255 UTF-8 bytes).
using Key = std::variant<std::int64_t, std::string>;

std::string keyToString(const Key& key);

// Demangled name of a type, as shown in the engine's messages.
std::string typeName(const std::type_info& type);

// Base of every value written through a registered adapter: records, dates, big integers,
// durations. Identity equality unless a type defines its own.
class StowbinObject;

class TypedValue {
 public:
  virtual ~TypedValue() = default;
  virtual bool equals(const TypedValue& other) const { return this == &other; }
  virtual std::size_t hash() const { return std::hash<const void*>{}(this); }
  // The engine's text for a value (frame texts); records keep their own toString.
  virtual std::string debugString() const {
    return "Instance of '" + typeName(typeid(*this)) + "'";
  }
  // True for members of an enumeration type; only the inspection hooks' raw form reads it.
  virtual bool isEnum() const { return false; }
  // The value as a stored record, else null: what a dynamic_cast would give, asked at every
  // write of a record for a fraction of its cost.
  virtual StowbinObject* asStowbinObject() { return nullptr; }
};

class Value;
struct ValueHash {
  std::size_t operator()(const Value& value) const;
};

// The hash index of an ordered set or map, kept out of line: a Value holds these collections
// in place, so their size is the size of every Value. Copies are deep.
class HashIndex {
 public:
  using Map = std::unordered_multimap<std::size_t, std::size_t>;
  using Range = std::pair<Map::const_iterator, Map::const_iterator>;

  HashIndex() = default;
  HashIndex(const HashIndex& other)
      : map_(other.map_ ? std::make_unique<Map>(*other.map_) : nullptr) {}
  HashIndex& operator=(const HashIndex& other) {
    if (this != &other) map_ = other.map_ ? std::make_unique<Map>(*other.map_) : nullptr;
    return *this;
  }
  HashIndex(HashIndex&&) noexcept = default;
  HashIndex& operator=(HashIndex&&) noexcept = default;

  void emplace(std::size_t hash, std::size_t position) { map().emplace(hash, position); }
  Range equal_range(std::size_t hash) const {
    if (!map_) return {empty().end(), empty().end()};
    return map_->equal_range(hash);
  }
  void reserve(std::size_t n) { map().reserve(n); }

 private:
  Map& map() {
    if (!map_) map_ = std::make_unique<Map>();
    return *map_;
  }
  static const Map& empty() {
    static const Map none;
    return none;
  }
  std::unique_ptr<Map> map_;
};

// Insertion-ordered set: equal elements collapse, iteration follows first insertion.
template <class T, class Hash = std::hash<T>>
class OrderedSet {
 public:
  OrderedSet() = default;
  OrderedSet(std::initializer_list<T> items) {
    for (const auto& item : items) insert(item);
  }

  bool insert(T item) {
    const std::size_t h = Hash{}(item);
    if (find(item, h) != npos) return false;
    index_.emplace(h, items_.size());
    items_.push_back(std::move(item));
    return true;
  }
  bool contains(const T& item) const { return find(item, Hash{}(item)) != npos; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void reserve(std::size_t n) {
    items_.reserve(n);
    index_.reserve(n);
  }
  const std::vector<T>& items() const { return items_; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  bool operator==(const OrderedSet& other) const { return items_ == other.items_; }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t find(const T& item, std::size_t h) const {
    auto [first, last] = index_.equal_range(h);
    for (auto it = first; it != last; ++it) {
      if (items_[it->second] == item) return it->second;
    }
    return npos;
  }

  std::vector<T> items_;
  HashIndex index_;
};

// Insertion-ordered map with keys of any kind; setting an existing key keeps its place.
class ValueMap {
 public:
  using Entry = std::pair<Value, Value>;

  ValueMap() = default;
  ValueMap(std::initializer_list<Entry> entries);

  void set(Value key, Value value);
  const Value* find(const Value& key) const;
  std::size_t size() const;
  bool empty() const;
  void reserve(std::size_t n);
  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>::const_iterator begin() const;
  std::vector<Entry>::const_iterator end() const;
  bool operator==(const ValueMap& other) const;

 private:
  std::vector<Entry> entries_;
  HashIndex index_;
};

class StowbinList;

using ValueList = std::vector<Value>;
using IntList = std::vector<std::int64_t>;
using DoubleList = std::vector<double>;
using BoolList = std::vector<bool>;
using StringList = std::vector<std::string>;
using IntSet = OrderedSet<std::int64_t>;
using DoubleSet = OrderedSet<double>;
using StringSet = OrderedSet<std::string>;
using ValueSet = OrderedSet<Value, ValueHash>;
using TypedPtr = std::shared_ptr<TypedValue>;
using StowbinListPtr = std::shared_ptr<StowbinList>;

class Value {
 public:
  // Alternatives in the order of `Kind`.
  using Storage = std::variant<std::monostate, std::int64_t, double, bool, std::string, Bytes,
                               IntList, DoubleList, BoolList, StringList, ValueList, ValueMap,
                               StowbinListPtr, IntSet, DoubleSet, StringSet, ValueSet, TypedPtr>;
  enum class Kind : std::uint8_t {
    null,
    integer,
    float64,
    boolean,
    string,
    bytes,
    intList,
    doubleList,
    boolList,
    stringList,
    list,
    map,
    stowbinList,
    intSet,
    doubleSet,
    stringSet,
    set,
    typed,
  };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool v) : storage_(v) {}
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  Value(I v) : storage_(static_cast<std::int64_t>(v)) {}
  Value(double v) : storage_(v) {}
  Value(const char* v) : storage_(std::string(v)) {}
  Value(std::string v) : storage_(std::move(v)) {}
  Value(Bytes v) : storage_(std::move(v)) {}
  Value(IntList v) : storage_(std::move(v)) {}
  Value(DoubleList v) : storage_(std::move(v)) {}
  Value(BoolList v) : storage_(std::move(v)) {}
  Value(StringList v) : storage_(std::move(v)) {}
  Value(ValueList v) : storage_(std::move(v)) {}
  Value(ValueMap v) : storage_(std::move(v)) {}
  Value(StowbinListPtr v) : storage_(std::move(v)) {}
  Value(IntSet v) : storage_(std::move(v)) {}
  Value(DoubleSet v) : storage_(std::move(v)) {}
  Value(StringSet v) : storage_(std::move(v)) {}
  Value(ValueSet v) : storage_(std::move(v)) {}
  template <class T, std::enable_if_t<std::is_base_of_v<TypedValue, T>, int> = 0>
  Value(std::shared_ptr<T> v) : storage_(TypedPtr(std::move(v))) {}

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool isNull() const { return kind() == Kind::null; }

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(storage_);
  }
  template <class T>
  const T& as() const {
    return std::get<T>(storage_);
  }
  template <class T>
  T& as() {
    return std::get<T>(storage_);
  }
  template <class T>
  const T* getIf() const {
    return std::get_if<T>(&storage_);
  }

  // The registered value when it is a T (or derives from it), else null.
  template <class T>
  std::shared_ptr<T> typed() const {
    if (auto* p = std::get_if<TypedPtr>(&storage_)) return std::dynamic_pointer_cast<T>(*p);
    return nullptr;
  }

  const Storage& storage() const { return storage_; }

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }
  std::size_t hash() const { return ValueHash{}(*this); }
  std::string toString() const;

 private:
  Storage storage_;
};

inline ValueMap::ValueMap(std::initializer_list<Entry> entries) {
  for (const auto& [k, v] : entries) set(k, v);
}
inline std::size_t ValueMap::size() const {
  return entries_.size();
}
inline bool ValueMap::empty() const {
  return entries_.empty();
}
inline std::vector<ValueMap::Entry>::const_iterator ValueMap::begin() const {
  return entries_.begin();
}
inline std::vector<ValueMap::Entry>::const_iterator ValueMap::end() const {
  return entries_.end();
}

}  // namespace stowbin
