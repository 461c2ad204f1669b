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

}  // namespace stowbin
