#pragma once
// Makes the paths of a box's files in the home folder and opens or deletes them.
//   <home>/<name>.stowbin   the data file
//   <home>/<name>.stowbinc  the compacted copy while a compaction runs
//   <home>/<name>.lock      held under an OS lock while the box is open
// Names are UTF-8 and already lower-cased by the caller.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "stowbin/backend/storage_backend_vm.h"

namespace stowbin {

class BackendManager {
 public:
  // The platform's path separator: a backslash on Windows, a slash elsewhere.
  static BackendManager select();
  explicit BackendManager(std::string separator) : separator_(std::move(separator)) {}

  const std::string& separator() const { return separator_; }

  // Finds or restores the data file (creating the home folder when needed) and opens it; the
  // backend's initialize has not run yet. No home folder (or an empty one): StowbinError.
  std::unique_ptr<StorageBackendVm> open(const std::string& name,
                                         const std::optional<std::string>& homeFolder) const;

  // The data file, after cleaning up what an interrupted compaction left:
  // both files present: the compaction did not finish, its file is deleted;
  // only the compaction file: its rename did not happen, it becomes the data file;
  // neither: an empty data file is created.
  std::filesystem::path findStowbinFileAndCleanUp(const std::string& name,
                                                  const std::string& homeFolder) const;

  // Deletes the data, compaction and lock files that exist. No home folder: ArgumentError.
  void deleteBox(const std::string& name, const std::optional<std::string>& homeFolder) const;

  // Refuses a name that is not a plain file name (empty, "." or "..", or holding a slash, a
  // backslash, a colon or a NUL), so that a box's files always stay inside the home folder.
  static void requirePlainBoxName(std::string_view name);

  std::filesystem::path dataFile(const std::string& name, const std::string& homeFolder) const {
    return fileOf(name, homeFolder, ".stowbin");
  }
  std::filesystem::path compactionFile(const std::string& name,
                                       const std::string& homeFolder) const {
    return fileOf(name, homeFolder, ".stowbinc");
  }
  std::filesystem::path lockFile(const std::string& name, const std::string& homeFolder) const {
    return fileOf(name, homeFolder, ".lock");
  }

 private:
  std::string withoutTrailingSeparator(const std::string& folder) const;
  std::filesystem::path fileOf(const std::string& name, const std::string& homeFolder,
                               std::string_view extension) const;
  static void deleteFileIfExists(const std::filesystem::path& path);

  std::string separator_;
};

}  // namespace stowbin
