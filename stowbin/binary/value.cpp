/*
 * Gives values their equality, hash and text, each chosen by the value's kind, and gives ordered
 * maps their insert and lookup. A map keeps its entries in insertion order beside an index from
 * key hash to position; set and find use the hash to get candidates and equality to confirm one.
 * Hash and equality must therefore change together: keys that compare equal but hash differently
 * would both stay in a map. Collections apply the same functions to their elements.
 */
#include "stowbin/binary/value.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "stowbin/binary/stowbin_list.h"

namespace stowbin {
namespace {

// The shifted seed makes the result depend on order, so [1, 2] and [2, 1] normally hash
// differently, in line with the order-sensitive equality of lists, sets and maps.
std::size_t combine(std::size_t seed, std::size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

template <class Range, class Fn>
std::size_t hashRange(std::size_t seed, const Range& range, Fn&& hashOne) {
  for (const auto& item : range) seed = combine(seed, hashOne(item));
  return seed;
}

// Whole numbers below 1e21 keep one decimal, so the double 3 reads "3.0" and not like the integer
// "3". Others use up to 17 significant digits, enough to tell any two doubles apart: 0.5 gives
// "0.5", 0.1 gives "0.10000000000000001", 1e21 gives "1e+21".
std::string doubleText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  if (d == std::trunc(d) && std::fabs(d) < 1e21) {
    std::ostringstream out;
    out.precision(1);
    out << std::fixed << d;
    return out.str();
  }
  std::ostringstream out;
  out.precision(17);
  out << d;
  return out.str();
}

// An empty range gives just the two brackets.
template <class Range, class Fn>
std::string joinText(const Range& range, char open, char close, Fn&& text) {
  std::string out(1, open);
  bool first = true;
  for (const auto& item : range) {
    if (!first) out += ", ";
    first = false;
    out += text(item);
  }
  out.push_back(close);
  return out;
}

}  // namespace

std::string keyToString(const Key& key) {
  if (auto* i = std::get_if<std::int64_t>(&key)) return std::to_string(*i);
  return std::get<std::string>(key);
}

std::string typeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : type.name();
  // The demangler allocates its result with malloc, so it is freed here, after the copy into name;
  // on failure the pointer is null, which free accepts, and the raw name is returned.
  std::free(demangled);
  return name;
}

void ValueMap::set(Value key, Value value) {
  const std::size_t h = key.hash();
  auto [first, last] = index_.equal_range(h);
  for (auto it = first; it != last; ++it) {
    // Different keys can share a hash, so the key itself decides. On a match only the value is
    // replaced; the first key and its position stay.
    if (entries_[it->second].first == key) {
      entries_[it->second].second = std::move(value);
      return;
    }
  }
  // Must run before the append: with three entries, size() is 3, the position the new entry is
  // about to take. Entries are not removed or reordered, so stored positions stay valid.
  index_.emplace(h, entries_.size());
  entries_.emplace_back(std::move(key), std::move(value));
}

const Value* ValueMap::find(const Value& key) const {
  auto [first, last] = index_.equal_range(key.hash());
  for (auto it = first; it != last; ++it) {
    if (entries_[it->second].first == key) return &entries_[it->second].second;
  }
  return nullptr;
}

void ValueMap::reserve(std::size_t n) {
  entries_.reserve(n);
  index_.reserve(n);
}

// Order counts: {a: 1, b: 2} differs from {b: 2, a: 1}. The index follows from the entries and
// needs no comparison.
bool ValueMap::operator==(const ValueMap& other) const {
  return entries_ == other.entries_;
}

bool Value::operator==(const Value& other) const {
  // Kinds never mix: integer 1 and double 1.0 are unequal, and so are an integer list and a value
  // list holding the same numbers.
  if (storage_.index() != other.storage_.index()) return false;
  switch (kind()) {
    case Kind::typed: {
      const auto& a = as<TypedPtr>();
      const auto& b = other.as<TypedPtr>();
      // Covers the same object and two null pointers; with one null the next line gives false.
      // Otherwise the left value's equals decides.
      if (a == b) return true;
      return a && b && a->equals(*b);
    }
    case Kind::stowbinList:
      // Linked lists are equal only as the same object, so comparing them does not resolve their
      // records.
      return as<StowbinListPtr>() == other.as<StowbinListPtr>();
    default:
      return storage_ == other.storage_;
  }
}

std::size_t ValueHash::operator()(const Value& value) const {
  using K = Value::Kind;
  // Seeding with the kind separates empty collections: an empty list starts from 10 times the
  // multiplier, an empty map from 11 times.
  const std::size_t seed = static_cast<std::size_t>(value.kind()) * 0x100000001b3ULL;
  switch (value.kind()) {
    case K::null:
      return seed;
    case K::integer:
      return combine(seed, std::hash<std::int64_t>{}(value.as<std::int64_t>()));
    case K::float64:
      return combine(seed, std::hash<double>{}(value.as<double>()));
    case K::boolean:
      return combine(seed, value.as<bool>() ? 1 : 0);
    case K::string:
      return combine(seed, std::hash<std::string>{}(value.as<std::string>()));
    case K::bytes:
      return combine(seed, std::hash<std::string_view>{}(std::string_view(
                               reinterpret_cast<const char*>(value.as<Bytes>().data()),
                               value.as<Bytes>().size())));
    case K::intList:
      return hashRange(seed, value.as<IntList>(), std::hash<std::int64_t>{});
    case K::doubleList:
      return hashRange(seed, value.as<DoubleList>(), std::hash<double>{});
    case K::boolList:
      return std::hash<BoolList>{}(value.as<BoolList>()) ^ seed;
    case K::stringList:
      return hashRange(seed, value.as<StringList>(), std::hash<std::string>{});
    case K::list:
      return hashRange(seed, value.as<ValueList>(), ValueHash{});
    case K::map:
      return hashRange(seed, value.as<ValueMap>(), [](const ValueMap::Entry& e) {
        // Key and value are mixed together first, so each entry counts as one item.
        return combine(e.first.hash(), e.second.hash());
      });
    case K::stowbinList:
      // Hashes the address, matching the identity comparison in operator==.
      return combine(seed, std::hash<const void*>{}(value.as<StowbinListPtr>().get()));
    case K::intSet:
      return hashRange(seed, value.as<IntSet>(), std::hash<std::int64_t>{});
    case K::doubleSet:
      return hashRange(seed, value.as<DoubleSet>(), std::hash<double>{});
    case K::stringSet:
      return hashRange(seed, value.as<StringSet>(), std::hash<std::string>{});
    case K::set:
      return hashRange(seed, value.as<ValueSet>(), ValueHash{});
    case K::typed: {
      const auto& p = value.as<TypedPtr>();
      // A type that overrides equals must override hash to match, since the default hashes the
      // object's address.
      return combine(seed, p ? p->hash() : 0);
    }
  }
  // Every kind returns above; this is reached only by a variant that an exception left without a
  // value.
  return seed;
}

std::string Value::toString() const {
  switch (kind()) {
    case Kind::null:
      return "null";
    case Kind::integer:
      return std::to_string(as<std::int64_t>());
    case Kind::float64:
      return doubleText(as<double>());
    case Kind::boolean:
      return as<bool>() ? "true" : "false";
    case Kind::string:
      // Strings appear without quotes or escapes, also inside collections, so the string "1" and
      // the integer 1 give the same text.
      return as<std::string>();
    case Kind::bytes:
      return joinText(as<Bytes>(), '[', ']', [](std::uint8_t b) { return std::to_string(b); });
    case Kind::intList:
      return joinText(as<IntList>(), '[', ']', [](std::int64_t i) { return std::to_string(i); });
    case Kind::doubleList:
      return joinText(as<DoubleList>(), '[', ']', doubleText);
    case Kind::boolList:
      return joinText(as<BoolList>(), '[', ']', [](bool b) { return b ? "true" : "false"; });
    case Kind::stringList:
      return joinText(as<StringList>(), '[', ']', [](const std::string& s) { return s; });
    case Kind::list:
      return joinText(as<ValueList>(), '[', ']', [](const Value& v) { return v.toString(); });
    case Kind::map:
      return joinText(as<ValueMap>(), '{', '}', [](const ValueMap::Entry& e) {
        return e.first.toString() + ": " + e.second.toString();
      });
    case Kind::stowbinList: {
      const auto& list = as<StowbinListPtr>();
      // Shows the box name only; listing the records would mean resolving the list.
      return list ? "StowbinList(" + list->boxName() + ")" : "null";
    }
    case Kind::intSet:
      return joinText(as<IntSet>(), '{', '}', [](std::int64_t i) { return std::to_string(i); });
    case Kind::doubleSet:
      return joinText(as<DoubleSet>(), '{', '}', doubleText);
    case Kind::stringSet:
      return joinText(as<StringSet>(), '{', '}', [](const std::string& s) { return s; });
    case Kind::set:
      return joinText(as<ValueSet>(), '{', '}', [&](const Value& v) { return v.toString(); });
    case Kind::typed: {
      const auto& p = as<TypedPtr>();
      return p ? p->debugString() : "null";
    }
  }
  return {};
}

}  // namespace stowbin
