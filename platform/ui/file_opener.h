// Opening a local file with the program the system associates with its type.
#pragma once

#include <QString>

namespace tzm {

class FileOpener {
 public:
  // Hands `path` to its default program; false when none took it.
  static bool open(const QString& path);
};

}  // namespace tzm
