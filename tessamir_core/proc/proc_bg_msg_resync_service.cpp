/*
 * Wraps the pipeline's ratchet restore so that a std::exception becomes an error line and false,
 * not a throw into the caller's own failure handling.
 */
#include "tessamir_core/proc/proc_bg_msg_resync_service.h"

#include "tessamir_core/proc/proc_bg_msg.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

QCoro::Task<bool> ProcBgMsgResyncService::rollbackRatchetState(CryptoContextResult step) {
  QString failure;
  try {
    co_return co_await _procMsg._restoreRatchetStep(std::move(step));
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  Zlog::log()->error(QStringLiteral("[PMSG][DIAG] _procMsgIn ROLLBACK FAILED: ") + failure);
  co_return false;
}

// Answers false at once, leaving the job and snapshot unread.
QCoro::Task<bool> ProcBgMsgResyncService::tryResyncAfterDecryptFailure(
    InMsgData, std::shared_ptr<RatchetState>) {
  co_return false;
}

}  // namespace tzm
