// Undoing a failed receiving step, and the one attempt to read the failed message again from a
// state rebuilt from the channel root key (the automatic resync). Both run inside the
// pipeline's loop, from the incoming step.
//
// The rebuilt state walks from counter 0 up to the message's counter, so the walk counts
// against the channel's walk budget like any other (a refused walk fails the resync). A resync
// cannot mend bad ratchet material, nor a walk that the ratchet or the budget refused (it would
// only walk further): resyncMayHelp tells the incoming step which failures to try it on.
#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>

#include "tessamir_core/bloc/proc_msg_models.h"
#include "tessamir_core/data/ratchet_state.h"

namespace tzm {

class ProcBgMsg;

class ProcBgMsgResyncService {
 public:
  // `procMsg` owns the service.
  explicit ProcBgMsgResyncService(ProcBgMsg& procMsg) : _procMsg(procMsg) {}

  // The live state takes the step's snapshot (a state the step made is removed); true when
  // rolled back, false without a snapshot or when saving failed (logged).
  QCoro::Task<bool> rollbackRatchetState(CryptoContextResult step);

  // `snapshot`: the sender's state before the failed step, already restored. The sender's
  // state starts again from the channel root key (keeping the public keys it knew), the
  // message is decrypted and processed again (stored and shown, with a "resynced" notice);
  // true then. Any failure puts the snapshot back and gives false.
  QCoro::Task<bool> tryResyncAfterDecryptFailure(InMsgData job,
                                                 std::shared_ptr<RatchetState> snapshot);

  // False for bad ratchet material (RatchetTransitionException) and for walks refused by the
  // ratchet's reach (RatchetWalkLimitError) or the channel's walk budget (RatchetWalkBudgetError).
  [[nodiscard]] static bool resyncMayHelp(std::exception_ptr failure);

 private:
  ProcBgMsg& _procMsg;
};

}  // namespace tzm
