#include "stowbin/binary/crc32.h"

#include <libdeflate.h>

namespace stowbin {

// libdeflate's crc32 is this very CRC (IEEE, reflected), computed with carry-less
// multiplication where the processor has it.
std::uint32_t Crc32::compute(const std::uint8_t* bytes, std::size_t offset, std::size_t length) {
  return libdeflate_crc32(0, bytes + offset, length);
}

}  // namespace stowbin
