/*
 * Skips leading ASCII in eight-byte words, then decodes the rest one sequence at a time and checks
 * the resulting code point.
 */
#include "stowbin/util/utf8.h"

#include <cstring>

namespace stowbin {

bool isValidUtf8(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  // Keys and most text are ASCII: eight bytes at a time while no byte has its high bit set.
  for (std::uint64_t word; size - i >= 8; i += 8) {
    std::memcpy(&word, data + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < size) {
    const std::uint8_t b = data[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    std::uint32_t cp;
    std::uint32_t min;
    if ((b & 0xE0) == 0xC0) {
      need = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      need = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      need = 3, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // A sequence takes need + 1 bytes, so equality is already too short: a final 0xC3 leaves 1
    // byte with need 1.
    if (size - i <= need) return false;
    for (std::size_t k = 1; k <= need; ++k) {
      const std::uint8_t c = data[i + k];
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += need + 1;
  }
  return true;
}

}  // namespace stowbin
