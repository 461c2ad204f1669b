// What a relay client reads from the relay state that owns it. The owner outlives its client.
#pragma once

#include <QList>
#include <QString>

#include "tessamir_core/data/channel_data.h"
#include "tessamir_core/data/relay_data.h"

namespace tzm {

class GrpcServiceOwner {
 public:
  virtual ~GrpcServiceOwner() = default;

  // The relay's record: name, host, port, authToken, userCUID, alias.
  [[nodiscard]] virtual const RelayData& relayData() const = 0;
  // This client's relay user id from the last successful registration; -1 before one.
  [[nodiscard]] virtual qint64 relayUserID() const = 0;
  // The channels routed through the relay, in the owner's order of its channels by uuid.
  [[nodiscard]] virtual QList<ChannelData> channelDataList() const = 0;
  // The uuid of the first channel of the registration; empty when there is none.
  [[nodiscard]] virtual QString authChannelUuid() const = 0;
};

}  // namespace tzm
