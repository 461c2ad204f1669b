// Deleting the decrypted temporary copies that exports hand to other programs, once those have
// had time to take them, or once the clipboard no longer offers them. The deletions are kept apart
// from any view, and those still pending when the program quits run then.
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace tzm {

class TempFileCleanup {
 public:
  static constexpr std::chrono::seconds kDelay{60};
  using Deleter = std::function<void(const QString& path)>;

  // Runs `deleter` for `path` after kDelay on UiTimers.
  static void schedule(const QString& path, Deleter deleter);
  // Runs `deleter` for `path` once the clipboard stops offering it (`ShareSheet::holds`), checked
  // at each clipboard change: a paste minutes later still finds the file.
  static void keepWhileOnClipboard(const QString& path, Deleter deleter);
  // Runs every pending deletion now (at quit; tests).
  static void runAllNow();
  static int pendingCount();

  // Deletes the file when it exists; the reason when that failed.
  static std::optional<QString> remove(const QString& path);
};

}  // namespace tzm
