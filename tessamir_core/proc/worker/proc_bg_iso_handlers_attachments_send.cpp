// The worker's handlers of the attachment send, retry and cancel: each calls its AppActionsBG
// operation and replies. The routes (proc_bg_iso_handlers.cpp) answer their failures.
#include "tessamir_core/asyncz/time_limit.h"
#include "tessamir_core/proc/worker/proc_bg_iso.h"
#include "tessamir_core/relay/relay_transfer_id.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

QString flagText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

// Within the limit of relaylimits::transferAllowance of the picked bytes plus 5 s per picked
// path; the send's upload ends by then too, so a time-out answer never hides a send that goes
// on to succeed.
QCoro::Task<> ProcBgIso::_sendAttachmentsCmd(SendAttachmentsCmd cmd) {
  const auto log = Zlog::log();
  log->info(QStringLiteral("[PBGi] _sendAttachmentsCmd() channel=%1, files=%2")
                .arg(cmd.channel)
                .arg(cmd.files.size()));
  const AppActionsBG::AttachmentSendLimit limit = AppActionsBG::attachmentSendLimit(cmd);
  const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(limit.limit).count();
  const QString size = QString::number(limit.sizeMiB, 'f', 2);
  log->info(QStringLiteral("[PBGi] Attachment timeout: %1s for %2MB").arg(seconds).arg(size));
  std::optional<AppActionsBG::SendAttachmentsAnswer> answer =
      co_await withinLimit(appActions().sendAttachmentsFromUI(cmd), limit.limit);
  if (!answer) {
    log->error(QStringLiteral("[PBGi] sendAttachmentsFromUI TIMEOUT after %1s for cmd.id=%2")
                   .arg(seconds)
                   .arg(cmd.id));
    log->error(QStringLiteral("[PBGi] Total size was %1MB - may need larger timeout or chunked "
                              "transfer")
                   .arg(size));
    answer = AppActionsBG::SendAttachmentsAnswer{
        false, std::nullopt,
        QStringLiteral("Attachment processing timeout (%1s). Large files may need to be sent "
                       "individually.")
            .arg(seconds)};
  }
  SendAttachmentsResult reply;
  reply.id = cmd.id;
  reply.success = answer->success;
  reply.attachmentKey = answer->key;
  reply.error = answer->error;
  _send(reply);
  log->info(QStringLiteral("[PBGi] Completed SendAttachmentsCmd id=%1, success=%2")
                .arg(cmd.id)
                .arg(flagText(answer->success)));
}

QCoro::Task<> ProcBgIso::_retryAttachmentTransferCmd(RetryAttachmentTransferCmd cmd) {
  Zlog::log()->info(QStringLiteral("[PBGi] _retryAttachmentTransferCmd() channel=%1, key=%2")
                        .arg(cmd.channel)
                        .arg(cmd.key));
  const std::optional<QString> error =
      co_await appActions().retryAttachmentTransfer(cmd.channel, cmd.key, cmd.transferId);
  RetryAttachmentTransferResult reply;
  reply.id = cmd.id;
  reply.success = !error;
  reply.error = error;
  _send(reply);
}

// The transfer id holds the channel uuid: the log shows the relay's form of it.
QCoro::Task<> ProcBgIso::_cancelAttachmentTransferCmd(CancelAttachmentTransferCmd cmd) {
  Zlog::log()->info(
      QStringLiteral("[PBGi] _cancelAttachmentTransferCmd() channel=%1, transferId=%2")
          .arg(cmd.channel)
          .arg(relayTransferId(cmd.transferId)));
  const std::optional<QString> error =
      co_await appActions().cancelAttachmentTransfer(cmd.channel, cmd.transferId);
  CancelAttachmentTransferResult reply;
  reply.id = cmd.id;
  reply.success = !error;
  reply.error = error;
  _send(reply);
}

}  // namespace tzm
