#pragma once
// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial and final XOR 0xFFFFFFFF),
// the checksum at the end of every frame.

#include <cstddef>
#include <cstdint>

namespace stowbin {

struct Crc32 {
  static std::uint32_t compute(const std::uint8_t* bytes, std::size_t offset, std::size_t length);
};

}  // namespace stowbin
