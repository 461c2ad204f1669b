#include "tessamir_core/relay/grpc_lifetime.h"

#include <absl/synchronization/mutex.h>
#include <grpc/grpc.h>

#include <thread>

namespace tzm {

GrpcLifetime::GrpcLifetime() {
  // The system's Abseil is built with its lock-order check on: each lock gRPC takes is then
  // recorded in one process-wide graph under one global lock, on every call and every hand-over
  // between its threads and ours. The check is a debugging aid for Abseil's own users; off.
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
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
