// The engine's own memory: page runs and the block pool under the frames (sanitized builds
// take the allocators' operator new path, so the pool itself is exercised directly here).
#include "stowbin/util/pool_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace stowbin {
namespace {

TEST(PageMemory, RunsAreZeroedWritableAndAlignedWhereHugePagesAre) {
  for (std::size_t bytes : {std::size_t{1}, kPageRunAlignment, kPageRunAlignment * 3 + 5}) {
    auto* run = static_cast<std::uint8_t*>(allocatePages(bytes));
#ifndef _WIN32
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(run) % kPageRunAlignment, 0u);
#endif
    EXPECT_EQ(run[0], 0);
    EXPECT_EQ(run[bytes - 1], 0);
    std::memset(run, 0xAB, bytes);
    freePages(run, bytes);
  }
}

// More blocks than one run holds: every block distinct and whole, and given-back blocks are
// what the pool hands out next.
TEST(BlockPool, BlocksAreDistinctAndReused) {
  using Pool = BlockPool<128>;
  constexpr std::size_t kCount = 3 * kPageRunAlignment / 128;
  std::vector<void*> blocks;
  std::set<void*> distinct;
  for (std::size_t i = 0; i < kCount; ++i) {
    void* block = Pool::allocate();
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    std::memset(block, static_cast<int>(i), 128);
    blocks.push_back(block);
    distinct.insert(block);
  }
  EXPECT_EQ(distinct.size(), kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    const auto* bytes = static_cast<const std::uint8_t*>(blocks[i]);
    ASSERT_EQ(bytes[0], static_cast<std::uint8_t>(i));
    ASSERT_EQ(bytes[127], static_cast<std::uint8_t>(i));
  }
  Pool::deallocate(blocks[5]);
  Pool::deallocate(blocks[9]);
  EXPECT_EQ(Pool::allocate(), blocks[9]);
  EXPECT_EQ(Pool::allocate(), blocks[5]);
  for (void* block : blocks) Pool::deallocate(block);
}

TEST(LargeArrayAllocator, SmallAndLargeArraysHoldTheirElements) {
  for (std::size_t n : {std::size_t{10}, kPageRunAlignment / sizeof(std::uint64_t) + 1}) {
    std::vector<std::uint64_t, LargeArrayAllocator<std::uint64_t>> values(n);
    for (std::size_t i = 0; i < n; ++i) values[i] = i * 3;
    values.push_back(7);
    EXPECT_EQ(values[n - 1], (n - 1) * 3);
    EXPECT_EQ(values.back(), 7u);
  }
}

}  // namespace
}  // namespace stowbin
