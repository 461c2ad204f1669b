/*
 * Asks Qt for the user's documents folder and turns an empty answer into none.
 */
#include "platform/ui/documents_folder.h"

#include <QStandardPaths>

namespace tzm {

std::optional<QString> DocumentsFolder::path() {
  const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace tzm
