/*
 * Converts a relay's connection status from its index and into text. Reading an index never fails,
 * as anything outside the accepted set becomes disconnected. The name function supplies the bare
 * word, and toString() puts the type name in front of it.
 */
#include "tessamir_core/iso_records/relay_connection_status.h"

namespace tzm {

RelayConnectionStatus relayConnectionStatusFromIndex(qint64 index) {
  switch (index) {
    // The accepted indexes have a gap: 2 falls to the default, as do 0, 10 and negative numbers. A
    // new status needs its index added here.
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
      return static_cast<RelayConnectionStatus>(index);
    default:
      return RelayConnectionStatus::disconnected;
  }
}

QString relayConnectionStatusName(RelayConnectionStatus status) {
  switch (status) {
    case RelayConnectionStatus::disconnected:
      return QStringLiteral("disconnected");
    case RelayConnectionStatus::connecting:
      return QStringLiteral("connecting");
    case RelayConnectionStatus::connected:
      return QStringLiteral("connected");
    case RelayConnectionStatus::disconnecting:
      return QStringLiteral("disconnecting");
    case RelayConnectionStatus::error_connect:
      return QStringLiteral("error_connect");
    case RelayConnectionStatus::fatal_error_auth:
      return QStringLiteral("fatal_error_auth");
    case RelayConnectionStatus::fatal_error_no_channels:
      return QStringLiteral("fatal_error_no_channels");
    case RelayConnectionStatus::not_active:
      return QStringLiteral("not_active");
    case RelayConnectionStatus::unknown:
      return QStringLiteral("unknown");
  }
  // Reached only by a value that matches no case above, such as one cast from an arbitrary
  // integer.
  return QStringLiteral("disconnected");
}

QString toString(RelayConnectionStatus status) {
  return QStringLiteral("RelayConnectionStatus.") + relayConnectionStatusName(status);
}

}  // namespace tzm
