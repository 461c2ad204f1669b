/*
 * Turns a gRPC status code into its text name by indexing a fixed table with the code's number;
 * GrpcStatusError starts its exception text with the result.
 */
#include "tessamir_core/relay/grpc_state.h"

namespace tzm {

QString grpcCodeName(grpc::StatusCode code) {
  // Entries sit at their code's numeric value, so their order must not change: DEADLINE_EXCEEDED
  // is 4 and picks the fifth.
  static const char* const kNames[] = {"OK",
                                       "CANCELLED",
                                       "UNKNOWN",
                                       "INVALID_ARGUMENT",
                                       "DEADLINE_EXCEEDED",
                                       "NOT_FOUND",
                                       "ALREADY_EXISTS",
                                       "PERMISSION_DENIED",
                                       "RESOURCE_EXHAUSTED",
                                       "FAILED_PRECONDITION",
                                       "ABORTED",
                                       "OUT_OF_RANGE",
                                       "UNIMPLEMENTED",
                                       "INTERNAL",
                                       "UNAVAILABLE",
                                       "DATA_LOSS",
                                       "UNAUTHENTICATED"};
  const int index = static_cast<int>(code);
  // The enum can carry numbers without an entry, such as -1 or 17, which would read outside the
  // table.
  if (index < 0 || index >= static_cast<int>(std::size(kNames))) return QStringLiteral("UNKNOWN");
  return QString::fromLatin1(kNames[index]);
}

}  // namespace tzm
