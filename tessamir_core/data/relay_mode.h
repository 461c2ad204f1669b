// The routing mode of a relay pool. Stored as its index through its own adapter; travels in map
// forms by its name.
#pragma once

#include <QString>
#include <optional>

#include "tessamir_core/data/record_schema.h"

namespace tzm {

enum class RelayMode { single, mirror, multi, split, backup, random };

template <>
struct EnumTraits<RelayMode> {
  static constexpr const char* name = "RelayMode";
  static constexpr const char* names[] = {"single", "mirror", "multi", "split", "backup", "random"};
};

using RelayModeAdapter = EnumAdapter<RelayMode>;

// "multi"
QString relayModeName(RelayMode mode);
// "RelayMode.multi"
QString toString(RelayMode mode);
// The mode of that exact name, or nothing.
[[nodiscard]] std::optional<RelayMode> relayModeFromName(const QString& name);

// A mode name no RelayMode has, in a record read from elsewhere (a pool another program shared):
// told apart from a malformed record so the refusal can say what is missing here.
class UnknownRelayModeError : public RecordTypeError {
 public:
  explicit UnknownRelayModeError(const QString& name);
  QString name;  // as read: peer text
};

}  // namespace tzm
