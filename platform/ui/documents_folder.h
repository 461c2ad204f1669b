// The user's documents folder, under which the default data directory lives.
#pragma once

#include <QString>
#include <optional>

namespace tzm {

class DocumentsFolder {
 public:
  // None when the platform names no documents folder.
  static std::optional<QString> path();
};

}  // namespace tzm
