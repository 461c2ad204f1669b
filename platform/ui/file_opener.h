// Opening a local file with the program the system associates with its type. Tests install a
// recording fake.
#pragma once

#include <QString>

namespace tzm {

class FileOpener {
 public:
  virtual ~FileOpener() = default;

  // The installed opener (the platform's unless a test installed one).
  static FileOpener& instance();
  // Not owned; null restores the platform's.
  static void install(FileOpener* opener);

  // Hands `path` to its default program; false when none took it.
  virtual bool open(const QString& path) = 0;
};

}  // namespace tzm
