/*
 * Serves a file in order from one buffer. loadBytes() moves the unread bytes to the front and
 * reads more behind them, while skip() consumes them; fileOffset_ stays where the buffered bytes
 * end in the file.
 */
#include "stowbin/io/buffered_file_reader.h"

#include <cstring>

namespace stowbin {

BufferedFileReader::BufferedFileReader(const RandomAccessFile& file, std::uint64_t startOffset,
                                       std::size_t bufferSize)
    : file_(file),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize)),
      capacity_(bufferSize),
      fileOffset_(startOffset) {}

std::size_t BufferedFileReader::loadBytes(std::size_t n) {
  const std::size_t remaining = filled_ - position_;
  if (remaining >= n) return remaining;
  if (capacity_ < n) {
    auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(n);
    if (remaining != 0) std::memcpy(larger.get(), buffer_.get() + position_, remaining);
    buffer_ = std::move(larger);
    capacity_ = n;
  } else if (remaining != 0) {
    std::memmove(buffer_.get(), buffer_.get() + position_, remaining);
  }
  position_ = 0;
  filled_ = remaining;
  // Asks for all the free space rather than n bytes, so later small requests can be met without a
  // read.
  const std::size_t read =
      file_.readAt(fileOffset_, std::span(buffer_.get() + filled_, capacity_ - filled_));
  filled_ += read;
  fileOffset_ += read;
  return filled_;
}

void BufferedFileReader::skip(std::uint64_t n) {
  const std::size_t remaining = filled_ - position_;
  if (n <= remaining) {
    position_ += static_cast<std::size_t>(n);
    return;
  }
  // With 10 bytes left, skip(25) moves fileOffset_ on by 15 and empties the buffer.
  fileOffset_ += n - remaining;
  position_ = 0;
  filled_ = 0;
}

}  // namespace stowbin
