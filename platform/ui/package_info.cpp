#include "platform/ui/package_info.h"

#include <QFileInfo>
#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifndef TZM_VERSION
#error "the build defines TZM_VERSION"
#endif
#ifndef TZM_BUILD_NUMBER
#error "the build defines TZM_BUILD_NUMBER"
#endif

namespace tzm {

namespace {

QString thisLibraryPath() {
#if defined(Q_OS_WIN)
  HMODULE module = nullptr;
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
  return QFileInfo(library).absolutePath() + QStringLiteral("/assets");
}

}  // namespace

PackageInfo PackageInfo::fromPlatform() {
  PackageInfo info;
  info.appName = QStringLiteral("Tessamir");
  info.packageName = QStringLiteral("tessamir");
  info.version = QStringLiteral(TZM_VERSION);
  info.buildNumber = QStringLiteral(TZM_BUILD_NUMBER);
  info.supportFolderName = QStringLiteral("tessamir");
  info.assetsFolder = assetsBesideThisLibrary();
  return info;
}

}  // namespace tzm
