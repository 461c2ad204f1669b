#include "tessamir_core/data/relay_mode.h"

namespace tzm {

QString relayModeName(RelayMode mode) {
  return enumName(mode);
}

QString toString(RelayMode mode) {
  return enumToString(mode);
}

std::optional<RelayMode> relayModeFromName(const QString& name) {
  for (int i = 0; i < enumCount<RelayMode>; ++i) {
    if (name == QLatin1String(EnumTraits<RelayMode>::names[i])) return static_cast<RelayMode>(i);
  }
  return std::nullopt;
}

}  // namespace tzm
