/*
 * Gathers the program's identity from the version block and finds the assets folder from where
 * this code was loaded. A missing block is no error: the name falls back to a fixed one, and
 * version and build number stay empty.
 */
#include "platform/ui/package_info.h"

#include <QFileInfo>
#include <QtGlobal>

#include "platform/runner/runner_rules.h"
#include "platform/ui/package_version_block.h"

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tzm {

namespace {

QString thisLibraryPath() {
#if defined(Q_OS_WIN)
  HMODULE module = nullptr;
  // The address of this very function picks the module that contains it, which may be a library
  // rather than the program file. The reference count is left unchanged, so there is no handle to
  // free afterwards.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&thisLibraryPath), &module)) {
    return {};
  }
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  return n == 0 ? QString() : QString::fromWCharArray(path, static_cast<int>(n));
#else
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&thisLibraryPath), &info) == 0 || !info.dli_fname) return {};
  return QString::fromLocal8Bit(info.dli_fname);
#endif
}

QString assetsBesideThisLibrary() {
  const QString library = thisLibraryPath();
  if (library.isEmpty()) return {};
  // A library at /opt/app/lib/libx.so gives /opt/app/lib/assets; whether that folder exists is not
  // checked here.
  return QFileInfo(library).absolutePath() + QStringLiteral("/assets");
}

}  // namespace

PackageInfo PackageInfo::fromPlatform() {
  PackageInfo info;
  info.packageName = QStringLiteral("tessamir");
  const std::optional<PackageVersionBlock> block = readPackageVersionBlock();
  info.appName = block ? block->productName : QStringLiteral("Tessamir");
  if (block) {
    const runner::VersionParts parts = runner::splitProductVersion(block->productVersion.toStdString());
    info.version = QString::fromStdString(parts.version);
    info.buildNumber = QString::fromStdString(parts.buildNumber);
  }
#if defined(Q_OS_WIN)
  // Under the per-user application data: the company's folder, then the product's.
  info.supportFolderName = block && !block->companyName.isEmpty()
                               ? block->companyName + QLatin1Char('/') + info.appName
                               : info.appName;
#else
  info.supportFolderName = QStringLiteral("tessamir");
#endif
  info.assetsFolder = assetsBesideThisLibrary();
  return info;
}

}  // namespace tzm
