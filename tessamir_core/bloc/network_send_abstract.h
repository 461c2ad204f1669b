// The pipeline's way out to the relays (the connection registry).
#pragma once

#include <qcoro/qcorotask.h>

#include <QSet>

#include "tessamir_core/relay/relay_msg_data.h"

namespace tzm {

class NetworkSendAbstract {
 public:
  virtual ~NetworkSendAbstract() = default;

  // True when a relay of the channel's pool took the message; never fails.
  virtual QCoro::Task<bool> sendOut(RelayMsgData msg) = 0;
  // The relays the channel's next message would go to; empty when the channel is unknown or
  // its pool is not connected.
  virtual QSet<qint64> getRouteRelayDbidsForChannel(qint64 channelDbid) = 0;
};

}  // namespace tzm
