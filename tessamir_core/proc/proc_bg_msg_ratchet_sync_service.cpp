/*
 * Both requests complete at once with false and leave their arguments unused.
 */
#include "tessamir_core/proc/proc_bg_msg_ratchet_sync_service.h"

namespace tzm {

QCoro::Task<bool> ProcBgMsgRatchetSyncService::sendRatchetSyncRequest(qint64, qint64) {
  co_return false;
}

QCoro::Task<bool> ProcBgMsgRatchetSyncService::sendRatchetSync(qint64, qint64) {
  co_return false;
}

}  // namespace tzm
