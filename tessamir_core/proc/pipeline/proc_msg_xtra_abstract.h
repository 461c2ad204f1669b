// The handler of the message kinds that carry an action, as the pipeline holds it.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include "tessamir_core/bloc/proc_msg_models.h"
#include "tessamir_core/data/msg_data.h"

namespace tzm {

// What happens to a handled message: its stored copy kept or deleted, and whether it is shown.
enum class MsgXtraProcessResult { send_ui, remove_message, remove_message_send_ui };

// "MsgXtraProcessResult.send_ui"
QString msgXtraProcessResultText(MsgXtraProcessResult result);

class ProcBgMsgXtraAbstract {
 public:
  virtual ~ProcBgMsgXtraAbstract() = default;
  virtual QCoro::Task<MsgXtraProcessResult> processExtraMessageTypes(InMsgData job,
                                                                     MsgData msg) = 0;
};

}  // namespace tzm
