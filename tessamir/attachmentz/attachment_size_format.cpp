#include "tessamir/attachmentz/attachment_size_format.h"

namespace tzm {

QString _formatBytes(qint64 bytes) {
  // A size read from a peer's metadata may be negative.
  if (bytes <= 0) return QStringLiteral("0 B");
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes < 1048576) {
    return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
  }
  return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

}  // namespace tzm
