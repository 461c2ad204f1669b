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
