#pragma once
// The engine's own console logger: one line per notice, no prefix, on standard error
// (standard output belongs to the worker's port).

#include <functional>
#include <string_view>

namespace stowbin {

enum class LoggerLevel { debug, info, warning, error };

class StowbinLogger {
 public:
  using Sink = std::function<void(std::string_view line)>;

  static constexpr LoggerLevel level = LoggerLevel::info;

  static void i(std::string_view message);

  // Replaces where lines go (tests capture them); an empty sink restores the console.
  static void setSink(Sink sink);
};

}  // namespace stowbin
