// Forcing a file's written bytes onto the storage device, before it takes its real name or is
// reported as written.
#pragma once

#include <QFile>

namespace tzm {

// False when the platform could not sync the open file (the caller says what failed).
[[nodiscard]] bool syncToDevice(QFile& file);

}  // namespace tzm
