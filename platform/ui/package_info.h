// The program's name, version and build number, and the name of its folder in the per-user
// configuration area. Windows reads them from the program file's version block; elsewhere the
// build stamps the same values in (cmake/TzmVersion.cmake).
#pragma once

#include <QString>

namespace tzm {

struct PackageInfo {
  QString appName;      // the product name, "Tessamir Dev"
  QString packageName;  // "tessamir"
  QString version;      // "2026.04.01"
  QString buildNumber;  // "260401002"
  // The folder of this program inside the per-user configuration area.
  QString supportFolderName;
  // The files shipped with the program ("fonts/NotoColorEmoji.ttf", ...): the "assets" folder
  // beside the library that holds this code.
  QString assetsFolder;

  static PackageInfo fromPlatform();
};

}  // namespace tzm
