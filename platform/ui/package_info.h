// The program's name, version and build number, and the name of its folder in the per-user
// configuration area. Windows reads them from the program file's version block; here the build
// stamps them in.
#pragma once

#include <QString>

namespace tzm {

struct PackageInfo {
  QString appName;      // "Tessamir"
  QString packageName;  // "tessamir"
  QString version;      // "0.1.0"
  QString buildNumber;  // "1"
  // The folder of this program inside the per-user configuration area.
  QString supportFolderName;
  // The files shipped with the program ("fonts/NotoColorEmoji.ttf", ...): the "assets" folder
  // beside the library that holds this code.
  QString assetsFolder;

  static PackageInfo fromPlatform();
};

}  // namespace tzm
