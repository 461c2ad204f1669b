// The worker's handlers of attachment loading, export and deletion: each calls its AppActionsBG
// operation and replies. An operation that answers none is a failed reply; the routes
// (proc_bg_iso_handlers.cpp) answer what throws.
#include "tessamir_core/proc/worker/proc_bg_iso.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

// Each handler is a coroutine that takes its command by value, so the command's fields stay alive
// while the operation is awaited. The reply is built after the await, gets the command's id and is
// sent once, so a throw from the operation leaves no reply behind from here. What the operation
// hands back decides success: a filled optional or a non-null pointer for the loads and the
// export, an empty error for the deletion.
QCoro::Task<> ProcBgIso::_exportAttachmentToTempCmd(ExportAttachmentToTempCmd cmd) {
  Zlog::log()->trace(QStringLiteral("[PBGi] _exportAttachmentToTempCmd() channel=%1, file=%2, "
                                    "name=%3")
                         .arg(cmd.channel)
                         .arg(peerTextForLog(cmd.file), peerTextForLog(cmd.name)));
  // A command without a resize value is treated as option 0, which still passes through
  // _safeImageResizeOption, and one without stripMetadata as false.
  const ImageExportChoice choice{
      AttachmentPreparation::_safeImageResizeOption(cmd.resize.value_or(0)),
      cmd.stripMetadata.value_or(false)};
  const AppActionsBG::TempExport exported =
      co_await appActions().exportAttachmentToTemp(cmd.channel, cmd.file, cmd.name, choice);
  ExportAttachmentToTempResult reply;
  reply.id = cmd.id;
  // The path alone decides success; the error is copied beside it whatever the outcome.
  reply.success = exported.path.has_value();
  reply.path = exported.path;
  reply.error = exported.error;
  _send(reply);
}

QCoro::Task<> ProcBgIso::_loadAttachmentsMetaCmd(LoadAttachmentsMetaCmd cmd) {
  Zlog::log()->trace(QStringLiteral("[PBGi] _loadAttachmentsMetaCmd() channel=%1, key=%2")
                         .arg(cmd.channel)
                         .arg(cmd.key));
  const std::shared_ptr<MsgDataAttachments> list =
      co_await appActions().loadAttachmentsMeta(cmd.channel, cmd.key);
  LoadAttachmentsMetaResult reply;
  reply.id = cmd.id;
  reply.success = list != nullptr;
  // A null list leaves meta as the reply was constructed, and the check also guards the toMap()
  // call.
  if (list) reply.meta = toVariantMap(list->toMap());
  _send(reply);
}

QCoro::Task<> ProcBgIso::_loadAttachmentFileCmd(LoadAttachmentFileCmd cmd) {
  Zlog::log()->trace(QStringLiteral("[PBGi] _loadAttachmentFileCmd() channel=%1, file=%2")
                         .arg(cmd.channel)
                         .arg(peerTextForLog(cmd.file)));
  const std::optional<QByteArray> bytes =
      co_await appActions().loadAttachmentFile(cmd.channel, cmd.file);
  LoadAttachmentFileResult reply;
  reply.id = cmd.id;
  // Presence counts, not size: an optional holding zero bytes is a success with empty bytes.
  reply.success = bytes.has_value();
  reply.bytes = bytes;
  _send(reply);
}

QCoro::Task<> ProcBgIso::_loadAttachmentThumbnailCmd(LoadAttachmentThumbnailCmd cmd) {
  Zlog::log()->trace(QStringLiteral("[PBGi] _loadAttachmentThumbnailCmd() channel=%1, thumb=%2")
                         .arg(cmd.channel)
                         .arg(peerTextForLog(cmd.thumb)));
  const std::optional<QByteArray> bytes =
      co_await appActions().loadAttachmentThumbnail(cmd.channel, cmd.thumb);
  LoadAttachmentThumbnailResult reply;
  reply.id = cmd.id;
  reply.success = bytes.has_value();
  reply.bytes = bytes;
  _send(reply);
}

QCoro::Task<> ProcBgIso::_deleteAttachmentMessageCmd(DeleteAttachmentMessageCmd cmd) {
  Zlog::log()->info(QStringLiteral("[PBGi] _deleteAttachmentMessageCmd() channel=%1, key=%2")
                        .arg(cmd.channel)
                        .arg(cmd.key));
  const std::optional<QString> error = co_await appActions().deleteAttachmentMessage(
      cmd.channel, cmd.key, cmd.serial, cmd.transferId);
  DeleteAttachmentMessageResult reply;
  reply.id = cmd.id;
  // The operation answers with an error, so the test is inverted: nullopt means success, while an
  // optional holding even an empty text is a failure.
  reply.success = !error;
  reply.error = error;
  _send(reply);
}

}  // namespace tzm
