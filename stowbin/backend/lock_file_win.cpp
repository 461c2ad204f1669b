/*
 * Takes the lock on Windows: opens or creates the file, locks it without waiting and only then
 * writes the content, so a refused caller leaves the holder's text alone.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <system_error>

#include "stowbin/backend/lock_file.h"

namespace stowbin {

LockFile LockFile::acquire(const std::filesystem::path& path, std::string_view content) {
  RandomAccessFile file(path, RandomAccessFile::Mode::create);
  // Zeroed, so the locked range starts at offset 0.
  OVERLAPPED whole{};
  if (!::LockFileEx(reinterpret_cast<HANDLE>(file.nativeHandle()),
                    LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                    &whole)) {
    throw std::filesystem::filesystem_error(
        "Cannot lock file", path,
        std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
  }
  LockFile lock(std::move(file));
  lock.writeContent(content);
  return lock;
}

}  // namespace stowbin
