#include "stowbin/io/buffered_file_reader.h"

#include <cstring>

namespace stowbin {

BufferedFileReader::BufferedFileReader(const RandomAccessFile& file, std::uint64_t startOffset,
                                       std::size_t bufferSize)
    : file_(file), buffer_(bufferSize), fileOffset_(startOffset) {}

std::size_t BufferedFileReader::loadBytes(std::size_t n) {
  const std::size_t remaining = filled_ - position_;
  if (remaining >= n) return remaining;
  if (buffer_.size() < n) {
    std::vector<std::uint8_t> larger(n);
    std::memcpy(larger.data(), buffer_.data() + position_, remaining);
    buffer_ = std::move(larger);
  } else if (remaining != 0) {
    std::memmove(buffer_.data(), buffer_.data() + position_, remaining);
  }
  position_ = 0;
  filled_ = remaining;
  const std::size_t read =
      file_.readAt(fileOffset_, std::span(buffer_).subspan(filled_, buffer_.size() - filled_));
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
  fileOffset_ += n - remaining;
  position_ = 0;
  filled_ = 0;
}

}  // namespace stowbin
