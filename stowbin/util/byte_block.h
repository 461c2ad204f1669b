#pragma once
// One large block of bytes that the key index keeps frames in: a loaded data file, or the
// frames of committed writes. Large blocks come straight from page runs (page_memory.h), so
// filling one costs a fault per huge page rather than per small one; a loaded file may be a
// read-only mapping of it instead (see mapFile for what its owner must then take care of).

#include <cstddef>
#include <cstdint>
#include <utility>

#include "stowbin/util/page_memory.h"

namespace stowbin {

class ByteBlock {
 public:
  ByteBlock() = default;
  // Uninitialised unless it comes from page runs; throws std::bad_alloc.
  explicit ByteBlock(std::size_t size) : size_(size) {
    if (size_ == 0) return;
    data_ = isLarge() ? static_cast<std::uint8_t*>(allocatePages(size_)) : new std::uint8_t[size_];
  }
  // The first "size" bytes of an open file, mapped (see mapFile); an empty block where it
  // cannot be mapped.
  static ByteBlock mapping(std::intptr_t fileHandle, std::size_t size, bool populate) {
    ByteBlock block;
    if (const void* mapped = mapFile(fileHandle, size, populate)) {
      block.data_ = static_cast<std::uint8_t*>(const_cast<void*>(mapped));
      block.size_ = size;
      block.mapped_ = true;
    }
    return block;
  }
  ByteBlock(ByteBlock&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        mapped_(std::exchange(other.mapped_, false)) {}
  ByteBlock& operator=(ByteBlock&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
  }
  ByteBlock(const ByteBlock&) = delete;
  ByteBlock& operator=(const ByteBlock&) = delete;
  ~ByteBlock() { release(); }

  // A mapping's bytes are read only.
  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool isMapping() const { return mapped_; }

 private:
  bool isLarge() const { return kOwnMemory && size_ >= kPageRunAlignment; }
  void release() noexcept {
    if (!data_) return;
    if (mapped_) {
      unmapFile(data_, size_);
    } else if (isLarge()) {
      freePages(data_, size_);
    } else {
      delete[] data_;
    }
    data_ = nullptr;
    mapped_ = false;
  }

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace stowbin
