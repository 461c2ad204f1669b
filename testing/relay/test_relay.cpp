#include "testing/relay/test_relay.h"

#include <grpc/grpc.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>

#include <atomic>
#include <chrono>

#include "testing/relay/relay_service.h"

namespace tzm::testrelay {

namespace {

constexpr const char* kHost = "127.0.0.1";

std::atomic<bool> gProgramHoldsGrpc{false};

// gRPC tears its globals down whenever its last object goes, and may then wait up to 10 s for
// lingering connections. Tests start and stop relays and clients all the time: keep it up.
void keepGrpcUp() {
  if (gProgramHoldsGrpc) return;
  static const bool up = (grpc_init(), true);
  (void)up;
}

}  // namespace

void programHoldsGrpc() {
  gProgramHoldsGrpc = true;
}

TestRelay::TestRelay(TestRelayOptions options)
    : options_(options), core_(options.issueTokens, options.accessToken) {
  keepGrpcUp();
}

TestRelay::~TestRelay() {
  stop();
}

int TestRelay::start(int port) {
  if (server_) return port_;
  auto service = std::make_unique<RelayService>(core_, faults_);
  grpc::ServerBuilder builder;
  int chosen = 0;
  builder.AddListeningPort(std::string(kHost) + ":" + std::to_string(port),
                           grpc::InsecureServerCredentials(), &chosen);
  builder.RegisterService(service.get());
  builder.SetMaxReceiveMessageSize(options_.maxMessageBytes);
  builder.SetMaxSendMessageSize(options_.maxMessageBytes);
  // Clients ping every few seconds on open streams; the default policy would answer such
  // pings with GOAWAY ("too_many_pings") and drop the connection.
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 1000);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 0);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || chosen == 0) return 0;
  service_ = std::move(service);
  server_ = std::move(server);
  port_ = chosen;
  return port_;
}

void TestRelay::stop() {
  if (!server_) return;
  // Shutdown waits for every call to end: no call may stay parked or streaming.
  const grpc::Status stopped(grpc::StatusCode::UNAVAILABLE, "relay stopped");
  faults_.abortAll(stopped);
  core_.closeAllStreams(stopped);
  server_->Shutdown(std::chrono::system_clock::now());
  server_->Wait();
  server_.reset();
  service_.reset();
}

std::string TestRelay::address() const {
  return std::string(kHost) + ":" + std::to_string(port_);
}

}  // namespace tzm::testrelay
