#include "platform/ui/package_info.h"

#include <gtest/gtest.h>

namespace tzm {
namespace {

// The build's one version source reaches the app as Windows would read it from the program
// file: the product version split at "+".
TEST(PackageInfo, CarriesTheStampedProductVersionSplitAtPlus) {
  const PackageInfo info = PackageInfo::fromPlatform();
  EXPECT_EQ(info.appName, QStringLiteral("Tessamir Dev"));
  EXPECT_EQ(info.version, QStringLiteral("2026.04.01"));
  EXPECT_EQ(info.buildNumber, QStringLiteral("260401002"));
  EXPECT_EQ(info.supportFolderName, QStringLiteral("tessamir"));
}

}  // namespace
}  // namespace tzm
