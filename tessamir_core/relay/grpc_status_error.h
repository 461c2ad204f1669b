// A gRPC status as an exception: what a relay stream or a chunk source throws to end a transfer.
#pragma once

#include <grpcpp/support/status.h>

#include <stdexcept>
#include <string>

#include "tessamir_core/relay/grpc_state.h"

namespace tzm {

class GrpcStatusError : public std::runtime_error {
 public:
  explicit GrpcStatusError(grpc::Status status)
      : std::runtime_error(grpcCodeName(status.error_code()).toStdString() + ": " +
                           status.error_message()),
        status_(std::move(status)) {}
  GrpcStatusError(grpc::StatusCode code, const std::string& message)
      : GrpcStatusError(grpc::Status(code, message)) {}

  [[nodiscard]] const grpc::Status& status() const { return status_; }
  [[nodiscard]] grpc::StatusCode code() const { return status_.error_code(); }

 private:
  grpc::Status status_;
};

}  // namespace tzm
