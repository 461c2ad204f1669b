// The special message kinds' handler. For now a stand-in that acts on no kind: every message is
// kept and shown.
#pragma once

#include "tessamir_core/proc/proc_msg_xtra_abstract.h"

namespace tzm {

class ProcBgMsgXtra final : public ProcBgMsgXtraAbstract {
 public:
  QCoro::Task<MsgXtraProcessResult> processExtraMessageTypes(InMsgData job, MsgData msg) override;
};

}  // namespace tzm
