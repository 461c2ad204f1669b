/*
 * Builds the relay entries shown by the UI and converts them to and from a variant map and a debug
 * line. Entries made from live relay states share the relay's record, while an entry read from a
 * map gets a newly built one, so later changes to the live record don't reach it.
 */
#include "tessamir_core/bloc/relay_state_ui.h"

#include "tessamir_core/bloc/relay_state.h"
#include "tessamir_core/view_models/view_model_maps.h"

namespace tzm {

QList<RelayStateUI> RelayStateUI::fromRelayStateList(
    const QList<std::shared_ptr<RelayState>>& relays) {
  QList<RelayStateUI> out;
  out.reserve(relays.size());
  for (const std::shared_ptr<RelayState>& relay : relays) {
    // Needs non-null list entries; `channels` stays empty for the caller to fill.
    out.append(RelayStateUI(relay->relayData, relay->status, relay->lastError()));
  }
  return out;
}

QVariantMap RelayStateUI::toMap() const {
  return {{QStringLiteral("relayData"), relayData->toMap()},
          {QStringLiteral("connState"), static_cast<qint64>(connState)},
          {QStringLiteral("lastError"), lastError}};
}

RelayStateUI RelayStateUI::fromMap(const QVariantMap& map) {
  return RelayStateUI(std::make_shared<RelayData>(RelayData::fromMap(
                          mapread::requiredMap(map, QStringLiteral("relayData")))),
                      relayConnectionStatusFromIndex(mapread::strictInt(
                          map, QStringLiteral("connState"),
                          static_cast<qint64>(RelayConnectionStatus::disconnected))),
                      mapread::strictString(map, QStringLiteral("lastError"), QString()));
}

QString RelayStateUI::toString() const {
  const bool connected = connState == RelayConnectionStatus::connected;
  return QLatin1Char('|') + (connected ? QStringLiteral("true") : QStringLiteral("false")) +
         QStringLiteral("  ") + tzm::toString(connState) + QStringLiteral("  ") +
         relayData->toStringAll() + QLatin1Char('|');
}

}  // namespace tzm
