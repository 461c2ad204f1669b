#include "platform/ui/file_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace tzm {

namespace {

class PlatformFileOpener final : public FileOpener {
 public:
  bool open(const QString& path) override {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  }
};

FileOpener* installed = nullptr;

}  // namespace

FileOpener& FileOpener::instance() {
  static PlatformFileOpener platform;
  return installed ? *installed : platform;
}

void FileOpener::install(FileOpener* opener) {
  installed = opener;
}

}  // namespace tzm
