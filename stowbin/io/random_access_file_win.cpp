/*
 * Implements positioned file access on Windows handles. An object owns one handle, stored as an
 * integer in handle_ and given up by close(), a move or the destructor. Reads and writes carry
 * their offset in an OVERLAPPED structure and are split into chunks that fit a DWORD, looping
 * until the request is met. Failures become exceptions built from GetLastError().
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "stowbin/io/random_access_file.h"

namespace stowbin {
namespace {

HANDLE handleOf(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Must run before another system call replaces the thread's last error.
[[noreturn]] void throwLastError(const char* what, const std::filesystem::path& path) {
  throw std::filesystem::filesystem_error(
      what, path, std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}

// Splits the offset into two 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

// Largest single transfer; ReadFile and WriteFile take a DWORD count.
constexpr std::size_t kMaxChunk = 1u << 30;

}  // namespace

RandomAccessFile::RandomAccessFile(const std::filesystem::path& path, Mode mode) : path_(path) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  // OPEN_EXISTING fails for an absent file, OPEN_ALWAYS creates it or keeps its contents, and
  // CREATE_ALWAYS creates it or empties it.
  switch (mode) {
    case Mode::read:
      break;
    case Mode::readWrite:
      access |= GENERIC_WRITE;
      break;
    case Mode::create:
      access |= GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case Mode::createEmpty:
      access |= GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
  }
  // Sharing all three kinds of access lets the file be opened again, renamed or deleted while this
  // handle is open.
  HANDLE h =
      ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throwLastError("Cannot open file", path);
  handle_ = reinterpret_cast<std::intptr_t>(h);
}

RandomAccessFile::RandomAccessFile(RandomAccessFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, kInvalid)) {}

RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&& other) noexcept {
  // Without this test a self-move would close the handle and then keep its value.
  if (this != &other) {
    if (isOpen()) ::CloseHandle(handleOf(handle_));
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, kInvalid);
  }
  return *this;
}

// A failed close is ignored here; close() reports it.
RandomAccessFile::~RandomAccessFile() {
  if (isOpen()) ::CloseHandle(handleOf(handle_));
}

void RandomAccessFile::fail(const char* what) const {
  throwLastError(what, path_);
}

std::size_t RandomAccessFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    OVERLAPPED o = at(offset + done);
    DWORD n = 0;
    // A request of 2.5 GiB takes at least three rounds, of 1, 1 and 0.5 GiB.
    const auto chunk = static_cast<DWORD>(std::min(out.size() - done, kMaxChunk));
    if (!::ReadFile(handleOf(handle_), out.data() + done, chunk, &n, &o)) {
      // With an OVERLAPPED offset, a read starting at or past the end fails with this code; it
      // means a short result here, not an error.
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      fail("Cannot read file");
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

void RandomAccessFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED o = at(offset + done);
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min(bytes.size() - done, kMaxChunk));
    if (!::WriteFile(handleOf(handle_), bytes.data() + done, chunk, &n, &o)) {
      fail("Cannot write file");
    }
    // A successful call that wrote nothing leaves no error code, so one is set for the exception;
    // looping on would make no progress.
    if (n == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      fail("Cannot write file");
    }
    done += n;
  }
}

void RandomAccessFile::truncate(std::uint64_t length) {
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  // Sets the end of the file directly, without first moving the file pointer there.
  if (!::SetFileInformationByHandle(handleOf(handle_), FileEndOfFileInfo, &info, sizeof info)) {
    fail("Cannot truncate file");
  }
}

void RandomAccessFile::sync() {
  // FlushFileBuffers needs a handle with write access, so a file opened with Mode::read fails
  // here.
  if (!::FlushFileBuffers(handleOf(handle_))) fail("Cannot flush file");
}

std::uint64_t RandomAccessFile::length() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handleOf(handle_), &size)) fail("Cannot read file length");
  return static_cast<std::uint64_t>(size.QuadPart);
}

void RandomAccessFile::close() {
  if (!isOpen()) return;
  // The member is cleared before the result is known, so a failure is reported once and the
  // destructor does not close the handle again.
  if (!::CloseHandle(handleOf(std::exchange(handle_, kInvalid)))) fail("Cannot close file");
}

void syncDirectory(const std::filesystem::path& /*folder*/) {
  // NTFS makes a rename durable with the file's own metadata.
}

}  // namespace stowbin
