#include "stowbin/binary/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace stowbin {

// zlib's crc32 is this very CRC, computed with its fast table-driven code.
std::uint32_t Crc32::compute(const std::uint8_t* bytes, std::size_t offset, std::size_t length) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const Bytef* p = bytes + offset;
  while (length > 0) {
    const auto chunk =
        static_cast<uInt>(std::min<std::size_t>(length, std::numeric_limits<uInt>::max()));
    crc = crc32(crc, p, chunk);
    p += chunk;
    length -= chunk;
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace stowbin
