#pragma once
// A frame read straight from its stored bytes (see frame.h for the layout), for frames whose
// length and CRC have already been checked and whose key has been decoded once. A key-only
// copy (length field and key, without the value and CRC) reads the same way.

#include <cstdint>
#include <span>
#include <string_view>

#include "stowbin/binary/key_view.h"

namespace stowbin::stored {

inline std::uint32_t readU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// L, the whole frame's size.
inline std::uint32_t length(const std::uint8_t* frame) {
  return readU32(frame);
}

// The bytes of the length field and the key.
inline std::size_t headLength(const std::uint8_t* frame) {
  return frame[4] == 0 ? 4 + 5 : 4 + 2 + std::size_t{frame[5]};
}

inline KeyView key(const std::uint8_t* frame) {
  if (frame[4] == 0) return KeyView::ofInteger(std::int64_t{readU32(frame + 5)});
  return KeyView::ofString(
      std::string_view(reinterpret_cast<const char*>(frame + 6), std::size_t{frame[5]}));
}

// A deletion has no value bytes between its key and its CRC.
inline bool isDeletion(const std::uint8_t* frame) {
  return length(frame) == headLength(frame) + 4;
}

// The value's bytes (type code first); only in a whole frame.
inline std::span<const std::uint8_t> value(const std::uint8_t* frame) {
  const std::size_t head = headLength(frame);
  return {frame + head, length(frame) - 4 - head};
}

}  // namespace stowbin::stored
