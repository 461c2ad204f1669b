// The column's attachment overlays: the picker and its send, the transfer progress sheet, the
// single export card with its one answer, and the bulk export into temporary files that are
// shared or saved and then deleted.
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "platform/ui/file_dialogs.h"
#include "tessamir/attachmentz/attachment_bulk_export_sheet_w.h"
#include "tessamir/attachmentz/attachment_hand_off.h"
#include "tessamir/attachmentz/attachment_picker_sheet_w.h"
#include "tessamir/attachmentz/attachment_progress_sheet_w.h"
#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/chat_widget_controller.h"
#include "tessamir/proc/worker_bridge.h"
#include "tessamir/ui_utilz/attachment_file_name.h"
#include "tessamir/ui_utilz/temp_file_cleanup.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir/widget_chatz/chat_column_overlay_attachment_export.h"
#include "tessamir/widget_chatz/chat_column_overlay_layer.h"
#include "tessamir/widget_chatz/chat_widget.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// Clears whatever temporary files a bulk export still holds when the column is gone, the chosen
// folder is refused or something throws. It needs no live column, because _deleteTempFile is
// static.
void deleteAll(const QList<ChatWidgetState::TempExport>& files) {
  for (const auto& file : files) ChatWidgetState::_deleteTempFile(file.second);
}

// The dialogs' answer, awaited without a nested loop.
QCoro::Task<std::optional<QString>> awaitDialog(
    std::function<void(FileDialogs::Done)> open) {
  // The callback holds a copy that shares its answer with this one, so setting it there resumes
  // the wait below. An empty optional means that no path was chosen, and callers must handle it.
  OneShot<std::optional<QString>> answer;
  open([answer](std::optional<QString> path) { answer.set(std::move(path)); });
  co_return co_await answer;
}

}  // namespace

// Static, so that it can run after the column is gone and be passed as a plain callback to the
// share hand-off.
void ChatWidgetState::_deleteTempFile(const QString& path) {
  // Every failure is ignored: what is left goes with the temporary folder at the next start.
  TempFileCleanup::remove(path);
}

// Ends a waiting export card with the cancel answer. The pending answer is taken out of the field
// before it is set, so code that runs because of the answer finds the field empty and cannot
// complete it twice. With nothing pending this only lets go of the attachment, so it may be called
// at any time.
void ChatWidgetState::_completeExportWithCancel() {
  _attachments.exportAttachment.reset();
  if (auto pending = std::exchange(_attachments.exportPending, std::nullopt)) {
    pending->set(AttachmentExportResult{AttachmentExportAction::cancel});
  }
}

// ---- picker

void ChatWidgetState::_handleSendAttachments(QStringList paths, QStringList names,
                                             std::optional<QString> text,
                                             AttachmentExportOptions options,
                                             std::optional<QString> packageId) {
  // The picker closes first, even when there is no chat space and nothing is sent.
  _overlays->_hideOverlay();
  if (!_widget.channelStateUI) return;
  QCoro::Task<AppActionsUI::SendAttachmentsOutcome> send = AppActionsUI::sendAttachmentsOut(
      _widget.channelStateUI, std::move(paths), std::move(names), std::move(text), options,
      std::move(packageId));
  // The newest message is shown before the worker answers.
  controller()->scrollToBottom();
  // The send is awaited in a lambda without captures. The task comes in as a parameter and so
  // lives in the coroutine's frame, whereas captures would die with the temporary lambda at the
  // end of this statement. Nothing in it touches the column, so the outcome is still reported if
  // the column is destroyed meanwhile.
  [](QCoro::Task<AppActionsUI::SendAttachmentsOutcome> sent) -> QCoro::Task<> {
    // Starts as a failure without key or error. A throw fills only the third slot and leaves the
    // first false, so a thrown error and a reported one take the same path below.
    AppActionsUI::SendAttachmentsOutcome outcome{false, std::nullopt, std::nullopt};
    try {
      outcome = co_await std::move(sent);
    } catch (const std::exception& e) {
      std::get<2>(outcome) = errorText(e);
    }
    const auto& [ok, key, error] = outcome;
    if (ok) {
      Zlog::log()->info(QStringLiteral("[CHAT-W] Attachments sent successfully, key: ") +
                        (key ? QString::number(*key) : QStringLiteral("null")));
      co_return;
    }
    Zlog::log()->error(QStringLiteral("[CHAT-W] Failed to send attachments: ") +
                       error.value_or(QStringLiteral("null")));
    GlobalUIAlert::showError(error && !error->isEmpty()
                                 ? *error
                                 : QStringLiteral("Failed to send attachments"));
  }(std::move(send));
}

// ---- progress

void ChatWidgetState::_showAttachmentProgressOverlay(std::shared_ptr<MsgDataAttachments> attachments,
                                                     std::optional<QString> transferKey,
                                                     std::shared_ptr<MsgDataUI> message) {
  // All three are stored before the overlay is shown, because _buildAttachmentOverlay reads them
  // from here and builds no sheet without attachments.
  _attachments.progressAttachments = std::move(attachments);
  _attachments.progressTransferKey = std::move(transferKey);
  _attachments.progressMessage = std::move(message);
  _overlays->_showOverlay(ChatOverlayType::attachmentProgress);
}

// ---- single export

OneShot<AttachmentExportResult> ChatWidgetState::_showAttachmentExportOverlay(
    std::shared_ptr<AttachmentMeta> attachment) {
  // A card still open from before answers cancel: each answer completes once.
  _completeExportWithCancel();
  // The copy kept in the column and the one returned share a single answer: setting the kept one
  // releases whoever awaits the returned one.
  OneShot<AttachmentExportResult> pending;
  _attachments.exportAttachment = std::move(attachment);
  _attachments.exportPending = pending;
  _overlays->_showOverlay(ChatOverlayType::attachmentExport);
  return pending;
}

// ---- bulk export

QCoro::Task<> ChatWidgetState::_openBulkExportSheetForMsg(std::shared_ptr<MsgDataUI> message,
                                                          std::shared_ptr<ChannelStateUI> channel) {
  // A coroutine does not keep its object alive, so the column may be destroyed during the load.
  // The guard is taken before the wait and tested before members are used again.
  QPointer<ChatWidgetState> self(this);
  if (!channel) channel = _widget.channelStateUI;
  if (!message || !channel) co_return;
  std::shared_ptr<MsgDataAttachments> attachments = message->attachments;
  // Only a message without attachments asks the worker. Without a worker, or after a failed load,
  // the pointer stays null and counts as an empty list below.
  if (!attachments) {
    try {
      std::shared_ptr<WorkerBridge> proc = AppState::instance().proc;
      if (proc) attachments = co_await proc->loadAttachments(channel->dbid, message->timestampMs());
    } catch (const std::exception& e) {
      Zlog::log()->error(QStringLiteral("[CHAT] loadAttachments failed: ") + errorText(e));
    }
    // Kept on the message before the column is tested, so a finished load is not lost with the
    // column and the next opening can skip the worker.
    if (attachments) message->attachments = attachments;
  }
  if (!self) co_return;
  const QList<std::shared_ptr<AttachmentMeta>> items =
      attachments ? attachments->items : QList<std::shared_ptr<AttachmentMeta>>();
  if (items.isEmpty()) {
    GlobalUIAlert::showInfo(QStringLiteral("No attachments"));
    co_return;
  }
  // Channel and items must both be set before the sheet is shown, or the builder returns nothing.
  // The busy flag is reset so that a new sheet does not start locked.
  _attachments.bulkChannel = channel;
  _attachments.bulkItems = items;
  _attachments.bulkBusy = false;
  _overlays->_showOverlay(ChatOverlayType::attachmentBulkExport);
}

// Works only on its own parameters, which live in the coroutine's frame, so it can finish without
// the column. The result may be shorter than the input: of three attachments, one incomplete and
// one refused, it returns one pair and leaves one text in `failures`.
QCoro::Task<QList<ChatWidgetState::TempExport>> ChatWidgetState::_exportToTempFiles(
    std::shared_ptr<ChannelStateUI> channel, QList<std::shared_ptr<AttachmentMeta>> attachments,
    ImageExportChoice options, std::shared_ptr<QStringList> failures) {
  QList<TempExport> exported;
  for (const std::shared_ptr<AttachmentMeta>& attachment : attachments) {
    if (attachmentStatusFromIndex(attachment->status) != AttachmentStatus::complete) continue;
    std::optional<QString> path;
    try {
      // The worker is fetched anew in each round, as it may go away between two files, and the
      // local pointer holds it during the wait. If there is none the loop stops, but files already
      // written are still returned, since the caller has to delete them.
      std::shared_ptr<WorkerBridge> proc = AppState::instance().proc;
      if (!proc) break;
      path = co_await proc->exportAttachmentToTemp(channel->dbid, attachment->fileCuid,
                                                   attachment->originalName, options);
    } catch (const AttachmentExportRefused& e) {
      // Only refusals carry a text for the person. Other errors go to the log alone, so the result
      // can be empty while `failures` is empty too.
      failures->append(QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
      Zlog::log()->warning(QStringLiteral("[CHAT] export to a temporary file failed: ") +
                           errorText(e));
    }
    if (path && !path->isEmpty()) exported.append({attachment, *path});
  }
  co_return exported;
}

// Keeps the flag for a later build of the sheet and also passes it to the sheet now on screen.
// With another overlay open, or none, the casts give null and only the flag changes.
void ChatWidgetState::_setBulkBusy(bool busy) {
  _attachments.bulkBusy = busy;
  auto* sheet = qobject_cast<StyledSheetContainer*>(_overlays->content());
  if (auto* bulk = sheet ? qobject_cast<AttachmentBulkExportSheetW*>(sheet->child()) : nullptr) {
    bulk->setBusy(busy);
  }
}

// Once the channel is cleared, a late action from the old sheet stops at the check in
// _onBulkExportAction.
void ChatWidgetState::_dropBulkExport() {
  _attachments.bulkChannel.reset();
  _attachments.bulkItems.reset();
  _attachments.bulkBusy = false;
  _overlays->_hideOverlay();
}

QCoro::Task<> ChatWidgetState::_onBulkExportAction(AttachmentBulkExportAction action,
                                                   QList<std::shared_ptr<AttachmentMeta>> chosen,
                                                   std::optional<AttachmentExportOptions> options) {
  // Tested before the busy flag, so the sheet can be closed while an export is running.
  if (action == AttachmentBulkExportAction::cancel) {
    _dropBulkExport();
    co_return;
  }
  // The busy flag stops a second press from starting another export of the same files.
  if (chosen.isEmpty() || _attachments.bulkBusy || !_attachments.bulkChannel) co_return;
  QPointer<ChatWidgetState> self(this);
  QPointer<QWidget> window = this->window();
  _setBulkBusy(true);
  ImageExportChoice choice;
  if (options) choice = ImageExportChoice{options->resizeOption, options->stripMetadata};
  auto failures = std::make_shared<QStringList>();
  // The channel is passed by value, so the export keeps it even if the sheet's state is dropped
  // during the wait.
  const QList<TempExport> files =
      co_await _exportToTempFiles(_attachments.bulkChannel, chosen, choice, failures);
  if (!self) {
    // Nobody will share or save them: decrypted copies do not wait for the next start.
    deleteAll(files);
    co_return;
  }
  // The sheet stays open and is unlocked, so the person can try again.
  if (files.isEmpty()) {
    _setBulkBusy(false);
    GlobalUIAlert::showError(failures->isEmpty()
                                 ? QStringLiteral("Failed to export")
                                 : QStringLiteral("Failed to export. ") + failures->join(u' '));
    co_return;
  }
  // The others go on; the person learns which did not.
  if (!failures->isEmpty()) GlobalUIAlert::showError(failures->join(u' '));
  // From here on nothing needs the column until the end; the files are deleted in any case.
  QString failure;
  // Holds the files this coroutine still has to delete. A file leaves the list only once it is
  // dealt with: if copying the second of three throws, the first is already gone and the handler
  // at the end deletes the other two.
  QList<TempExport> left = files;
  try {
    if (action == AttachmentBulkExportAction::share) {
      QStringList paths;
      for (const TempExport& file : files) paths.append(file.second);
      // The hand-off receives the delete callback and with it the files. The list is cleared only
      // after the call returns, so a throw still leaves them all to be deleted here.
      AttachmentHandOff::share(this, paths, QStringLiteral("Attachments"),
                               &ChatWidgetState::_deleteTempFile);
      left.clear();
    } else {
      const std::optional<QString> folder = co_await awaitDialog([&](FileDialogs::Done done) {
        FileDialogs::chooseFolder(window, QStringLiteral("Save"), std::move(done));
      });
      const std::optional<QString> problem =
          folder ? AttachmentFileName::folderProblem(*folder) : std::nullopt;
      if (problem) {
        // Nothing is written anywhere else: the person learns why and may export again.
        GlobalUIAlert::showError(*problem);
        deleteAll(left);
        left.clear();
      } else if (folder) {
        QStringList written;
        while (!left.isEmpty()) {
          // A reference into the list, so it must not be used after removeFirst.
          const TempExport& file = left.first();
          written.append(
              AttachmentFileName::copyInto(file.second, *folder, file.first->originalName));
          _deleteTempFile(file.second);
          left.removeFirst();
        }
        GlobalUIAlert::showInfo(AttachmentHandOff::savedText(written));
      } else {
        // No folder was chosen, so each file gets its own save dialog.
        while (!left.isEmpty()) {
          const TempExport file = left.first();
          const QString name = file.first->originalName;
          const std::optional<QString> dest = co_await awaitDialog([&](FileDialogs::Done done) {
            FileDialogs::saveFile(window, QStringLiteral("Save ") + name,
                                  AttachmentFileName::plainName(name), std::move(done));
          });
          // A dismissed dialog or a refused place skips this file without asking again; its
          // temporary copy is deleted all the same.
          if (dest) {
            if (const std::optional<QString> refused = AttachmentFileName::fileProblem(*dest)) {
              GlobalUIAlert::showError(*refused);
            } else {
              // The dialog has asked before a file there is replaced.
              if (QFileInfo::exists(*dest)) QFile::remove(*dest);
              AttachmentFileName::copyNew(file.second, *dest);
            }
          }
          _deleteTempFile(file.second);
          left.removeFirst();
        }
      }
    }
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  // The string is null by default, which here means that nothing was thrown.
  if (!failure.isNull()) {
    Zlog::log()->error(QStringLiteral("[CHAT] Bulk export failed: ") + failure);
    GlobalUIAlert::showError(QStringLiteral("Export failed"));
    deleteAll(left);
  }
  // The column may have gone while a dialog was open. If it is still there, the sheet closes after
  // a failure as well as after a success.
  if (self) _dropBulkExport();
}

// ---- contents

QWidget* ChatWidgetState::_buildAttachmentOverlay(const ChatOverlayState& s) {
  // The callbacks below hold a guarded pointer instead of `this`, as they may be called after the
  // column is destroyed. A null result means there is nothing to show for this kind.
  auto close = [p = QPointer(this)] {
    if (p) p->_overlays->_hideOverlay();
  };
  const std::shared_ptr<ChannelStateUI>& channel = _widget.channelStateUI;
  switch (s.kind) {
    case ChatOverlayType::attachmentPicker:
      return new StyledSheetContainer(new AttachmentPickerSheetW(
          channel,
          [p = QPointer(this)](QStringList paths, QStringList names, std::optional<QString> text,
                               AttachmentExportOptions options,
                               std::optional<QString> packageId) {
            if (p) {
              p->_handleSendAttachments(std::move(paths), std::move(names), std::move(text),
                                        options, std::move(packageId));
            }
          },
          close,
          [p = QPointer(this)](bool hasContent) {
            if (!p || !p->isVisible()) return;
            if (p->_overlays->state().pickerHasContent != hasContent) {
              p->_overlays->state().pickerHasContent = hasContent;
            }
          }));
    case ChatOverlayType::attachmentProgress: {
      const ChatAttachmentOverlayState& a = _attachments;
      if (!a.progressAttachments) return nullptr;
      // The channel is captured by value, so the sheet keeps acting on the chat it was built for
      // even if setWidget brings another. The key is read at the press, and a missing or empty one
      // cancels nothing.
      auto cancel = [p = QPointer(this), channel] {
        if (!p) return;
        const std::optional<QString> key = p->_attachments.progressTransferKey;
        if (key && !key->isEmpty()) AppActionsUI::cancelAttachmentTransfer(channel, *key);
      };
      auto retry = [p = QPointer(this), channel] {
        if (p && p->_attachments.progressMessage) {
          AppActionsUI::retryAttachmentTransfer(channel, p->_attachments.progressMessage);
        }
      };
      auto remove = [p = QPointer(this), channel]() {
        if (!p || !p->_attachments.progressMessage) return;
        // Column, channel and message are parameters, so they outlive both lambdas. The sheet
        // closes only after the deletion has finished.
        [](QPointer<ChatWidgetState> p, std::shared_ptr<ChannelStateUI> channel,
           std::shared_ptr<MsgDataUI> message) -> QCoro::Task<> {
          co_await AppActionsUI::deleteAttachmentMessage(channel, message);
          if (p) p->_overlays->_hideOverlay();
        }(p, channel, p->_attachments.progressMessage);
      };
      return new StyledSheetContainer(new AttachmentProgressSheetW(
          channel, a.progressAttachments, a.progressTransferKey,
          a.progressMessage && a.progressMessage->me, cancel, retry, remove, close));
    }
    case ChatOverlayType::attachmentExport:
      if (!_attachments.exportAttachment) return nullptr;
      return new ChatColumnOverlayAttachmentExport(
          _attachments.exportAttachment, [p = QPointer(this)](AttachmentExportResult result) {
            if (!p) return;
            // Taken out before the overlay is hidden, so a later _completeExportWithCancel finds
            // nothing pending and the person's choice stands.
            if (auto pending = std::exchange(p->_attachments.exportPending, std::nullopt)) {
              pending->set(result);
            }
            p->_attachments.exportAttachment.reset();
            p->_overlays->_hideOverlay();
          });
    case ChatOverlayType::attachmentBulkExport: {
      const ChatAttachmentOverlayState& a = _attachments;
      // Both are empty after _dropBulkExport. The busy flag is handed on below, so a sheet built
      // during an export starts locked.
      if (!a.bulkItems || !a.bulkChannel) return nullptr;
      return new StyledSheetContainer(new AttachmentBulkExportSheetW(
          *a.bulkItems, a.bulkChannel->dbid, a.bulkBusy,
          [p = QPointer(this)](AttachmentBulkExportAction action,
                               QList<std::shared_ptr<AttachmentMeta>> chosen,
                               std::optional<AttachmentExportOptions> options) {
            if (p) p->_onBulkExportAction(action, std::move(chosen), options);
          }));
    }
    default:
      return nullptr;
  }
}

}  // namespace tzm
