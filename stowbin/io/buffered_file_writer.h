#pragma once
// Collects bytes and writes them to a file in large chunks, one write per flush.

#include <cstdint>
#include <span>
#include <vector>

#include "stowbin/io/random_access_file.h"

namespace stowbin {

class BufferedFileWriter {
 public:
  static constexpr std::size_t kChunkSize = 64000;

  // "file" must outlive the writer; bytes go to the file from startOffset on.
  explicit BufferedFileWriter(RandomAccessFile& file, std::uint64_t startOffset = 0);

  void write(std::span<const std::uint8_t> bytes);
  std::size_t buffered() const { return bytes_.size(); }
  // Writes the collected bytes, when there are any, with one write.
  void flush();

 private:
  RandomAccessFile& file_;
  std::vector<std::uint8_t> bytes_;
  std::uint64_t offset_;
};

}  // namespace stowbin
