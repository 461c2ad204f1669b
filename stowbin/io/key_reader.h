#pragma once
// Reads a data file a frame at a time through a buffer: only the keys, as a lazy box keeps
// them (key, length and offset of each frame), or, given a type registry, whole frames. Either
// way the file is never held in memory whole, so opening a large box touches no more fresh
// memory than the frames it keeps.

#include <cstdint>
#include <functional>

#include "stowbin/binary/frame.h"
#include "stowbin/binary/type_registry.h"
#include "stowbin/io/buffered_file_reader.h"

namespace stowbin {

class KeyReader {
 public:
  // "file" and "registry" must outlive the reader. Without a registry values are not decoded.
  explicit KeyReader(const RandomAccessFile& file, const TypeRegistry* registry = nullptr)
      : file_(file), registry_(registry) {}

  // Hands every whole frame (a lazy frame without a registry) to "sink", in file order. Returns
  // -1 when every frame was whole, else the offset of the first damaged or incomplete one. A
  // length field that claims more bytes than the file has left ends the valid frames without
  // a buffer of that size.
  std::int64_t readFrames(const std::function<void(FramePtr&&)>& sink);

  // How many frames the file's length fields chain together, without checking their CRC or
  // decoding them: at least as many as readFrames will hand over, so an index can be sized
  // once instead of growing (each growth touches fresh memory, the dear part of an open).
  std::size_t countFrames();

 private:
  const RandomAccessFile& file_;
  const TypeRegistry* registry_;
};

}  // namespace stowbin
