#pragma once
// An ordered map on a skip list of at most 12 levels. Node heights come from coin flips, so
// no rebalancing is ever needed; lookup, insertion and deletion walk down from the highest
// level in use. Not thread-safe: a box's index is used from one context only.
//
// A node is one allocation: key, value, the comparator's hint of the key and the node's links.
// A comparator may provide a hint (Compare::Hint, Compare::hint(key), and a four-argument
// call) that settles most comparisons from the node alone, without following the key into
// memory of its own; a walk then touches one cache line per node it passes.

#include <array>
#include <cstddef>
#include <iterator>
#include <new>
#include <optional>
#include <random>
#include <ranges>
#include <utility>

namespace stowbin {

// The hint a comparator offers for its keys, or none.
template <class Compare, class K>
struct SkipListHint {
  struct Type {};
  static Type of(const K& /*key*/) { return {}; }
  static int compare(const Compare& c, const K& a, const Type&, const K& b, const Type&) {
    return c(a, b);
  }
};
template <class Compare, class K>
requires requires {
  typename Compare::Hint;
}
struct SkipListHint<Compare, K> {
  using Type = typename Compare::Hint;
  static Type of(const K& key) { return Compare::hint(key); }
  static int compare(const Compare& c, const K& a, const Type& ha, const K& b, const Type& hb) {
    return c(a, ha, b, hb);
  }
};

// Compare(a, b) returns a negative number, 0 or a positive number as a sorts before, equal to
// or after b.
template <class K, class V, class Compare>
class IndexableSkipList {
 public:
  static constexpr int kMaxHeight = 12;

  using Hints = SkipListHint<Compare, K>;
  using Hint = typename Hints::Type;

  struct Node {
    K key;
    V value;
    [[no_unique_address]] Hint hint;
    int levels;

    // One link per level of the node, stored right behind it in the same allocation.
    Node** next() { return reinterpret_cast<Node**>(reinterpret_cast<char*>(this) + sizeof(Node)); }
    Node* const* next() const {
      return reinterpret_cast<Node* const*>(reinterpret_cast<const char*>(this) + sizeof(Node));
    }
  };

  // Steps along level 0; Project picks what a step yields (the key or the value).
  template <class Project>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = std::remove_cvref_t<decltype(Project{}(std::declval<const Node&>()))>;
    using reference = const value_type&;
    using pointer = const value_type*;

    Iterator() = default;
    explicit Iterator(const Node* node) : node_(node) {}
    reference operator*() const { return Project{}(*node_); }
    pointer operator->() const { return &Project{}(*node_); }
    Iterator& operator++() {
      node_ = node_->next()[0];
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const Iterator& other) const { return node_ == other.node_; }

   private:
    const Node* node_ = nullptr;
  };

  struct ProjectKey {
    const K& operator()(const Node& node) const { return node.key; }
  };
  struct ProjectValue {
    const V& operator()(const Node& node) const { return node.value; }
  };

  // A view over the list; it must not outlive the list, and a change to the list may
  // invalidate its iterators.
  template <class Project>
  class Iterable : public std::ranges::view_interface<Iterable<Project>> {
   public:
    Iterable() = default;
    explicit Iterable(const Node* first) : first_(first) {}
    Iterator<Project> begin() const { return Iterator<Project>(first_); }
    Iterator<Project> end() const { return Iterator<Project>(); }

   private:
    const Node* first_ = nullptr;
  };
  using KeyIterable = Iterable<ProjectKey>;
  using ValueIterable = Iterable<ProjectValue>;

  IndexableSkipList() : random_(std::random_device{}()) { head_.fill(nullptr); }
  ~IndexableSkipList() { clear(); }
  IndexableSkipList(const IndexableSkipList&) = delete;
  IndexableSkipList& operator=(const IndexableSkipList&) = delete;

  // Puts value under key; returns the value it replaced, if any.
  std::optional<V> insert(K key, V value) {
    std::array<Node*, kMaxHeight> update{};
    Node* candidate = findPredecessors(key, update);
    if (candidate && compareTo(candidate, key, Hints::of(key)) == 0) {
      std::optional<V> old(std::move(candidate->value));
      candidate->value = std::move(value);
      return old;
    }

    int level = randomLevel();
    if (level >= height_) {
      // The height grows by at most one level per insertion.
      level = height_;
      update[static_cast<std::size_t>(level)] = nullptr;
      ++height_;
    }
    Node* node = newNode(std::move(key), std::move(value), level + 1);
    for (int l = 0; l <= level; ++l) {
      Node*& link = linkAfter(update[static_cast<std::size_t>(l)], l);
      node->next()[static_cast<std::size_t>(l)] = link;
      link = node;
    }
    ++length_;
    return std::nullopt;
  }

  // Fills an empty list from keys in strictly ascending order without searching: each entry
  // becomes the new last node, with its height drawn as an insertion draws it.
  class Appender {
   public:
    explicit Appender(IndexableSkipList& list) : list_(list) { last_.fill(nullptr); }
    void append(K key, V value) {
      int level = list_.randomLevel();
      if (level >= list_.height_) {
        level = list_.height_;
        ++list_.height_;
      }
      Node* node = newNode(std::move(key), std::move(value), level + 1);
      for (int l = 0; l <= level; ++l) {
        list_.linkAfter(last_[static_cast<std::size_t>(l)], l) = node;
        last_[static_cast<std::size_t>(l)] = node;
      }
      ++list_.length_;
    }

   private:
    IndexableSkipList& list_;
    std::array<Node*, kMaxHeight> last_;  // null: the head
  };

  // Removes key; returns its value, if it was present.
  std::optional<V> remove(const K& key) {
    std::array<Node*, kMaxHeight> update{};
    Node* node = findPredecessors(key, update);
    if (!node || compareTo(node, key, Hints::of(key)) != 0) return std::nullopt;
    const int levels = node->levels;
    for (int l = 0; l < levels; ++l) {
      linkAfter(update[static_cast<std::size_t>(l)], l) = node->next()[static_cast<std::size_t>(l)];
    }
    if (levels == height_ && height_ > 1 &&
        head_[static_cast<std::size_t>(height_ - 1)] == nullptr) {
      --height_;
    }
    std::optional<V> value(std::move(node->value));
    deleteNode(node);
    --length_;
    return value;
  }

  Node* getNode(const K& key) const {
    const Hint hint = Hints::of(key);
    const Node* x = nullptr;  // the head
    for (int l = height_ - 1; l >= 0; --l) {
      const Node* next = linkAfter(x, l);
      while (next && compareTo(next, key, hint) < 0) {
        x = next;
        next = linkAfter(x, l);
      }
    }
    Node* candidate = linkAfter(x, 0);
    return candidate && compareTo(candidate, key, hint) == 0 ? candidate : nullptr;
  }

  void clear() {
    Node* node = head_[0];
    while (node) {
      Node* next = node->next()[0];
      deleteNode(node);
      node = next;
    }
    head_.fill(nullptr);
    height_ = 1;
    length_ = 0;
  }

  KeyIterable keys() const { return KeyIterable(head_[0]); }
  ValueIterable values() const { return ValueIterable(head_[0]); }

  std::size_t length() const { return length_; }
  int height() const { return height_; }

 private:
  // The link that follows "node" on "level"; the head's when node is null.
  Node*& linkAfter(Node* node, int level) {
    return node ? node->next()[static_cast<std::size_t>(level)]
                : head_[static_cast<std::size_t>(level)];
  }
  Node* linkAfter(const Node* node, int level) const {
    return node ? node->next()[static_cast<std::size_t>(level)]
                : head_[static_cast<std::size_t>(level)];
  }

  int compareTo(const Node* node, const K& key, const Hint& hint) const {
    return Hints::compare(compare_, node->key, node->hint, key, hint);
  }

  static Node* newNode(K key, V value, int levels) {
    static_assert(sizeof(Node) % alignof(Node*) == 0);
    void* memory = ::operator new(sizeof(Node) + sizeof(Node*) * static_cast<std::size_t>(levels));
    Hint hint = Hints::of(key);
    Node* node = new (memory) Node{std::move(key), std::move(value), hint, levels};
    for (int l = 0; l < levels; ++l) node->next()[l] = nullptr;
    return node;
  }
  static void deleteNode(Node* node) {
    node->~Node();
    ::operator delete(static_cast<void*>(node));
  }

  // Fills update with the last node before key on every level in use (null for the head) and
  // returns the first node at or after key on level 0.
  Node* findPredecessors(const K& key, std::array<Node*, kMaxHeight>& update) {
    const Hint hint = Hints::of(key);
    Node* x = nullptr;
    for (int l = height_ - 1; l >= 0; --l) {
      Node* next = linkAfter(x, l);
      while (next && compareTo(next, key, hint) < 0) {
        x = next;
        next = linkAfter(x, l);
      }
      update[static_cast<std::size_t>(l)] = x;
    }
    return linkAfter(x, 0);
  }

  // 0 with probability 1/2, 1 with 1/4, ..., capped at the top level.
  int randomLevel() {
    int level = 0;
    while (level < kMaxHeight - 1 && coin_(random_) == 0) ++level;
    return level;
  }

  std::array<Node*, kMaxHeight> head_;
  std::minstd_rand random_;
  std::uniform_int_distribution<int> coin_{0, 1};
  [[no_unique_address]] Compare compare_;
  int height_ = 1;
  std::size_t length_ = 0;
};

}  // namespace stowbin
