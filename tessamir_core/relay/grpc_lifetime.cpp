#include "tessamir_core/relay/grpc_lifetime.h"

#include <grpc/grpc.h>

#include <thread>

namespace tzm {

GrpcLifetime::GrpcLifetime() {
  grpc_init();
}

GrpcLifetime::~GrpcLifetime() {
  (void)shutDown();
}

bool GrpcLifetime::shutDown(std::chrono::milliseconds limit) {
  if (_shutDown) return _ended;
  _shutDown = true;
  // As the last user, on this thread, gRPC cleans up before this returns; otherwise the last
  // user's going ends it later.
  grpc_shutdown();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (grpc_is_initialized() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  _ended = grpc_is_initialized() == 0;
  return _ended;
}

}  // namespace tzm
