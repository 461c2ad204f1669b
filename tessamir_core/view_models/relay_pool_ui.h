// One relay pool as the screens show it: its record and whether it is connected. Crosses to the
// UI context as a map.
#pragma once

#include <QVariantMap>
#include <memory>

#include "tessamir_core/data/relay_pool_data.h"

namespace tzm {

class RelayPoolUI {
 public:
  explicit RelayPoolUI(std::shared_ptr<RelayPoolData> relayPoolData_, bool isConnected_ = false)
      : relayPoolData(std::move(relayPoolData_)), isConnected(isConnected_) {}

  std::shared_ptr<RelayPoolData> relayPoolData;
  bool isConnected;

  // "relayPoolData" and "isConnected".
  QVariantMap toMap() const;
  // "relayPoolData" is required (RecordTypeError when missing or not a map); "isConnected"
  // false when missing.
  static RelayPoolUI fromMap(const QVariantMap& map);

  // "RelayPoolUI{true, relayPoolData: |...|}"
  QString toString() const;
};

}  // namespace tzm
