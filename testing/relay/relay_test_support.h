// Fixture for the test relay's own tests: a relay on loopback and blocking stubs to call it.
#pragma once

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tessamir_core/proto/messaging.grpc.pb.h"
#include "testing/relay/test_relay.h"

namespace tzm::testrelay {

// Every call a test makes ends by itself: a relay that fails to answer fails the test (late
// enough that a loaded machine moving 16 MiB under the sanitizers still makes it).
inline constexpr std::chrono::seconds kCallDeadline{30};

struct RelayUser {
  std::string uuid;
  std::uint32_t id = 0;
  std::string token;
  std::vector<std::uint32_t> channels;  // relay channel ids, in subscription order
};

// One GetMessages stream as a client sees it.
struct MessageStreamClient {
  std::unique_ptr<grpc::ClientContext> ctx;
  std::unique_ptr<grpc::ClientReader<messaging::Message>> reader;
  std::map<std::string, std::string> headers;

  MessageStreamClient() = default;
  MessageStreamClient(MessageStreamClient&&) = default;
  MessageStreamClient& operator=(MessageStreamClient&&) = default;
  // A stream still open is cancelled and finished: gRPC wants every call finished.
  ~MessageStreamClient() {
    if (reader && !finished) {
      ctx->TryCancel();
      finish();
    }
  }

  messaging::Message next() {
    messaging::Message msg;
    EXPECT_TRUE(reader->Read(&msg)) << "stream ended before the expected message";
    return msg;
  }
  grpc::Status finish() {
    messaging::Message ignored;
    while (reader->Read(&ignored)) {
    }
    finished = true;
    return reader->Finish();
  }

  bool finished = false;
};

class RelayFixture : public ::testing::Test {
 protected:
  explicit RelayFixture(TestRelayOptions options = {}) : relay(options) {}

  void SetUp() override {
    ASSERT_NE(relay.start(), 0);
    connect();
  }

  void connect() {
    grpc::ChannelArguments args;
    args.SetMaxReceiveMessageSize(64 * 1024 * 1024);
    args.SetMaxSendMessageSize(64 * 1024 * 1024);
    channel = grpc::CreateCustomChannel(relay.address(), grpc::InsecureChannelCredentials(), args);
    stub = messaging::MessagingService::NewStub(channel);
  }

  // A client context with a deadline; with `user`, it carries that user's relay token.
  static std::unique_ptr<grpc::ClientContext> context(const RelayUser* user = nullptr) {
    auto ctx = std::make_unique<grpc::ClientContext>();
    ctx->set_deadline(std::chrono::system_clock::now() + kCallDeadline);
    if (user != nullptr && !user->token.empty()) {
      ctx->AddMetadata(kRelayTokenMetadata, user->token);
    }
    return ctx;
  }

  RelayUser registerUser(const std::string& uuid, const std::vector<std::string>& channels) {
    messaging::RegisterRequest req;
    req.set_useruuid(uuid);
    req.set_authchannel(channels.empty() ? "" : channels.front());
    for (const auto& c : channels) req.add_channelsubscriptions()->set_uuid(c);
    messaging::RegisterResponse resp;
    auto ctx = context();
    grpc::Status st = stub->RegisterClient(ctx.get(), req, &resp);
    EXPECT_TRUE(st.ok()) << st.error_message();
    EXPECT_TRUE(resp.success());
    return RelayUser{
        uuid, resp.relayclientid(), resp.token(), {resp.channels().begin(), resp.channels().end()}};
  }

  MessageStreamClient openStream(const RelayUser& user) {
    MessageStreamClient s;
    s.ctx = context(&user);
    messaging::GetMessagesRequest req;
    req.set_rlyuserid(user.id);
    s.reader = stub->GetMessages(s.ctx.get(), req);
    s.reader->WaitForInitialMetadata();
    for (const auto& [key, value] : s.ctx->GetServerInitialMetadata()) {
      s.headers[std::string(key.data(), key.size())] = std::string(value.data(), value.size());
    }
    return s;
  }

  std::string send(const RelayUser& from, std::uint32_t channel, const std::string& data,
                   std::uint32_t options = 0) {
    messaging::Message msg;
    msg.set_fromrlyuserid(from.id);
    msg.set_torlychanid(channel);
    msg.set_options(options);
    msg.set_data(data);
    msg.set_senderuuid(from.uuid + "-member");
    msg.set_sendercounter(7);
    messaging::SendResponse resp;
    auto ctx = context(&from);
    grpc::Status st = stub->SendMessage(ctx.get(), msg, &resp);
    EXPECT_TRUE(st.ok()) << st.error_message();
    return resp.error();
  }

  messaging::AckResponse ack(const RelayUser& user, std::uint64_t lastSeq) {
    messaging::AckRequest req;
    req.set_rlyuserid(user.id);
    req.set_lastseq(lastSeq);
    messaging::AckResponse resp;
    auto ctx = context(&user);
    grpc::Status st = stub->AckMessages(ctx.get(), req, &resp);
    EXPECT_TRUE(st.ok()) << st.error_message();
    return resp;
  }

  bool waitFor(const std::function<bool()>& condition) {
    return relay.core().waitFor(condition, kCallDeadline);
  }

  TestRelay relay;
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<messaging::MessagingService::Stub> stub;
};

}  // namespace tzm::testrelay
