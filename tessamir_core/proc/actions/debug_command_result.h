// What a developer command answers: whether it worked, and its text for the admin page.
#pragma once

#include <QString>

namespace tzm {

struct DebugCommandResult {
  bool success = false;
  QString result;
};

}  // namespace tzm
