/*
 * Gathers bytes in memory until flush() writes them as one block at offset_ and moves offset_ past
 * them.
 */
#include "stowbin/io/buffered_file_writer.h"

namespace stowbin {

BufferedFileWriter::BufferedFileWriter(RandomAccessFile& file, std::uint64_t startOffset)
    : file_(file), offset_(startOffset) {
  bytes_.reserve(kChunkSize);
}

void BufferedFileWriter::write(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void BufferedFileWriter::flush() {
  if (bytes_.empty()) return;
  file_.writeAt(offset_, bytes_);
  // A throw from writeAt() skips this, so the bytes and the offset stay as they were.
  offset_ += bytes_.size();
  bytes_.clear();
}

}  // namespace stowbin
