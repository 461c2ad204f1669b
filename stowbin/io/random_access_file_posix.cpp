/*
 * Implements positioned file access on POSIX descriptors. An object owns one descriptor, kept in
 * handle_ from the constructor until close(), a move or the destructor gives it up. Reads and
 * writes pass their own offset to the system and loop until the request is met, so no shared file
 * position is involved. Failures go through fail() or throwErrno(), which turn errno into an
 * exception.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "stowbin/io/random_access_file.h"

namespace stowbin {
namespace {

int fd(std::intptr_t handle) {
  return static_cast<int>(handle);
}

// Reads errno, so it must run before another call can overwrite the failing call's value.
[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path) {
  throw std::filesystem::filesystem_error(what, path,
                                          std::error_code(errno, std::generic_category()));
}

}  // namespace

RandomAccessFile::RandomAccessFile(const std::filesystem::path& path, Mode mode) : path_(path) {
  // Keeps the descriptor from leaking into programs started with exec.
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::read:
      flags |= O_RDONLY;
      break;
    case Mode::readWrite:
      flags |= O_RDWR;
      break;
    case Mode::create:
      flags |= O_RDWR | O_CREAT;
      break;
    case Mode::createEmpty:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
  }
  int result;
  do {
    // The 0600 matters only when O_CREAT makes a new file: its owner alone may read and write it.
    result = ::open(path.c_str(), flags, 0600);
  } while (result < 0 && errno == EINTR);
  if (result < 0) throwErrno("Cannot open file", path);
  handle_ = result;
}

RandomAccessFile::RandomAccessFile(RandomAccessFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kInvalid)) {}

RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (isOpen()) ::close(fd(handle_));
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, kInvalid);
  }
  return *this;
}

// A failed close goes unnoticed here, as a destructor should not throw; call close() first to
// learn of it.
RandomAccessFile::~RandomAccessFile() {
  if (isOpen()) ::close(fd(handle_));
}

void RandomAccessFile::fail(const char* what) const {
  throwErrno(what, path_);
}

std::size_t RandomAccessFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    // pread may return fewer bytes than asked: if 100 are wanted and 60 arrive, the next round
    // asks for 40 at offset + 60.
    const ssize_t n = ::pread(fd(handle_), out.data() + done, out.size() - done,
                              static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot read file");
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void RandomAccessFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd(handle_), bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write file");
    }
    // A result of 0 sets no errno, so one is supplied for the exception; looping on would make no
    // progress.
    if (n == 0) {
      errno = EIO;
      fail("Cannot write file");
    }
    done += static_cast<std::size_t>(n);
  }
}

void RandomAccessFile::truncate(std::uint64_t length) {
  int result;
  do {
    // Also lengthens a shorter file, and the added part reads as zeros.
    result = ::ftruncate(fd(handle_), static_cast<off_t>(length));
  } while (result < 0 && errno == EINTR);
  if (result < 0) fail("Cannot truncate file");
}

void RandomAccessFile::sync() {
  // The data and the size needed to read it back; timestamps may follow later.
  if (::fdatasync(fd(handle_)) < 0) fail("Cannot flush file");
}

std::uint64_t RandomAccessFile::length() const {
  struct stat st {};
  if (::fstat(fd(handle_), &st) < 0) fail("Cannot read file length");
  return static_cast<std::uint64_t>(st.st_size);
}

void RandomAccessFile::close() {
  if (!isOpen()) return;
  // The member is cleared before the close, so the destructor will not close the same number
  // again, even when this throws.
  const int handle = fd(std::exchange(handle_, kInvalid));
  // A failed close still releases the descriptor; retrying could close someone else's.
  if (::close(handle) < 0 && errno != EINTR) fail("Cannot close file");
}

void syncDirectory(const std::filesystem::path& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) throwErrno("Cannot open folder", folder);
  const int result = ::fsync(dir);
  // The close below may change errno, and the exception must report the fsync failure.
  const int savedErrno = errno;
  ::close(dir);
  if (result < 0) {
    errno = savedErrno;
    throwErrno("Cannot flush folder", folder);
  }
}

}  // namespace stowbin
