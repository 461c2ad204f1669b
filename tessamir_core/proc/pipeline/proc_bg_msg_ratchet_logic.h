// Checks and applies the ratchet material a decrypted payload carries: the sender's new
// asymmetric public key ("rk") and the counter it applies at ("rkc"). Stateless.
#pragma once

#include <qcoro/qcorotask.h>

#include <QVariantMap>
#include <memory>

#include "tessamir_core/data/ccc_data.h"
#include "tessamir_core/data/ratchet_state.h"

namespace tzm {

class ProcBgMsgRatchetLogic {
 public:
  // Removes "rk" and "rkc" from `payload` (which must outlive the call) and, when they are
  // present and sound, mixes the key into `state` at `incomingCounter`. A key applied at or
  // after that counter already is skipped, so a replayed boundary message applies nothing
  // twice. Refuses bad material with RatchetTransitionException:
  //   invalidRkcType     rkc neither an integer nor integer text
  //   invalidRkType      rk not text
  //   missingRk          a boundary message (a multiple of ratchetFrequency) without rk
  //   missingRkc         a boundary message, or rk, without rkc
  //   missingRatchetState  rk without a state to apply it to
  //   invalidRkcValue    rkc below 1
  //   rkcMismatch        rkc other than the message's counter
  //   invalidRkEncoding  rk not base64url
  //   invalidRkLength    rk not 32 bytes
  QCoro::Task<> applyRemoteRatchetKeyIfPresent(CCCData ccc, QVariantMap& payload,
                                               qint64 incomingCounter,
                                               std::shared_ptr<RatchetState> state) const;
};

}  // namespace tzm
