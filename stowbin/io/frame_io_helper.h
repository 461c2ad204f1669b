#pragma once
// Reads the frames of a data file when a box opens. Frames are checked (length and CRC-32)
// here and handed over as bytes; decoding keys and values is the caller's.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "stowbin/util/byte_block.h"

namespace stowbin {

struct FrameIoHelper {
  // A whole data file in memory and how far its frames are whole.
  struct WholeFile {
    ByteBlock bytes;
    std::size_t validEnd = 0;     // the frames before this offset are whole
    std::size_t frames = 0;       // how many there are
    std::int64_t damagedAt = -1;  // -1, or where the first damaged or incomplete frame starts
  };
  // The file mapped (or, where it cannot be, read in one large read), then one pass over its
  // frames. A mapping's owner must let go of it before truncating the file.
  static WholeFile readWholeFile(const std::filesystem::path& path);

  // Each whole frame and its offset, in file order; the bytes are valid during the call only.
  using Visitor = std::function<void(std::span<const std::uint8_t> frame, std::int64_t offset)>;
  // Reads through a buffer, so the file is never in memory whole (a lazy box's keys). Returns
  // -1 when every frame was whole, else the offset of the first damaged or incomplete frame.
  static std::int64_t scanFrames(const std::filesystem::path& path, const Visitor& visit);

  // At least as many frames as the two above will hand over (KeyReader::countFrames).
  static std::size_t countFrames(const std::filesystem::path& path);
};

}  // namespace stowbin
