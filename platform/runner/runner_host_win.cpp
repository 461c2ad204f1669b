// The Windows side. Written against the Win32 API; built only by a Windows toolchain.
#include <windows.h>
// After windows.h:
#include <dwmapi.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QObject>
#include <cstdio>
#include <cwchar>
#include <iostream>
#include <vector>

#include "platform/runner/runner_host.h"

namespace tzm::runner {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDKs do not name it.
constexpr DWORD kUseImmersiveDarkMode = 20;

void reopenOnConsole(FILE* stream) {
  FILE* reopened = nullptr;
  // A stream that cannot be reopened writes where standard output does.
  if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0) _dup2(_fileno(stdout), _fileno(stream));
}

void openDebugConsole() {
  if (!AllocConsole()) return;
  reopenOnConsole(stdout);
  reopenOnConsole(stderr);
  std::ios::sync_with_stdio();
}

std::optional<std::uint32_t> appsUseLightTheme() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

void applySystemTheme(HWND window) {
  const std::optional<bool> dark = darkTitleBarFor(appsUseLightTheme());
  if (!dark) return;
  const BOOL useDark = *dark ? TRUE : FALSE;
  DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &useDark, sizeof(useDark));
}

// Owned by the application object, so it goes with it.
class TitleBarThemeFollower final : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit TitleBarThemeFollower(HWND window) : QObject(QCoreApplication::instance()), _window(window) {}

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "windows_generic_MSG") return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->hwnd == _window && msg->message == WM_DWMCOLORIZATIONCOLORCHANGED) applySystemTheme(_window);
    return false;  // Qt still handles it
  }

 private:
  HWND _window;
};

}  // namespace

void tuneAllocator() {}

void attachConsole() {
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    // A GUI program's streams start unconnected; ones the parent redirected stay where they are.
    if (_fileno(stdout) < 0) reopenOnConsole(stdout);
    if (_fileno(stderr) < 0) reopenOnConsole(stderr);
    std::ios::sync_with_stdio();
    return;
  }
  if (IsDebuggerPresent()) openDebugConsole();
}

RunnerArguments commandLineToUtf8Args(int, char**) {
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!split) return {};
  std::vector<std::u16string> owned;
  for (int i = 1; i < count; ++i) {
    const wchar_t* argument = split[i];
    owned.emplace_back(argument, argument + std::wcslen(argument));
  }
  LocalFree(split);
  const std::vector<std::u16string_view> views(owned.begin(), owned.end());
  return argumentsFromUtf16(views);
}

ComApartment::ComApartment()
    : _initialized(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

ComApartment::~ComApartment() {
  if (_initialized) CoUninitialize();
}

void followSystemTitleBarTheme(quintptr nativeWindow) {
  HWND window = reinterpret_cast<HWND>(nativeWindow);
  applySystemTheme(window);
  QCoreApplication::instance()->installNativeEventFilter(new TitleBarThemeFollower(window));
}

}  // namespace tzm::runner
