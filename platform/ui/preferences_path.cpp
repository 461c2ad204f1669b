/*
 * Joins three path parts; an unknown configuration area gives an empty path instead of one at the
 * root.
 */
#include "platform/ui/preferences_path.h"

#include <QStandardPaths>

namespace tzm {

QString PreferencesPath::file(const PackageInfo& package) {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (base.isEmpty()) return {};
  return base + QLatin1Char('/') + package.supportFolderName + QStringLiteral("/preferences.ini");
}

}  // namespace tzm
