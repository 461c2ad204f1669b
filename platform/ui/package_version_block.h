// The program file's version block as the app reads it: Windows from the running program's
// resources (package_version_block_win.cpp), elsewhere the same values stamped in by the build
// (cmake/TzmVersion.cmake, package_version_block_linux.cpp).
#pragma once

#include <QString>
#include <optional>

namespace tzm {

struct PackageVersionBlock {
  QString productName;     // "Tessamir Dev"
  QString productVersion;  // "2026.04.01+260401002"
  QString companyName;     // may be empty
};

// None when the program file carries no readable block.
std::optional<PackageVersionBlock> readPackageVersionBlock();

}  // namespace tzm
