/*
 * Turns a failed decryption into one error line; the UI half completes at once.
 */
#include "tessamir_core/proc/proc_bg_msg_decrypt_diagnostics.h"

#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

void ProcBgMsgDecryptDiagnostics::logDecryptFailureDiagnostics(const QString& error,
                                                               const InMsgData& job,
                                                               bool rolledBack) const {
  // A job without a channel state, or whose state holds no data, is logged as channel=unknown.
  const auto channel = job.channelState ? job.channelState->channelData : nullptr;
  // One arg call fills all five places in a single pass, so a "%1" inside the sender or error text
  // is not substituted again.
  _log->error(QStringLiteral("[PMSG] DECRYPT FAILED channel=%1 sender=\"%2\" counter=%3 "
                             "rolledBack=%4: %5")
                  .arg(channel ? Zlog::fingerprint(channel->uuid) : QStringLiteral("unknown"),
                       peerTextForLog(job.senderUuid), QString::number(job.senderCounter),
                       rolledBack ? QStringLiteral("true") : QStringLiteral("false"), error));
}

QCoro::Task<> ProcBgMsgDecryptDiagnostics::sendDecryptErrorToUi(QString, InMsgData, bool) {
  co_return;
}

}  // namespace tzm
