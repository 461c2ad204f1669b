#pragma once
// Sequential reading of a file through a buffer, for scans that look at a frame at a time.
// The buffer grows only when a single request is larger than it.

#include <cstdint>
#include <memory>
#include <span>

#include "stowbin/io/random_access_file.h"

namespace stowbin {

class BufferedFileReader {
 public:
  static constexpr std::size_t kDefaultBufferSize = 64000;

  // "file" must outlive the reader.
  explicit BufferedFileReader(const RandomAccessFile& file, std::uint64_t startOffset = 0,
                              std::size_t bufferSize = kDefaultBufferSize);

  // Makes at least n bytes available from the position when the file holds them; returns how
  // many are available (fewer than n only at the end of the file).
  std::size_t loadBytes(std::size_t n);
  std::span<const std::uint8_t> available() const {
    return {buffer_.get() + position_, filled_ - position_};
  }
  // Moves the position forward; bytes past the buffer are skipped without reading them.
  void skip(std::uint64_t n);

  // The file offset of the position.
  std::uint64_t offset() const { return fileOffset_ - (filled_ - position_); }
  std::size_t bufferSize() const { return capacity_; }

 private:
  const RandomAccessFile& file_;
  // Not zero-filled: only bytes read from the file are ever looked at, and a compaction makes
  // one of these each time.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_;
  std::size_t filled_ = 0;
  std::size_t position_ = 0;
  std::uint64_t fileOffset_;  // the file offset just past the filled bytes
};

}  // namespace stowbin
