// One relay as the screens show it: its record, status and last error. Crosses to the UI context
// as a map; its channel list stays on the side that fills it.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "tessamir_core/data/relay_data.h"
#include "tessamir_core/iso_records/relay_connection_status.h"

namespace tzm {

class ChannelStateUI;
class RelayState;

class RelayStateUI {
 public:
  explicit RelayStateUI(std::shared_ptr<RelayData> relayData_,
                        RelayConnectionStatus connState_ = RelayConnectionStatus::disconnected,
                        QString lastError_ = {})
      : relayData(std::move(relayData_)), connState(connState_), lastError(std::move(lastError_)) {}

  std::shared_ptr<RelayData> relayData;
  RelayConnectionStatus connState;
  QString lastError;
  QList<std::shared_ptr<ChannelStateUI>> channels;

  // One per relay state, in order, sharing the relay's record.
  static QList<RelayStateUI> fromRelayStateList(const QList<std::shared_ptr<RelayState>>& relays);

  // "relayData", "connState" (the status index) and "lastError".
  QVariantMap toMap() const;
  // "relayData" is required (RecordTypeError when missing or not a map); "connState"
  // disconnected and "lastError" empty when missing.
  static RelayStateUI fromMap(const QVariantMap& map);

  // "|true  RelayConnectionStatus.connected  <relay debug text without its token>|"
  QString toString() const;
};

}  // namespace tzm
