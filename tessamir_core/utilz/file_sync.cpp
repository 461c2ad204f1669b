/*
 * Syncs through the file's descriptor, so bytes in QFile's own buffer need flush() first.
 */
#include "tessamir_core/utilz/file_sync.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tzm {

bool syncToDevice(QFile& file) {
#ifdef Q_OS_WIN
  return _commit(file.handle()) == 0;
#else
  return ::fsync(file.handle()) == 0;
#endif
}

}  // namespace tzm
