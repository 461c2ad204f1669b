#include <windows.h>

#include <new>

#include "stowbin/util/page_memory.h"

namespace stowbin {

void* allocatePages(std::size_t bytes) {
  void* pages = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!pages) throw std::bad_alloc();
  return pages;
}

void freePages(void* pages, std::size_t /*bytes*/) noexcept {
  ::VirtualFree(pages, 0, MEM_RELEASE);
}

// A mapped file cannot be truncated or replaced on Windows, which clear and compaction do:
// the file is read instead.
const void* mapFile(std::intptr_t /*handle*/, std::size_t /*bytes*/, bool /*populate*/) noexcept {
  return nullptr;
}

void unmapFile(const void* /*mapping*/, std::size_t /*bytes*/) noexcept {}

}  // namespace stowbin
