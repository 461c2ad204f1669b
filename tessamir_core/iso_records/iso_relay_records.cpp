/*
 * Builds relay commands and the full-state push from their parts, and writes the status push as
 * text. The two command builders flatten the relay with toMap, and the commands' relay() restores
 * it. Lists and maps are taken by value and moved in, so a caller that passes a temporary pays for
 * no copy.
 */
#include "tessamir_core/iso_records/iso_relay_records.h"

#include <utility>

#include "tessamir_core/iso_records/iso_text.h"

namespace tzm {

AddRelayOnlyCmd AddRelayOnlyCmd::fromObject(const RelayData& relay, qint64 id) {
  AddRelayOnlyCmd cmd;
  cmd.id = id;
  cmd.relayMap = relay.toMap();
  return cmd;
}

AddRelayAddPoolsCmd AddRelayAddPoolsCmd::fromObject(const RelayData& relay,
                                                    QList<qint64> relayPoolDbids, qint64 id) {
  AddRelayAddPoolsCmd cmd;
  cmd.id = id;
  cmd.relayMap = relay.toMap();
  cmd.relayPoolDbids = std::move(relayPoolDbids);
  return cmd;
}

IsoRelayState IsoRelayState::fromObjects(QList<QVariantMap> relays, QList<QVariantMap> relayPools,
                                         QMap<qint64, bool> channelPoolConnected) {
  IsoRelayState state;
  state.relays = std::move(relays);
  state.relayPools = std::move(relayPools);
  state.channelPoolConnected = std::move(channelPoolConnected);
  return state;
}

QString RelayConnectionStateResult::toString() const {
  // The tzm:: is required: inside this method a bare toString finds the member, which takes no
  // argument.
  return QStringLiteral("RelayConnectionStateResult{relayDbid: ") + isotext::of(relayDbid) +
         QStringLiteral(", state: ") + tzm::toString(state) +
         QStringLiteral(", relayPoolConnected: ") + isotext::of(relayPoolConnected) +
         QStringLiteral(", lastConnected: ") + isotext::of(lastConnected) + QLatin1Char('}');
}

}  // namespace tzm
