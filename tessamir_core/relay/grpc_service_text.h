// Small conversions the relay client's calls share: status texts and wire integers.
#pragma once

#include <grpcpp/support/status.h>

#include <QString>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "tessamir_core/relay/grpc_state.h"

namespace tzm::grpcservice {

inline QString fromStd(const std::string& text) {
  return QString::fromStdString(text);
}

// "UNAVAILABLE - relay stopped"
inline QString statusText(const grpc::Status& status) {
  return grpcCodeName(status.error_code()) + QStringLiteral(" - ") +
         fromStd(status.error_message());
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
