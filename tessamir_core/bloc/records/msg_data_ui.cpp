#include "tessamir_core/bloc/records/msg_data_ui.h"

namespace tzm {

// The timestamp is held to the millisecond, so this is the floor of its microseconds / 1000.
qint64 MsgDataUI::timestampMs() const {
  return msgData.timestamp.toMSecsSinceEpoch();
}

}  // namespace tzm
