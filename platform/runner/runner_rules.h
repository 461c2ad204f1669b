// Rules of the program's entry that hold on every platform: strict conversion of the command
// line to UTF-8, the version text of the program file, the title bar's theme and the main
// window's frame at a monitor's DPI. Standard C++ only, so both sides share one tested copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tzm::runner {

// A converted text, or the index of the first code unit (UTF-16) or byte (UTF-8) that is not
// valid. An invalid text never turns into replacement characters or an empty string: the caller
// must stop, since an unreadable "--dataDir=" would otherwise open the default data directory.
struct Utf8Conversion {
  std::string text;  // empty when invalid
  std::optional<std::size_t> invalidAt;
  bool ok() const { return !invalidAt; }
};

// UTF-16 to UTF-8; an unpaired surrogate (a lone high, a lone low, a low before its high) is
// invalid.
Utf8Conversion WideToUtf8(std::u16string_view text);
// UTF-8 as the standard defines it: no overlong forms, no surrogates, nothing past U+10FFFF.
Utf8Conversion checkedUtf8(std::string_view bytes);

// The first argument that is not valid text: its place after the program path (1 is the first
// argument) and the code unit or byte within it.
struct InvalidArgument {
  std::size_t argument = 0;
  std::size_t position = 0;
};

// The process's arguments without the program path, in order, empty ones kept in their place.
struct RunnerArguments {
  std::vector<std::string> list;
  std::optional<InvalidArgument> invalid;  // set: `list` is empty and the start must stop
};

// `arguments` excludes the program path.
RunnerArguments argumentsFromUtf16(std::span<const std::u16string_view> arguments);
RunnerArguments argumentsFromUtf8(std::span<const std::string_view> arguments);

// The line the program writes to standard error before it ends with exit code 1.
std::string describeInvalidArgument(const InvalidArgument& invalid);

// The program file's product version is the version, "+" and the build number.
struct VersionParts {
  std::string version;
  std::string buildNumber;
};
// Splits at the first "+"; without one, all of it is the version and the build number is empty.
VersionParts splitProductVersion(std::string_view productVersion);

// The title bar for the system's "AppsUseLightTheme" value: 0 dark, any other value light, an
// unreadable value leaves the title bar as it is (none).
std::optional<bool> darkTitleBarFor(std::optional<std::uint32_t> appsUseLightTheme);

struct WindowFrame {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowFrame&) const = default;
};
// A frame in logical pixels (96 DPI) in the pixels of a monitor at `dpi`: each value times
// dpi / 96, truncated toward zero.
WindowFrame frameAtDpi(WindowFrame logical, unsigned dpi);

}  // namespace tzm::runner
