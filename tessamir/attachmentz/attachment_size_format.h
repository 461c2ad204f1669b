// Byte sizes as the attachment screens show them: "512 B", "1.5 KB", "12.0 MB".
#pragma once

#include <QString>

namespace tzm {

// "0 B" for 0 or less; below 1,024 the count and " B"; below 1,048,576 the KiB with one decimal
// and " KB"; else the MiB with one decimal and " MB".
QString _formatBytes(qint64 bytes);

}  // namespace tzm
