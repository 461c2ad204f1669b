#pragma once
// Reads the frames of a data file when a box opens.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "stowbin/binary/frame.h"
#include "stowbin/binary/type_registry.h"

namespace stowbin {

struct FrameIoHelper {
  // Takes the frames one by one, in file order.
  using Sink = std::function<void(FramePtr&& frame)>;

  // Whole frames with their values (a box that holds its values). Returns -1 when every frame
  // was whole, else the offset of the first damaged or incomplete frame; decoding errors of a
  // frame that passed its CRC propagate.
  static std::int64_t framesFromFile(const std::filesystem::path& path,
                                     const TypeRegistry& registry, const Sink& sink);
  // Keys only (a lazy box); values are not decoded.
  static std::int64_t keysFromFile(const std::filesystem::path& path, const Sink& sink);
  // At least as many frames as the two above will hand over (KeyReader::countFrames).
  static std::size_t countFrames(const std::filesystem::path& path);
};

}  // namespace stowbin
