/*
 * Wraps a local path in a file URL for the desktop services to open.
 */
#include "platform/ui/file_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace tzm {

bool FileOpener::open(const QString& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace tzm
