#pragma once
// Fills a keystore from a data file when a box opens.

#include <cstdint>
#include <filesystem>

#include "stowbin/registry/type_registry.h"

namespace stowbin {

class Keystore;

struct FrameIoHelper {
  // Whole frames with their values (a box that holds its values). Returns -1 when every frame
  // was whole, else the offset of the first damaged or incomplete frame; decoding errors of a
  // frame that passed its CRC propagate.
  static std::int64_t framesFromFile(const std::filesystem::path& path, Keystore& keystore,
                                     const TypeRegistry& registry);
  // Keys only (a lazy box); values are not decoded.
  static std::int64_t keysFromFile(const std::filesystem::path& path, Keystore& keystore);
};

}  // namespace stowbin
