// What a relay knows an attachment transfer by. Transfer ids are the channel uuid, "_" and the
// message time in ms; the uuid part (all before the last "_") goes to the relay as the channel's
// relayChannelId, derived identically at sender and receiver. The rest of the system keeps
// keying its transfers by the id itself.
//
//   "<uuid>_1700000000000"  ->  relayChannelId("<uuid>") + "_1700000000000"
//   an id without "_"       ->  relayChannelId(id)
#pragma once

#include <QString>

namespace tzm {

[[nodiscard]] QString relayTransferId(const QString& transferId);

}  // namespace tzm
