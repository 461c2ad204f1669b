#pragma once
// An ordered map for a box's key index: a hash table answers look-ups, insertions and removals
// in constant time, and an array keeps the entries in key order for the walks. New entries wait
// in a list of their own and are sorted and merged into the array when the order is next read;
// removed ones are dropped then. Each key is stored once, inside its value (KeyOf reads it, as
// a reference or as a view made on the spot).
//
// V is a nullable handle (a shared pointer, say): an empty V marks a removed entry, so a value
// stored must not be empty. Compare(a, b) returns a negative number, 0 or a positive number as
// a sorts before, equal to or after b; a comparator may offer a hint (Compare::Hint,
// Compare::hint(key) and Compare::compareHints) that settles most comparisons without following
// the keys into memory of their own. Not thread-safe: a box's index is used from one context.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <ranges>
#include <utility>
#include <vector>

#include "stowbin/util/pool_allocator.h"

namespace stowbin {

namespace detail {
template <class Compare>
struct HintTypeOf {
  using type = std::uint8_t;  // unused: the comparator offers no hints
};
template <class Compare>
  requires requires { typename Compare::Hint; }
struct HintTypeOf<Compare> {
  using type = typename Compare::Hint;
};
}  // namespace detail

template <class K, class V, class KeyOf, class Compare, class Hash = std::hash<K>>
class OrderedHashIndex {
  template <class T>
  using Array = std::vector<T, LargeArrayAllocator<T>>;
  static constexpr bool kHinted = requires { typename Compare::Hint; };
  using Hint = typename detail::HintTypeOf<Compare>::type;

 public:
  // Steps through the entries in key order; Project picks what a step yields.
  template <class Project>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using difference_type = std::ptrdiff_t;
    // A reference into the index, or a value where the projection makes one (a key view).
    using reference = decltype(Project{}(std::declval<const V&>()));
    using value_type = std::remove_cvref_t<reference>;

    Iterator() = default;
    Iterator(const std::uint32_t* position, const V* entries)
        : position_(position), entries_(entries) {}
    reference operator*() const { return Project{}(entries_[*position_]); }
    Iterator& operator++() {
      ++position_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++position_;
      return old;
    }
    bool operator==(const Iterator& other) const { return position_ == other.position_; }

   private:
    const std::uint32_t* position_ = nullptr;
    const V* entries_ = nullptr;
  };

  struct ProjectKey {
    decltype(auto) operator()(const V& value) const { return KeyOf{}(value); }
  };
  struct ProjectValue {
    const V& operator()(const V& value) const { return value; }
  };

  // A view of the entries in key order; it must not outlive the index nor be used across a
  // change of it.
  template <class Project>
  class Iterable : public std::ranges::view_interface<Iterable<Project>> {
   public:
    Iterable() = default;
    Iterable(const Array<std::uint32_t>* order, const V* entries)
        : order_(order), entries_(entries) {}
    Iterator<Project> begin() const {
      return order_ ? Iterator<Project>(order_->data(), entries_) : Iterator<Project>();
    }
    Iterator<Project> end() const {
      return order_ ? Iterator<Project>(order_->data() + order_->size(), entries_)
                    : Iterator<Project>();
    }

   private:
    const Array<std::uint32_t>* order_ = nullptr;
    const V* entries_ = nullptr;
  };
  using KeyIterable = Iterable<ProjectKey>;
  using ValueIterable = Iterable<ProjectValue>;

  OrderedHashIndex() = default;
  OrderedHashIndex(const OrderedHashIndex&) = delete;
  OrderedHashIndex& operator=(const OrderedHashIndex&) = delete;
  OrderedHashIndex(OrderedHashIndex&&) noexcept = default;
  OrderedHashIndex& operator=(OrderedHashIndex&&) noexcept = default;

  std::size_t length() const { return size_; }

  // The value stored under key, or null.
  const V* find(const K& key) const {
    if (size_ == 0) return nullptr;
    const std::uint32_t tag = tagOf(key);
    for (std::size_t i = slotOf(tag);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.entry == kEmpty) return nullptr;
      if (slot.tag == tag && KeyOf{}(entries_[slot.entry]) == key) {
        return &entries_[slot.entry];
      }
    }
  }

  // A key's hash as the index uses it, made once for a prefetch and the insertion after it.
  static std::uint32_t hashOf(const K& key) { return tagOf(key); }

  // Asks for the memory a look-up or insertion of the key with this hash will touch first,
  // ahead of it: a bulk of insertions then waits for many misses at once instead of one after
  // another.
  void prefetch(std::uint32_t hash) const {
#if defined(__GNUC__) || defined(__clang__)
    if (!slots_.empty()) __builtin_prefetch(&slots_[slotOf(hash)]);
#else
    (void)hash;
#endif
  }

  // The same, to change in place; the key must stay the same.
  V* find(const K& key) {
    return const_cast<V*>(static_cast<const OrderedHashIndex&>(*this).find(key));
  }

  // Stores value under its key; returns the value it replaced, if any.
  std::optional<V> insert(V value) {
    const std::uint32_t hash = tagOf(KeyOf{}(value));
    return insert(std::move(value), hash);
  }
  // The same, with the key's hashOf; "where", when given, gets where the value now lies,
  // valid until the next insertion, reserve or clear.
  std::optional<V> insert(V value, std::uint32_t hash, V** where = nullptr) {
    if ((size_ + 1) * 5 > slots_.size() * 4) rehash(std::max<std::size_t>(16, slots_.size() * 2));
    const K& key = KeyOf{}(value);
    const std::uint32_t tag = hash;
    std::size_t i = slotOf(tag);
    for (;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.entry == kEmpty) break;
      if (slot.tag == tag && KeyOf{}(entries_[slot.entry]) == key) {
        if (where) *where = &entries_[slot.entry];
        return std::exchange(entries_[slot.entry], std::move(value));
      }
    }
    if constexpr (kHinted) {
      // Entry numbers are not reused while hints are kept (see ensureOrder): the new entry's
      // number is the hints' count.
      if (keepHints_) hints_.push_back(Compare::hint(key));
    }
    std::uint32_t entry;
    if (!free_.empty()) {
      entry = free_.back();
      free_.pop_back();
      entries_[entry] = std::move(value);
    } else {
      entry = static_cast<std::uint32_t>(entries_.size());
      entries_.push_back(std::move(value));
    }
    slots_[i] = Slot{tag, entry};
    pending_.push_back(entry);
    ++size_;
    if (where) *where = &entries_[entry];
    return std::nullopt;
  }

  // Removes the key; returns the value it held, if any.
  std::optional<V> remove(const K& key) {
    if (size_ == 0) return std::nullopt;
    const std::uint32_t tag = tagOf(key);
    std::size_t i = slotOf(tag);
    for (;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.entry == kEmpty) return std::nullopt;
      if (slot.tag == tag && KeyOf{}(entries_[slot.entry]) == key) break;
    }
    const std::uint32_t entry = slots_[i].entry;
    V removed = std::exchange(entries_[entry], V{});
    // The entry stays in the order until the order is next brought up to date.
    released_.push_back(entry);
    eraseSlot(i);
    --size_;
    // Without walks, removed entries would pile up: past a point they go at once.
    if (released_.size() > 1024 && released_.size() > size_) ensureOrder();
    return removed;
  }

  // Room for n entries without growing. "bulk": an empty index is about to take n entries at
  // once (a box's file loaded): each new key's sort hint is then taken as it comes in, while
  // its bytes are at hand, rather than read again from wherever the key lies when the order
  // is built.
  void reserve(std::size_t n, bool bulk = false) {
    entries_.reserve(n);
    pending_.reserve(n);
    std::size_t capacity = 16;
    while (n * 5 > capacity * 4) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
    if constexpr (kHinted) {
      if (bulk && entries_.empty() && n >= kRadixSortFrom) {
        hints_.reserve(n);
        keepHints_ = true;
      }
    }
  }

  void clear() {
    entries_ = {};
    free_ = {};
    released_ = {};
    slots_ = {};
    mask_ = 0;
    shift_ = 32;
    size_ = 0;
    order_ = {};
    pending_ = {};
    hints_ = {};
    keepHints_ = false;
  }

  // Every live entry, in no particular order; f may change an entry but not its key.
  template <class F>
  void forEachEntry(F&& f) {
    for (V& value : entries_) {
      if (value) f(value);
    }
  }

  // Brings the key order up to date now rather than at the next walk.
  void updateOrder() const { ensureOrder(); }

  KeyIterable keys() const {
    ensureOrder();
    return KeyIterable(&order_, entries_.data());
  }
  ValueIterable values() const {
    ensureOrder();
    return ValueIterable(&order_, entries_.data());
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  static constexpr std::size_t kRadixSortFrom = 4096;
  // The slot's place comes from the tag's top bits, so growing needs no key, and the other
  // bits settle most mismatches without one either.
  struct Slot {
    std::uint32_t tag = 0;  // the top half of the key's hash
    std::uint32_t entry = kEmpty;
  };

  static std::uint32_t tagOf(const K& key) {
    // Fibonacci hashing spreads hashes that are plain integers (std::hash of an integer).
    const auto h = static_cast<std::uint64_t>(Hash{}(key)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::uint32_t>(h >> 32);
  }
  std::size_t slotOf(std::uint32_t tag) const { return static_cast<std::size_t>(tag >> shift_); }

  void rehash(std::size_t capacity) {
    Array<Slot> old = std::exchange(slots_, Array<Slot>(capacity));
    mask_ = capacity - 1;
    shift_ = 32 - std::countr_zero(capacity);
    for (const Slot& slot : old) {
      if (slot.entry == kEmpty) continue;
      std::size_t i = slotOf(slot.tag);
      while (slots_[i].entry != kEmpty) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
  }

  // Linear probing without tombstones: later slots of the run move back into the gap.
  void eraseSlot(std::size_t gap) {
    for (std::size_t i = (gap + 1) & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.entry == kEmpty) break;
      const std::size_t home = slotOf(slot.tag);
      // The slot may fill the gap when its home is not within (gap, i].
      if (((i - home) & mask_) >= ((i - gap) & mask_)) {
        slots_[gap] = slot;
        gap = i;
      }
    }
    slots_[gap] = Slot{};
  }

  int compare(std::uint32_t a, std::uint32_t b) const {
    return Compare{}(KeyOf{}(entries_[a]), KeyOf{}(entries_[b]));
  }

  // Sorts the waiting entries (by the comparator's hints first, where it has them) and merges
  // them into the order; removed entries leave it, and their numbers may then be reused.
  void ensureOrder() const {
    if (pending_.empty() && released_.empty()) return;
    const auto live = [this](std::uint32_t entry) { return static_cast<bool>(entries_[entry]); };
    if (!released_.empty()) {
      std::erase_if(order_, std::not_fn(live));
      std::erase_if(pending_, std::not_fn(live));
      free_.insert(free_.end(), released_.begin(), released_.end());
      released_.clear();
    }
    sortPending();
    if (order_.empty()) {
      order_.swap(pending_);
    } else if (!pending_.empty()) {
      // Few new entries among many: each finds its place by binary search, then one pass
      // moves the ordered entries apart.
      Array<std::uint32_t> merged(order_.size() + pending_.size());
      auto from = order_.begin();
      auto out = merged.begin();
      for (std::uint32_t entry : pending_) {
        const auto at = std::lower_bound(
            from, order_.end(), entry,
            [this](std::uint32_t a, std::uint32_t b) { return compare(a, b) < 0; });
        out = std::copy(from, at, out);
        *out++ = entry;
        from = at;
      }
      std::copy(from, order_.end(), out);
      order_.swap(merged);
    }
    pending_.clear();
    if (pending_.capacity() > 1024 && pending_.capacity() > order_.size() / 4) pending_ = {};
    // Entry numbers may be reused from here on; later entries come one by one.
    hints_ = {};
    keepHints_ = false;
  }

  void sortPending() const {
    if (pending_.size() < 2) return;
    if constexpr (requires { typename Compare::Hint; }) {
      const auto compareEntries = [this](std::uint32_t a, std::uint32_t b) {
        return compare(a, b) < 0;
      };
      const auto hintOf = [this](std::uint32_t entry) {
        return keepHints_ ? hints_[entry] : Compare::hint(KeyOf{}(entries_[entry]));
      };
      if constexpr (requires {
                      Compare::sortByHints(pending_.data(), 0, hintOf, compareEntries);
                    }) {
        // Many keys at once (a box's file loaded): linear passes beat comparisons.
        if (pending_.size() >= kRadixSortFrom &&
            Compare::sortByHints(pending_.data(), pending_.size(), hintOf, compareEntries)) {
          return;
        }
      }
      Array<std::pair<Hint, std::uint32_t>> hinted;
      hinted.reserve(pending_.size());
      for (std::uint32_t entry : pending_) hinted.emplace_back(hintOf(entry), entry);
      // The keys themselves are read only where the hints leave the order open: a key may
      // lie anywhere in memory.
      std::sort(hinted.begin(), hinted.end(), [this](const auto& a, const auto& b) {
        const int byHints = Compare::compareHints(a.first, b.first);
        if (byHints != Compare::kUndecided) return byHints < 0;
        return compare(a.second, b.second) < 0;
      });
      for (std::size_t i = 0; i < hinted.size(); ++i) pending_[i] = hinted[i].second;
    } else {
      std::sort(pending_.begin(), pending_.end(),
                [this](std::uint32_t a, std::uint32_t b) { return compare(a, b) < 0; });
    }
  }

  Array<V> entries_;
  mutable std::vector<std::uint32_t> free_;      // entry numbers to reuse
  mutable std::vector<std::uint32_t> released_;  // removed since the order was last updated
  Array<Slot> slots_;                            // a power of two of them
  std::size_t mask_ = 0;
  int shift_ = 32;
  std::size_t size_ = 0;
  mutable Array<std::uint32_t> order_;    // live entries in key order, once updated
  mutable Array<std::uint32_t> pending_;  // entries added since, in insertion order
  // While keepHints_ (a bulk load, until the order is next built): the sort hint of every
  // entry, by entry number.
  mutable Array<Hint> hints_;
  mutable bool keepHints_ = false;
};

}  // namespace stowbin
