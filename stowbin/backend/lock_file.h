#pragma once
// The lock file of an open box, held under an exclusive, non-waiting lock of the operating
// system over the whole file. On Linux the lock belongs to one open file description (flock),
// so a second open of the same box is refused in this process as well as in any other.

#include <filesystem>
#include <string_view>

#include "stowbin/io/random_access_file.h"

namespace stowbin {

class LockFile {
 public:
  LockFile() = default;

  // Creates the file when absent, locks it without waiting and only then replaces its content
  // with "content". Fails with the OS error when the lock is held elsewhere.
  static LockFile acquire(const std::filesystem::path& path, std::string_view content);

  bool held() const { return file_.isOpen(); }
  // Deletes the file while still holding the lock, then gives the lock up, so that nobody can
  // lock the old file after the holder has let go of it.
  void release();

 private:
  explicit LockFile(RandomAccessFile file) : file_(std::move(file)) {}
  void writeContent(std::string_view content);

  RandomAccessFile file_;
};

}  // namespace stowbin
