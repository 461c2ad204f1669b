#pragma once
// Memory straight from the operating system in runs of whole pages, which it may back with
// huge pages (Linux: runs aligned to 2 MiB, transparent huge pages on request). For the
// engine's largest arrays and its frame pool: where page faults are dear, one per 2 MiB rather
// than one per 4 KiB is much of the time a big box takes to open.

#include <cstddef>
#include <cstdint>

namespace stowbin {

inline constexpr std::size_t kPageRunAlignment = std::size_t{2} << 20;

// At least "bytes" bytes, zero-filled; throws std::bad_alloc when the system has none.
void* allocatePages(std::size_t bytes);
// Gives back what allocatePages returned, with the same size.
void freePages(void* pages, std::size_t bytes) noexcept;

// The first "bytes" bytes of an open file (a descriptor, or a HANDLE on Windows), mapped read
// only and private, its pages read in now when "populate" (else as they are first read): the
// file's cached pages are used as they are, with no fresh memory to fill. Null where the system
// cannot map it. Valid after the file is closed or replaced, but a read of a page that a truncation
// has cut off fails (SIGBUS), so the owner must let go of what lies beyond a truncation before
// making it.
const void* mapFile(std::intptr_t handle, std::size_t bytes, bool populate) noexcept;
// Gives back what mapFile returned, with the same size.
void unmapFile(const void* mapping, std::size_t bytes) noexcept;

// Whether the engine takes memory of its own (false in sanitized builds, where every object
// must come from the sanitizer's allocator to be checked).
constexpr bool kOwnMemory =
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    false;
#else
    true;
#endif
#elif defined(__SANITIZE_ADDRESS__)
    false;
#else
    true;
#endif

}  // namespace stowbin
