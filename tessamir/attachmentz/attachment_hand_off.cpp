/*
 * Passes exported copies on and tells the person where they went. share() gives the paths to the
 * share layer, registers each one for cleanup and then starts a dialog that can open the folder.
 * Both hooks are empty by default, and an empty hook means the real platform call is made.
 */
#include "tessamir/attachmentz/attachment_hand_off.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include "platform/ui/file_opener.h"
#include "platform/ui/share_sheet.h"
#include "tessamir/widgetz/std_widgetz.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

// Returns a reference to one function-local object, so an assignment by a test lasts until it is
// cleared again.
AttachmentHandOff::ShareHook& AttachmentHandOff::shareHook() {
  static ShareHook hook;
  return hook;
}

AttachmentHandOff::OpenFolderHook& AttachmentHandOff::openFolderHook() {
  static OpenFolderHook hook;
  return hook;
}

QString AttachmentHandOff::sharedText(int count) {
  return (count == 1 ? QStringLiteral("Copied 1 file to the clipboard")
                     : QStringLiteral("Copied %1 files to the clipboard").arg(count)) +
         QStringLiteral(": paste into a file manager or another program. The copies stay until "
                        "the clipboard holds something else or Tessamir quits.");
}

// Several files are reported by the folder of the first, so they are expected to lie in one
// folder. An empty list reads "Saved 0 files to " with no folder.
QString AttachmentHandOff::savedText(const QStringList& written) {
  if (written.size() == 1) return QStringLiteral("Saved to ") + QDir::toNativeSeparators(written[0]);
  const QString folder = written.isEmpty() ? QString() : QFileInfo(written[0]).absolutePath();
  return QStringLiteral("Saved %1 files to ").arg(written.size()) +
         QDir::toNativeSeparators(folder);
}

void AttachmentHandOff::share(QPointer<QWidget> context, const QStringList& paths,
                              const QString& title, TempFileCleanup::Deleter deleter) {
  if (const ShareHook& hook = shareHook()) {
    hook(paths, title);
  } else {
    ShareSheet::shareFiles(paths, title);
  }
  // Comes after the share call so that an exception there leaves no path registered.
  for (const QString& path : paths) TempFileCleanup::keepWhileOnClipboard(path, deleter);
  if (!paths.isEmpty()) {
    // Not awaited: share() returns while the dialog is still open.
    _tellShared(context, static_cast<int>(paths.size()), QFileInfo(paths[0]).absolutePath());
  }
}

// The parameters are taken by value because the coroutine outlives the call that started it.
QCoro::Task<> AttachmentHandOff::_tellShared(QPointer<QWidget> context, int count,
                                             QString folder) {
  // The widget may be gone already, and then there is nothing to show the dialog over.
  if (!context) co_return;
  const bool show = co_await StdWidgetz::showNoYesDialog(
      context, sharedText(count), QStringLiteral("Close"), QStringLiteral("Shared"),
      QStringLiteral("Show in folder"));
  if (!show) co_return;
  const OpenFolderHook& hook = openFolderHook();
  const bool opened = hook ? hook(folder) : FileOpener::open(folder);
  if (!opened) Zlog::log()->warning(QStringLiteral("[EXPORT] No file manager took the folder"));
}

}  // namespace tzm
