#pragma once
// Reads the frames of a data file when a box opens.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "stowbin/binary/frame.h"
#include "stowbin/binary/type_registry.h"

namespace stowbin {

struct FrameIoHelper {
  // Whole frames with their values (a box that holds its values), appended in file order.
  // Returns -1 when every frame was whole, else the offset of the first damaged or incomplete
  // frame; decoding errors of a frame that passed its CRC propagate.
  static std::int64_t framesFromFile(const std::filesystem::path& path,
                                     const TypeRegistry& registry, std::vector<FramePtr>& frames);
  // Keys only (a lazy box); values are not decoded.
  static std::int64_t keysFromFile(const std::filesystem::path& path,
                                   std::vector<FramePtr>& frames);
};

}  // namespace stowbin
