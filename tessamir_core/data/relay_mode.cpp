#include "tessamir_core/data/relay_mode.h"

namespace tzm {
namespace {

constexpr const char* kNames[] = {"single", "mirror", "multi", "split", "backup", "random"};
static_assert(std::size(kNames) == EnumTraits<RelayMode>::count);

}  // namespace

QString relayModeName(RelayMode mode) {
  return QString::fromLatin1(kNames[static_cast<int>(mode)]);
}

QString toString(RelayMode mode) {
  return QStringLiteral("RelayMode.") + relayModeName(mode);
}

std::optional<RelayMode> relayModeFromName(const QString& name) {
  for (int i = 0; i < EnumTraits<RelayMode>::count; ++i) {
    if (name == QLatin1String(kNames[i])) return static_cast<RelayMode>(i);
  }
  return std::nullopt;
}

}  // namespace tzm
