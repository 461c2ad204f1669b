// A relay's connection status. The indexes are fixed (none is 2): they are what crosses between
// the contexts.
#pragma once

#include <QString>

#include "tessamir_core/iso_records/iso_value.h"

namespace tzm {

enum class RelayConnectionStatus {
  disconnected = 0,
  connecting = 1,
  connected = 3,
  disconnecting = 4,
  error_connect = 5,
  fatal_error_auth = 6,
  fatal_error_no_channels = 7,
  not_active = 8,
  unknown = 9,
};

// An index that names no value (2 among them) gives `disconnected`.
RelayConnectionStatus relayConnectionStatusFromIndex(qint64 index);
// "connected"
QString relayConnectionStatusName(RelayConnectionStatus status);
// "RelayConnectionStatus.connected"
QString toString(RelayConnectionStatus status);

template <>
struct IsoEnumIndex<RelayConnectionStatus> {
  static qint64 toIndex(RelayConnectionStatus v) { return static_cast<qint64>(v); }
  static RelayConnectionStatus fromIndex(qint64 i) { return relayConnectionStatusFromIndex(i); }
};

}  // namespace tzm
