#pragma once
// One stored entry of a box. On disk (all integers little-endian):
//   L (u32, whole frame size) | key | value (absent in a deletion) | CRC-32 (u32) of bytes [0, L-4)
// Key: 0 then u32 (integer key), or 1, a length byte n and n bytes of UTF-8 (string key).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "stowbin/binary/value.h"
#include "stowbin/util/pool_allocator.h"

namespace stowbin {

struct Frame {
  static constexpr std::uint32_t kMinLength = 8;  // length field and CRC

  Key key;
  // The decoded value; absent for deletion and lazy frames; the raw value bytes (type code
  // included) for a frame read verbatim.
  std::optional<Value> value;
  bool deleted = false;
  bool lazy = false;
  std::optional<std::uint32_t> length;  // L, once written or read
  std::int64_t offset = -1;             // offset in the data file, once written or read

  Frame(Key key, Value value) : key(std::move(key)), value(std::move(value)) {}
  static Frame deletion(Key key);
  static Frame lazyFrame(Key key, std::optional<std::uint32_t> length, std::int64_t offset);

  // A deletion frame stays as it is; any other becomes a lazy frame with key, length, offset.
  Frame toLazy() const;

  // Key, value, length and the deleted flag; offset and laziness do not count.
  bool operator==(const Frame& other) const;
  std::size_t hash() const;
  std::string toString() const;

 private:
  explicit Frame(Key key) : key(std::move(key)) {}
};

// Frames are shared between the index, the batch being written and the undo records: the
// backend sets a frame's offset once its batch is written and renumbers it after a compaction.
using FramePtr = std::shared_ptr<Frame>;

// A frame and its share count in one block from the engine's frame pool.
template <class... Args>
FramePtr makeFrame(Args&&... args) {
  return std::allocate_shared<Frame>(PoolAllocator<Frame>(), std::forward<Args>(args)...);
}

}  // namespace stowbin
