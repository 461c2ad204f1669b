// A relay for tests and development: speaks the relay protocol on 127.0.0.1 and holds everything
// in memory. Start it in-process (port 0 picks a free port) or run the program test_relay.
//
//   tzm::testrelay::TestRelay relay;
//   int port = relay.start();                        // 0 when it could not start
//   relay.faults().stall(RelayMethod::KnockKnock);   // fault switches
//   relay.core().callCount(RelayMethod::KnockKnock); // counters and state checks
#pragma once

#include <grpcpp/server.h>

#include <memory>
#include <string>

#include "testing/relay/relay_core.h"
#include "testing/relay/relay_faults.h"

namespace tzm::testrelay {

class RelayService;

// Relays keep gRPC up for the rest of the process, since its teardown can wait 10 s each time the
// last relay or client of a test goes. A program that holds gRPC up itself and ends it before
// main returns (tessamir_core/relay/grpc_lifetime.h) says so first: relays then leave it alone.
void programHoldsGrpc();

struct TestRelayOptions {
  // False: registration issues an empty token and no call needs "tzm-relay-token".
  bool issueTokens = true;
  // The relay's own access token (see RelayCore); empty: none asked.
  std::string accessToken;
  // Largest message either way: room for a 3.5 MiB attachment chunk with its thumbnails.
  int maxMessageBytes = 32 * 1024 * 1024;
};

class TestRelay {
 public:
  explicit TestRelay(TestRelayOptions options = {});
  ~TestRelay();
  TestRelay(const TestRelay&) = delete;
  TestRelay& operator=(const TestRelay&) = delete;

  // Serves on 127.0.0.1:`port` (0: a free port, chosen by the system). Gives the port, 0 when it
  // cannot listen. A stopped relay may start again, on its old port too, keeping its state.
  int start(int port = 0);
  // Ends every open stream and parked call with UNAVAILABLE (stalls are lifted) and stops
  // serving.
  void stop();

  [[nodiscard]] bool running() const { return server_ != nullptr; }
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string address() const;  // "127.0.0.1:<port>"

  RelayCore& core() { return core_; }
  RelayFaults& faults() { return faults_; }

 private:
  const TestRelayOptions options_;
  RelayCore core_;
  RelayFaults faults_;
  std::unique_ptr<RelayService> service_;
  std::unique_ptr<grpc::Server> server_;
  int port_ = 0;
};

}  // namespace tzm::testrelay
