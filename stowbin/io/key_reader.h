#pragma once
// Reads a data file a frame at a time through a buffer, checking each frame's length and
// CRC-32, so the file is never held in memory whole.

#include <cstdint>
#include <functional>
#include <span>

#include "stowbin/io/buffered_file_reader.h"

namespace stowbin {

class KeyReader {
 public:
  // "file" must outlive the reader.
  explicit KeyReader(const RandomAccessFile& file) : file_(file) {}

  // Hands every whole frame and its offset to "visit", in file order; the bytes are valid
  // during the call only. Returns -1 when every frame was whole, else the offset of the first
  // damaged or incomplete one. A length field that claims more bytes than the file has left
  // ends the valid frames without a buffer of that size.
  std::int64_t scanFrames(
      const std::function<void(std::span<const std::uint8_t>, std::int64_t)>& visit);

  // How many frames the file's length fields chain together, without checking their CRC or
  // decoding them: at least as many as readFrames will hand over, so an index can be sized
  // once instead of growing (each growth touches fresh memory, the dear part of an open).
  std::size_t countFrames();

 private:
  const RandomAccessFile& file_;
};

}  // namespace stowbin
