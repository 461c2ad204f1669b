/*
 * Carries the decrypted temporary copy of one attachment from the worker to its end. exportToTemp
 * yields the path, and chooseAndAct takes it over: it awaits the chooser, then shares, saves or
 * deletes. Exceptions derived from std::exception are caught near where they arise and become log
 * lines, alerts or a cancel, so that the control flow still reaches the removal. Each removal goes
 * through _deleteTempFile, directly or as a callback handed to a helper.
 */
#include "tessamir/attachmentz/attachment_single_export.h"

#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include "platform/ui/file_dialogs.h"
#include "platform/ui/file_opener.h"
#include "tessamir/attachmentz/attachment_hand_off.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/proc/worker_bridge.h"
#include "tessamir/ui_utilz/attachment_file_name.h"
#include "tessamir/ui_utilz/temp_file_cleanup.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

using Twin = AttachmentSingleExport::Twin;

// Temporary paths carry the peer's file name.
QString pathForLog(const QString& path) {
  return peerTextForLog(path, 1024);
}

// Turns a dialog that reports through a callback into something a coroutine can await. The
// callback owns its own copy of the OneShot, so it may be called long after `open` has returned.
QCoro::Task<std::optional<QString>> awaitDialog(std::function<void(FileDialogs::Done)> open) {
  OneShot<std::optional<QString>> answer;
  open([answer](std::optional<QString> path) { answer.set(std::move(path)); });
  co_return co_await answer;
}

}  // namespace

QString AttachmentSingleExport::prefix(Twin twin) {
  return twin == Twin::tile ? QStringLiteral("[THUMB-W] ") : QStringLiteral("[FILE-ROW] ");
}

// One hook for the whole process, built on first use. It is returned by reference so that
// assigning to it installs a replacement; while it is empty, openWithDefaultProgram falls through
// to FileOpener.
AttachmentSingleExport::OpenHook& AttachmentSingleExport::openHook() {
  static OpenHook hook;
  return hook;
}

bool AttachmentSingleExport::openWithDefaultProgram(const QString& path) {
  if (const OpenHook& hook = openHook()) return hook(path);
  return FileOpener::open(path);
}

// Pointers are taken by value so that the coroutine frame keeps the channel and the record alive
// across the await. `meta` must not be null, while a null channel is handled.
QCoro::Task<std::optional<QString>> AttachmentSingleExport::exportToTemp(
    Twin twin, std::shared_ptr<ChannelStateUI> channel, std::shared_ptr<AttachmentMeta> meta) {
  std::optional<QString> path;
  try {
    std::shared_ptr<WorkerBridge> proc = AppState::exists() ? AppState::instance().proc : nullptr;
    // Thrown inside the try so that a missing worker or channel ends like a failed export: one log
    // line and no path.
    if (!proc || !channel) throw std::runtime_error("no worker or chat space");
    path = co_await proc->exportAttachmentToTemp(channel->dbid, meta->fileCuid, meta->originalName,
                                                 ImageExportChoice{});
  } catch (const std::exception& e) {
    Zlog::log()->error(prefix(twin) + QStringLiteral("Export failed: ") + errorText(e));
    path.reset();
  }
  // An empty path becomes none, which leaves callers a single case to test.
  if (path && path->isEmpty()) path.reset();
  co_return path;
}

QCoro::Task<> AttachmentSingleExport::chooseAndAct(
    Twin twin, QPointer<QWidget> view, std::shared_ptr<AttachmentMeta> meta, QString path,
    rowoptions::ShowAttachmentExport exportCallback) {
  // The QPointer turns null when the widget is destroyed, so this also catches a view that went
  // away while the export ran.
  if (!view) {
    _deleteTempFile(twin, path);
    co_return;
  }
  // The dialogs need a window that outlives the view.
  QPointer<QWidget> window = view ? view->window() : nullptr;
  // Cancel is the starting answer, so a missing callback or a chooser that throws leads to the
  // deletion below. Only the row logs a missing callback.
  AttachmentExportResult answer{AttachmentExportAction::cancel};
  if (!exportCallback) {
    if (twin == Twin::row) {
      Zlog::log()->warning(
          QStringLiteral("[FILE-ROW] No onShowExport callback — cannot show export overlay"));
    }
  } else {
    try {
      answer = co_await exportCallback(meta);
    } catch (const std::exception& e) {
      Zlog::log()->error(prefix(twin) + QStringLiteral("Export failed: ") + errorText(e));
      answer = AttachmentExportResult{AttachmentExportAction::cancel};
    }
  }
  // The view may have been destroyed while the chooser was open; even a share or save answer then
  // becomes a cancel.
  if (!view) answer = AttachmentExportResult{AttachmentExportAction::cancel};
  switch (answer.action) {
    case AttachmentExportAction::share:
      // Sharing takes over the path together with the duty to delete it, so nothing is removed
      // here.
      _shareFile(twin, view, meta, path);
      break;
    case AttachmentExportAction::saveTo:
      co_await _saveFileTo(twin, window, meta, path);
      break;
    case AttachmentExportAction::cancel:
      _deleteTempFile(twin, path);
      break;
  }
}

// On success the deletion is left to the callback given to the hand-off, since the receiver may
// still need the file. Only a throw deletes the copy here.
void AttachmentSingleExport::_shareFile(Twin twin, QPointer<QWidget> view,
                                        std::shared_ptr<AttachmentMeta> meta, QString path) {
  try {
    AttachmentHandOff::share(view, {path}, meta->originalName,
                             [twin](const QString& p) { _deleteTempFile(twin, p); });
  } catch (const std::exception& e) {
    Zlog::log()->error(prefix(twin) + QStringLiteral("Share failed: ") + errorText(e));
    GlobalUIAlert::showError(QStringLiteral("Share failed"));
    _deleteTempFile(twin, path);
  }
}

// Asks for a folder first; if that dialog gives nothing, a file dialog follows, and dismissing
// both writes nothing. Results are collected in `failure` and `refused` and reported after the
// try, so every outcome reaches the one deletion at the end.
QCoro::Task<> AttachmentSingleExport::_saveFileTo(Twin twin, QPointer<QWidget> window,
                                                  std::shared_ptr<AttachmentMeta> meta,
                                                  QString path) {
  const QString name = meta->originalName;
  QString failure;
  QString refused;  // a place that cannot take the file: nothing is written, the person learns why
  try {
    const std::optional<QString> folder = co_await awaitDialog([&](FileDialogs::Done done) {
      FileDialogs::chooseFolder(window, QStringLiteral("Save"), std::move(done));
    });
    if (folder && !folder->isEmpty()) {
      if (const std::optional<QString> problem = AttachmentFileName::folderProblem(*folder)) {
        refused = *problem;
      } else {
        // A plain name, numbered when taken, and never outside the folder.
        const QString dest = AttachmentFileName::copyInto(path, *folder, name);
        GlobalUIAlert::showInfo(AttachmentHandOff::savedText({dest}));
      }
    } else {
      const std::optional<QString> dest = co_await awaitDialog([&](FileDialogs::Done done) {
        FileDialogs::saveFile(window, QStringLiteral("Save ") + name,
                              AttachmentFileName::plainName(name), std::move(done));
      });
      if (dest && !dest->isEmpty()) {
        if (const std::optional<QString> problem = AttachmentFileName::fileProblem(*dest)) {
          refused = *problem;
        } else {
          // The dialog has asked before a file there is replaced.
          if (QFileInfo::exists(*dest) && !QFile::remove(*dest)) {
            throw std::runtime_error("Cannot replace the chosen file");
          }
          AttachmentFileName::copyNew(path, *dest);
          GlobalUIAlert::showInfo(AttachmentHandOff::savedText({*dest}));
        }
      }
    }
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  // Null, not empty, means that nothing failed. The log gets the detail, the person only the short
  // text; a refusal is shown in its own words.
  if (!failure.isNull()) {
    Zlog::log()->error(prefix(twin) + QStringLiteral("Save failed: ") + failure);
    GlobalUIAlert::showError(QStringLiteral("Save failed"));
  } else if (!refused.isNull()) {
    GlobalUIAlert::showError(refused);
  }
  _deleteTempFile(twin, path);
}

void AttachmentSingleExport::_scheduleTempCleanup(Twin twin, const QString& path) {
  TempFileCleanup::schedule(path, [twin](const QString& p) { _deleteTempFile(twin, p); });
}

// Existence is read before the removal because afterwards it could not be known. The tile stays
// silent; the row logs a failure as an error, and a success only if there was a file to delete.
void AttachmentSingleExport::_deleteTempFile(Twin twin, const QString& path) {
  const bool existed = !path.isEmpty() && QFileInfo::exists(path);
  const std::optional<QString> failure = TempFileCleanup::remove(path);
  if (twin != Twin::row) return;
  if (failure) {
    Zlog::log()->error(QStringLiteral("[FILE-ROW] Failed to delete temp file: ") + *failure);
  } else if (existed) {
    Zlog::log()->trace(QStringLiteral("[FILE-ROW] Deleted temp file: ") + pathForLog(path));
  }
}

}  // namespace tzm
