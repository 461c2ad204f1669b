/*
 * Converts relay modes to text and back through the EnumTraits name table, and builds the error
 * for a name that is not in it.
 */
#include "tessamir_core/data/relay_mode.h"

#include "tessamir_core/utilz/peer_text.h"

namespace tzm {

QString relayModeName(RelayMode mode) {
  return enumName(mode);
}

QString toString(RelayMode mode) {
  return enumToString(mode);
}

std::optional<RelayMode> relayModeFromName(const QString& name) {
  for (int i = 0; i < enumCount<RelayMode>; ++i) {
    // The position in the table is the enum value, so both must keep one order.
    if (name == QLatin1String(EnumTraits<RelayMode>::names[i])) return static_cast<RelayMode>(i);
  }
  return std::nullopt;
}

UnknownRelayModeError::UnknownRelayModeError(const QString& name)
    : RecordTypeError("Unknown relay mode: " + peerTextForLog(name).toStdString()), name(name) {}

}  // namespace tzm
