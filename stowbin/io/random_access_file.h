#pragma once
// A file opened for positioned reads and writes. Every failure of the operating system is
// thrown as std::filesystem::filesystem_error naming the file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace stowbin {

class RandomAccessFile {
 public:
  enum class Mode {
    read,         // an existing file, read only
    readWrite,    // an existing file
    create,       // read and write, created when absent, kept as it is otherwise
    createEmpty,  // read and write, created when absent, emptied otherwise
  };

  RandomAccessFile() = default;
  RandomAccessFile(const std::filesystem::path& path, Mode mode);
  RandomAccessFile(RandomAccessFile&& other) noexcept;
  RandomAccessFile& operator=(RandomAccessFile&& other) noexcept;
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;
  ~RandomAccessFile();

  bool isOpen() const { return handle_ != kInvalid; }
  const std::filesystem::path& path() const { return path_; }

  // Reads up to out.size() bytes at offset; fewer only where the file ends.
  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // Writes every byte at offset or throws; a failure may leave part of the bytes written.
  void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  void truncate(std::uint64_t length);
  // Flushes the file's data to the device.
  void sync();
  std::uint64_t length() const;
  void close();

  // The operating system's handle (a file descriptor, or a HANDLE on Windows).
  std::intptr_t nativeHandle() const { return handle_; }

 private:
  static constexpr std::intptr_t kInvalid = -1;
  [[noreturn]] void fail(const char* what) const;

  std::filesystem::path path_;
  std::intptr_t handle_ = kInvalid;
};

// Makes a rename or creation inside the folder durable (nothing to do on Windows).
void syncDirectory(const std::filesystem::path& folder);

}  // namespace stowbin
