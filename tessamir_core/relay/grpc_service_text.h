// Small conversions the relay client's calls share: status texts and wire integers.
#pragma once

#include <grpcpp/support/status.h>

#include <QString>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "tessamir_core/relay/grpc_state.h"
#include "tessamir_core/utilz/peer_text.h"

namespace tzm::grpcservice {

inline QString fromStd(const std::string& text) {
  return QString::fromStdString(text);
}

// "UNAVAILABLE - relay stopped"; the relay's part escaped, as it reaches log lines.
inline QString statusText(const grpc::Status& status) {
  return grpcCodeName(status.error_code()) + QStringLiteral(" - ") +
         peerTextForLog(fromStd(status.error_message()), 200);
}

// What a failed call means to a person and what to do about it, never a status name: follows
// "the relay "A" (host:port) ".
inline QString failureInWords(grpc::StatusCode code) {
  switch (code) {
    case grpc::StatusCode::UNAVAILABLE:
      return QStringLiteral(
          "could not be reached: check that it is running and that this computer can reach it, "
          "then try again");
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return QStringLiteral("did not answer in time: try again in a moment");
    case grpc::StatusCode::UNAUTHENTICATED:
    case grpc::StatusCode::PERMISSION_DENIED:
      return QStringLiteral("refused the access token: check the relay's token in Relays");
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
      return QStringLiteral("refused the request as too large or too many: try again later");
    case grpc::StatusCode::CANCELLED:
      return QStringLiteral("call was cancelled: try again");
    default:
      return QStringLiteral(
          "answered with an error: try again; if it keeps failing, check the relay in Relays");
  }
}

inline std::uint32_t wireUint32(qint64 value, const char* what) {
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
    throw std::out_of_range(std::string(what) + " out of range: " + std::to_string(value));
  }
  return static_cast<std::uint32_t>(value);
}

inline std::int32_t wireInt32(qint64 value, const char* what) {
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    throw std::out_of_range(std::string(what) + " out of range: " + std::to_string(value));
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace tzm::grpcservice
