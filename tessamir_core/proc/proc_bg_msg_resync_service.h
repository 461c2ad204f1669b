// Undoing a failed receiving step, and the one attempt to decrypt the message again from a
// state rebuilt from the channel root key (for now a stand-in that never succeeds).
#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

#include "tessamir_core/data/records/ratchet_state.h"
#include "tessamir_core/proc/proc_msg_models.h"

namespace tzm {

class ProcBgMsg;

class ProcBgMsgResyncService {
 public:
  // `procMsg` owns the service.
  explicit ProcBgMsgResyncService(ProcBgMsg& procMsg) : _procMsg(procMsg) {}

  // The live state takes the step's snapshot (a state the step made is removed); true when
  // rolled back, false without a snapshot or when saving failed (logged).
  QCoro::Task<bool> rollbackRatchetState(CryptoContextResult step);
  QCoro::Task<bool> tryResyncAfterDecryptFailure(InMsgData job,
                                                 std::shared_ptr<RatchetState> snapshot);

 private:
  ProcBgMsg& _procMsg;
};

}  // namespace tzm
