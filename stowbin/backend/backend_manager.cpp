/*
 * Maps a box name and a home folder to files on disk, and settles what an interrupted compaction
 * left before a backend opens the data file. Opening and deleting both check the folder and the
 * name before they build a path or touch a file. The path helpers do not check the name
 * themselves, so a direct caller must do so.
 */
#include "stowbin/backend/backend_manager.h"

#include "stowbin/backend/lock_file.h"
#include "stowbin/backend/lock_props.h"
#include "stowbin/io/random_access_file.h"
#include "stowbin/util/stowbin_error.h"
#include "stowbin/util/stowbin_logger.h"

namespace stowbin {
namespace {

std::filesystem::path pathFromUtf8(std::string_view text) {
  // The char8_t string marks the bytes as UTF-8; from plain char, Windows would read them in its
  // own code page.
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace

BackendManager BackendManager::select() {
#ifdef _WIN32
  return BackendManager("\\");
#else
  return BackendManager("/");
#endif
}

void BackendManager::requirePlainBoxName(std::string_view name) {
  // The explicit length 4 brings the NUL into the set, since a bare literal would end at it. Both
  // slashes are refused on every platform.
  const bool plain = !name.empty() && name != "." && name != ".." &&
                     name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
  if (!plain) {
    throw StowbinError("The box name \"" + std::string(name) + "\" is not a plain file name.");
  }
}

std::string BackendManager::withoutTrailingSeparator(const std::string& folder) const {
  // "/data/" becomes "/data", but a folder that is nothing except the separator is kept, as
  // removing it would leave an empty path.
  if (!separator_.empty() && folder.size() > separator_.size() && folder.ends_with(separator_)) {
    return folder.substr(0, folder.size() - separator_.size());
  }
  return folder;
}

std::filesystem::path BackendManager::fileOf(const std::string& name, const std::string& homeFolder,
                                             std::string_view extension) const {
  return pathFromUtf8(withoutTrailingSeparator(homeFolder) + separator_ + name +
                      std::string(extension));
}

std::unique_ptr<StorageBackendVm> BackendManager::open(
    const std::string& name, const std::optional<std::string>& homeFolder) const {
  // An empty folder would put the files at the root of the file system.
  if (!homeFolder || homeFolder->empty()) {
    throw StowbinError("You need to initialize Stowbin or provide a path to store the box.");
  }
  requirePlainBoxName(name);
  const std::string home = withoutTrailingSeparator(*homeFolder);
  std::filesystem::create_directories(pathFromUtf8(home));
  auto backend = std::make_unique<StorageBackendVm>(findStowbinFileAndCleanUp(name, home),
                                                    lockFile(name, home));
  backend->open();
  return backend;
}

std::filesystem::path BackendManager::findStowbinFileAndCleanUp(
    const std::string& name, const std::string& homeFolder) const {
  const std::filesystem::path data = dataFile(name, homeFolder);
  const std::filesystem::path compacted = compactionFile(name, homeFolder);
  if (std::filesystem::exists(data)) {
    if (std::filesystem::exists(compacted)) std::filesystem::remove(compacted);
    return data;
  }
  if (std::filesystem::exists(compacted)) {
    StowbinLogger::i("Restoring compacted file.");
    std::filesystem::rename(compacted, data);
    // The rename changes the folder's entries and not the file's contents, so the folder is what
    // gets synced.
    syncDirectory(data.parent_path());
    return data;
  }
  // Opened and closed at once, just so that the file exists.
  RandomAccessFile(data, RandomAccessFile::Mode::create).close();
  return data;
}

void BackendManager::deleteBox(const std::string& name,
                               const std::optional<std::string>& homeFolder) const {
  if (!homeFolder || homeFolder->empty()) {
    throw ArgumentError("Invalid argument (path): Must not be null");
  }
  requirePlainBoxName(name);
  const std::string home = withoutTrailingSeparator(*homeFolder);
  const std::filesystem::path data = dataFile(name, home);
  const std::filesystem::path compacted = compactionFile(name, home);
  const std::filesystem::path lock = lockFile(name, home);
  // Returning here avoids taking a lock for a box that has no files. A lock file left alone still
  // counts, and release() below removes it.
  if (!std::filesystem::exists(data) && !std::filesystem::exists(compacted) &&
      !std::filesystem::exists(lock)) {
    return;
  }
  // A box that another process holds open is refused, like a second open of it.
  LockFile held = LockFile::acquire(lock, LockProps{}.toJson());
  // Both files go while the lock is held, so another process cannot open the box between the two
  // deletions.
  deleteFileIfExists(data);
  deleteFileIfExists(compacted);
  held.release();  // deletes the lock file
}

void BackendManager::deleteFileIfExists(const std::filesystem::path& path) {
  // A missing file makes remove return false and is no error; other failures throw.
  std::filesystem::remove(path);
}

}  // namespace stowbin
