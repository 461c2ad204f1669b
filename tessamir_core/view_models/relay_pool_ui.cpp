/*
 * Turns a pool record and its connection flag into a map, and back, leaving the record's own
 * fields to RelayPoolData. The pointer is dereferenced unchecked, so it must not be null.
 */
#include "tessamir_core/view_models/relay_pool_ui.h"

#include "tessamir_core/view_models/view_model_maps.h"

namespace tzm {

QVariantMap RelayPoolUI::toMap() const {
  return {{QStringLiteral("relayPoolData"), relayPoolData->toMap()},
          {QStringLiteral("isConnected"), isConnected}};
}

// The result owns a newly made record, so later changes to the sender's record do not reach it.
RelayPoolUI RelayPoolUI::fromMap(const QVariantMap& map) {
  return RelayPoolUI(std::make_shared<RelayPoolData>(RelayPoolData::fromMap(
                         mapread::requiredMap(map, QStringLiteral("relayPoolData")))),
                     mapread::strictBool(map, QStringLiteral("isConnected"), false));
}

QString RelayPoolUI::toString() const {
  return QStringLiteral("RelayPoolUI{") +
         (isConnected ? QStringLiteral("true") : QStringLiteral("false")) +
         QStringLiteral(", relayPoolData: ") + relayPoolData->toString() + QLatin1Char('}');
}

}  // namespace tzm
