#pragma once
// Allocators over page_memory.h, for the engine's many small objects of one kind (every box's
// frames) and for its few large arrays (the index of a big box). In sanitized builds both fall
// back to operator new, so that the sanitizer still sees every object.

#include <cstddef>
#include <mutex>
#include <new>

#include "stowbin/util/page_memory.h"

namespace stowbin {

// Blocks of one size, carved from runs of pages and reused through a free list; never given
// back to the system. Thread-safe: a frame may be released on any thread.
template <std::size_t kSize>
class BlockPool {
  static_assert(kSize >= sizeof(void*) && kSize % 16 == 0);

 public:
  static void* allocate() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.free) {
      void* block = s.free;
      s.free = *static_cast<void**>(block);
      return block;
    }
    if (s.next == s.end) {
      s.next = static_cast<char*>(allocatePages(kPageRunAlignment));
      s.end = s.next + kPageRunAlignment / kSize * kSize;
    }
    void* block = s.next;
    s.next += kSize;
    return block;
  }
  static void deallocate(void* block) noexcept {
    State& s = state();
    std::lock_guard lock(s.mutex);
    *static_cast<void**>(block) = s.free;
    s.free = block;
  }

 private:
  struct State {
    std::mutex mutex;
    void* free = nullptr;
    char* next = nullptr;
    char* end = nullptr;
  };
  static State& state() {
    static State* s = new State();  // kept to the end: blocks may be released at exit
    return *s;
  }
};

// Single objects from the BlockPool of their size (std::allocate_shared asks for one object
// of its control block type); anything else from operator new.
template <class T>
struct PoolAllocator {
  using value_type = T;
  static constexpr std::size_t kBlockSize = (sizeof(T) + 15) / 16 * 16;
  static_assert(alignof(T) <= 16);

  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>& /*other*/) noexcept {}

  T* allocate(std::size_t n) {
    if (kOwnMemory && n == 1) return static_cast<T*>(BlockPool<kBlockSize>::allocate());
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (kOwnMemory && n == 1) {
      BlockPool<kBlockSize>::deallocate(p);
    } else {
      ::operator delete(p);
    }
  }
  template <class U>
  bool operator==(const PoolAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};

// Arrays of 2 MiB and more straight from page runs; smaller ones from operator new.
template <class T>
struct LargeArrayAllocator {
  using value_type = T;

  LargeArrayAllocator() = default;
  template <class U>
  LargeArrayAllocator(const LargeArrayAllocator<U>& /*other*/) noexcept {}

  T* allocate(std::size_t n) {
    if (isLarge(n)) return static_cast<T*>(allocatePages(n * sizeof(T)));
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (isLarge(n)) {
      freePages(p, n * sizeof(T));
    } else {
      ::operator delete(p);
    }
  }
  template <class U>
  bool operator==(const LargeArrayAllocator<U>& /*other*/) const noexcept {
    return true;
  }

 private:
  static bool isLarge(std::size_t n) { return kOwnMemory && n * sizeof(T) >= kPageRunAlignment; }
};

}  // namespace stowbin
