#pragma once
// Reads only the keys of a data file, a frame at a time through a buffer: what a lazy box
// keeps in memory (key, length and offset of each frame).

#include <cstdint>
#include <vector>

#include "stowbin/box/keystore.h"
#include "stowbin/io/buffered_file_reader.h"

namespace stowbin {

class KeyReader {
 public:
  // "file" must outlive the reader.
  explicit KeyReader(const RandomAccessFile& file) : file_(file) {}

  // Inserts every whole frame as a lazy frame, without events. Returns -1 when every frame was
  // whole, else the offset of the first damaged or incomplete one. A length field that claims
  // more bytes than the file has left ends the valid frames without a buffer of that size.
  std::int64_t readKeys(Keystore& keystore);

 private:
  // The whole lazy frames in file order.
  std::int64_t readFrames(std::vector<FramePtr>& frames);

  const RandomAccessFile& file_;
};

}  // namespace stowbin
