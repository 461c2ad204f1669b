// The states of one relay client and the outcomes of its keep-alive, with the gRPC status names
// that its error texts carry.
#pragma once

#include <grpcpp/support/status_code_enum.h>

#include <QString>

#include "tessamir_core/utilz/record_value.h"

namespace tzm {

enum class GrpcState {
  none,                   // never registered
  connecting,             // a registration is in flight
  registered,             // registered and usable
  disconnected,           // closed; the next registration builds a new channel
  reconnect,              // the stream ended or failed; the next registration reuses the channel
  error_register_client,  // the relay rejected the registration
  error_timeout,          // the registration failed with a gRPC status error of any code
  error_exception,        // the registration failed otherwise
};

template <>
struct EnumTraits<GrpcState> {
  static constexpr const char* name = "GrpcState";
  static constexpr const char* names[] = {"none",          "connecting",
                                          "registered",    "disconnected",
                                          "reconnect",     "error_register_client",
                                          "error_timeout", "error_exception"};
};

enum class KnockKnockStatus { success, failed_timeout, failed_auth };

template <>
struct EnumTraits<KnockKnockStatus> {
  static constexpr const char* name = "KnockKnockStatus";
  static constexpr const char* names[] = {"success", "failed_timeout", "failed_auth"};
};

// "GrpcState.registered"
inline QString toString(GrpcState state) {
  return enumToString(state);
}

// The standard upper-case name of a status code ("DEADLINE_EXCEEDED"); "UNKNOWN" for a number
// outside the standard's.
QString grpcCodeName(grpc::StatusCode code);

}  // namespace tzm
