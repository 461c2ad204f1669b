// The Windows side. Written against the Win32 API; built only by a Windows toolchain.
#include <windows.h>

#include <cwchar>
#include <iterator>
#include <vector>

#include "platform/ui/package_version_block.h"

namespace tzm {

namespace {

struct LanguageCodePage {
  WORD language;
  WORD codePage;
};

// Looks up one named string of the version block and gives an empty one when it is not there. The
// result is a copy, so it may outlive the block.
QString stringValue(const std::vector<BYTE>& block, const LanguageCodePage& translation,
                    const wchar_t* name) {
  wchar_t path[128];
  // Language 0x409 with code page 0x4b0 gives the key 040904b0; without the zero padding the
  // eight-digit key would not match.
  std::swprintf(path, std::size(path), L"\\StringFileInfo\\%04x%04x\\%ls",
                unsigned{translation.language}, unsigned{translation.codePage}, name);
  void* value = nullptr;
  UINT length = 0;  // in characters, with the terminator
  if (!VerQueryValueW(block.data(), path, &value, &length) || !value || length == 0) return {};
  // Drops the terminator: a length of 4 yields 3 characters.
  return QString::fromWCharArray(static_cast<const wchar_t*>(value), static_cast<int>(length - 1));
}

}  // namespace

std::optional<PackageVersionBlock> readPackageVersionBlock() {
  wchar_t program[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
  // A result equal to the buffer size means the path was cut off, so it cannot be used to find the
  // file.
  if (n == 0 || n == MAX_PATH) return std::nullopt;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program, &ignored);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(program, 0, size, block.data())) return std::nullopt;
  // The query makes this point into block, so block has to stay alive and unchanged while it is
  // read.
  void* translations = nullptr;
  UINT bytes = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translations, &bytes) ||
      bytes < sizeof(LanguageCodePage)) {
    return std::nullopt;
  }
  // The first translation is the one the resources were written in.
  const LanguageCodePage first = *static_cast<const LanguageCodePage*>(translations);
  PackageVersionBlock result;
  result.productName = stringValue(block, first, L"ProductName");
  result.productVersion = stringValue(block, first, L"ProductVersion");
  result.companyName = stringValue(block, first, L"CompanyName");
  // A missing company name is accepted, but without a product name or version the whole block
  // counts as unreadable.
  if (result.productName.isEmpty() || result.productVersion.isEmpty()) return std::nullopt;
  return result;
}

}  // namespace tzm
