#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "stowbin/backend/lock_file.h"

namespace stowbin {
namespace {

[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(what, path,
                                          std::error_code(error, std::generic_category()));
}

}  // namespace

LockFile LockFile::acquire(const std::filesystem::path& path, std::string_view content) {
  // A holder that lets go deletes the file first; whoever opened the old file just before that
  // may still lock it, so the lock only counts when the path still names the locked file.
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    RandomAccessFile file(path, RandomAccessFile::Mode::create);
    const int fd = static_cast<int>(file.nativeHandle());
    int result;
    do {
      result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result < 0 && errno == EINTR);
    if (result < 0) throwErrno("Cannot lock file", path, errno);

    struct stat locked {};
    struct stat named {};
    if (::fstat(fd, &locked) < 0) throwErrno("Cannot lock file", path, errno);
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == locked.st_dev &&
        named.st_ino == locked.st_ino) {
      LockFile lock(std::move(file));
      lock.writeContent(content);
      return lock;
    }
  }
  throwErrno("Cannot lock file", path, EWOULDBLOCK);
}

}  // namespace stowbin
