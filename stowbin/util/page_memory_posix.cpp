/*
 * Gets zeroed memory from anonymous mmap in whole 2 MiB units and maps files for reading. A run is
 * mapped one unit too long and trimmed at both ends, which munmap allows; freePages repeats the
 * same rounding, so it needs the byte count the run was asked for.
 */
#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "stowbin/util/page_memory.h"

namespace stowbin {

void* allocatePages(std::size_t bytes) {
  const std::size_t size = (bytes + kPageRunAlignment - 1) & ~(kPageRunAlignment - 1);
  // Over-allocate by one alignment unit and trim, so the run starts on a 2 MiB boundary.
  void* raw = ::mmap(nullptr, size + kPageRunAlignment, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  // A raw start 4 KiB past a boundary moves up by 2 MiB less 4 KiB; that head is unmapped, and the
  // remaining 4 KiB goes at the tail.
  const std::uintptr_t aligned = (start + kPageRunAlignment - 1) & ~(kPageRunAlignment - 1);
  if (aligned != start) ::munmap(raw, aligned - start);
  const std::uintptr_t end = start + size + kPageRunAlignment;
  if (end != aligned + size)
    ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // a hint; failure is fine
#endif
  return reinterpret_cast<void*>(aligned);
}

void freePages(void* pages, std::size_t bytes) noexcept {
  const std::size_t size = (bytes + kPageRunAlignment - 1) & ~(kPageRunAlignment - 1);
  ::munmap(pages, size);
}

const void* mapFile(std::intptr_t handle, std::size_t bytes, bool populate) noexcept {
  // mmap refuses a length of zero, so an empty file gives null just as a failed mapping does.
  if (bytes == 0) return nullptr;
  int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
  if (populate) flags |= MAP_POPULATE;
#else
  (void)populate;
#endif
  void* mapping = ::mmap(nullptr, bytes, PROT_READ, flags, static_cast<int>(handle), 0);
  return mapping == MAP_FAILED ? nullptr : mapping;
}

void unmapFile(const void* mapping, std::size_t bytes) noexcept {
  ::munmap(const_cast<void*>(mapping), bytes);
}

}  // namespace stowbin
