/*
 * Rewrites the content of a held lock file and gives the lock up, deleting the file before closing
 * it.
 */
#include "stowbin/backend/lock_file.h"

#include <span>
#include <system_error>

namespace stowbin {

void LockFile::writeContent(std::string_view content) {
  file_.truncate(0);
  file_.writeAt(0,
                std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

void LockFile::release() {
  if (!held()) return;
  std::error_code removeError;
  std::filesystem::remove(file_.path(), removeError);
  // Copied before close() because the error below still names the path.
  const std::filesystem::path path = file_.path();
  file_.close();
  if (removeError) throw std::filesystem::filesystem_error("Cannot delete file", path, removeError);
}

}  // namespace stowbin
