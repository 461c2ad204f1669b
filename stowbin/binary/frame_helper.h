#pragma once
// Reads the frames of a whole data file held in memory.

#include <cstdint>
#include <functional>
#include <span>

#include "stowbin/binary/frame.h"
#include "stowbin/binary/type_registry.h"

namespace stowbin {

struct FrameHelper {
  // Hands every whole frame, in file order, to "sink". Returns -1 when every frame was whole,
  // else the offset of the first damaged or incomplete frame (where the valid frames end).
  // Decoding errors of a frame that passed its CRC propagate.
  static std::int64_t framesFromBytes(std::span<const std::uint8_t> bytes,
                                      const TypeRegistry& registry,
                                      const std::function<void(Frame&&)>& sink, bool lazy = false);
};

}  // namespace stowbin
