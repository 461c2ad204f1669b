// What the test relay holds in memory and the rules it keeps: users, channels, memberships,
// sequenced message queues, attachment transfers and parked share packages, plus the counters
// that tests check. Thread-safe: gRPC calls it from its own threads.
#pragma once

#include <grpcpp/support/status.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessamir_core/proto/messaging.pb.h"
#include "testing/relay/relay_faults.h"
#include "testing/relay/relay_method.h"

namespace tzm::testrelay {

// Call metadata that carries the token a relay issued at registration.
inline constexpr const char* kRelayTokenMetadata = "tzm-relay-token";
// Message stream headers: stored messages about to be replayed, the last one's sequence, and
// the id the client acknowledges with.
inline constexpr const char* kTotalCountHeader = "total-count";
inline constexpr const char* kLastSeqHeader = "last-seq";
inline constexpr const char* kRelayIdHeader = "relay-id";

// The receiving end of one user's message stream (the GetMessages call). The core calls it with
// its own lock held, so an implementation never calls back into the core from these.
class MessageSink {
 public:
  enum class Kind {
    Stored,    // replayed from the queue; stays queued until acknowledged
    Live,      // new while the stream is open; leaves the queue once written
    Injected,  // crafted by a test; never queued
  };
  virtual ~MessageSink() = default;
  virtual void open(const StreamHeaders& headers) = 0;
  virtual void push(const messaging::Message& message, Kind kind) = 0;
  virtual void end(const grpc::Status& status) = 0;
};

// One completed upload, immutable once stored.
struct StoredTransfer {
  std::uint32_t uploader = 0;
  std::uint32_t channelId = 0;
  std::vector<messaging::AttachmentChunk> chunks;
};

struct MemberMetadata {
  messaging::SomebodyChannelMetadata user;
  messaging::ChannelAdminMetadata admin;
};

struct AckRecord {
  std::uint32_t rlyUserId = 0;
  std::uint64_t lastSeq = 0;
};

class RelayCore {
 public:
  using Clock = std::chrono::steady_clock;

  // With `issueTokens` false the relay issues an empty token and checks none. A non-empty
  // `accessToken` is the relay's own: registration and knock-knock need it as the request's
  // token, and a knock-knock bearing it is answered for a user not registered yet (what a
  // client's connection test asks before it registers).
  explicit RelayCore(bool issueTokens = true, std::string accessToken = {});
  RelayCore(const RelayCore&) = delete;
  RelayCore& operator=(const RelayCore&) = delete;

  // ---- the protocol; `token` is the call's "tzm-relay-token" metadata, if any.
  // A status other than OK refuses the call (unknown user, wrong token); a refusal of the
  // request itself is an answer with success false or an error text.
  [[nodiscard]] messaging::RegisterResponse registerClient(const messaging::RegisterRequest& req);
  grpc::Status knockKnock(const messaging::KnockKnockRequest& req,
                          const std::optional<std::string>& token,
                          messaging::KnockKnockResponse* resp);
  grpc::Status sendMessage(const messaging::Message& msg, const std::optional<std::string>& token,
                           messaging::SendResponse* resp);
  grpc::Status sendMessageOne(const messaging::MessageOne& msg,
                              const std::optional<std::string>& token,
                              messaging::SendResponse* resp);
  // Makes `sink` the user's one stream (ending an older one): headers, the queued messages, then
  // every new one. `headers` replaces the real three when set.
  grpc::Status openStream(std::uint32_t userId, const std::optional<std::string>& token,
                          MessageSink* sink, const std::optional<StreamHeaders>& headers);
  // The sink is gone; the core forgets it if it is still the user's stream.
  void closeStream(MessageSink* sink);
  // A live message was written to the user's stream.
  void markDelivered(std::uint32_t userId, std::uint64_t seq);
  grpc::Status ackMessages(const messaging::AckRequest& req,
                           const std::optional<std::string>& token, messaging::AckResponse* resp);

  // Upload: begun by its first chunk (the refusal text is set when the relay refuses it),
  // finished with all chunks (gives an error text, empty when stored), dropped when it ends.
  grpc::Status beginUpload(const messaging::AttachmentChunk& first,
                           const std::optional<std::string>& token, std::uint64_t* uploadId,
                           std::string* refusal);
  [[nodiscard]] std::string finishUpload(std::uint64_t uploadId,
                                         std::vector<messaging::AttachmentChunk> chunks);
  void dropUpload(std::uint64_t uploadId);
  grpc::Status fetchTransfer(const messaging::GetAttachmentRequest& req,
                             const std::optional<std::string>& token,
                             std::shared_ptr<const StoredTransfer>* transfer);
  grpc::Status cancelTransfer(const messaging::CancelAttachmentRequest& req,
                              const std::optional<std::string>& token,
                              messaging::SendResponse* resp);

  grpc::Status registerMoreChannels(const messaging::RegisterMoreChannelsRequest& req,
                                    const std::optional<std::string>& token,
                                    messaging::RegisterMoreChannelsResponse* resp);
  grpc::Status removeChannel(const messaging::RemoveChannelRequest& req,
                             const std::optional<std::string>& token,
                             messaging::RemoveChannelResponse* resp);
  grpc::Status updateChannel(const messaging::UpdateChannelRequest& req,
                             const std::optional<std::string>& token,
                             messaging::UpdateChannelResponse* resp);

  // Share packages are opaque bytes parked under an opaque id; no registration needed.
  [[nodiscard]] messaging::ShareChannelResponse shareChannel(
      const messaging::ShareChannelRequest& req);
  [[nodiscard]] messaging::GetChannelResponse getChannel(const messaging::GetChannelRequest& req);

  // ---- counters, fed by the service for every call as it arrives
  void countCall(RelayMethod method);
  void recordRequest(RelayMethod method, const google::protobuf::Message& request);
  // A download chunk fully handed to the client's connection (its flow control let it go).
  void countDownloadChunk();

  // ---- checks and switches for tests
  [[nodiscard]] int callCount(RelayMethod method) const;
  [[nodiscard]] int downloadChunksSent() const;
  // Calls refused for an unknown user or a missing or wrong token.
  [[nodiscard]] int refusedCount() const;
  // The last request of a method (for SendAttachment its first chunk).
  template <class T>
  [[nodiscard]] std::optional<T> lastRequest(RelayMethod method) const {
    std::optional<std::string> bytes = lastRequestBytes(method);
    if (!bytes) return std::nullopt;
    T msg;
    if (!msg.ParseFromString(*bytes)) return std::nullopt;
    return msg;
  }
  [[nodiscard]] std::optional<AckRecord> lastAck() const;
  [[nodiscard]] std::optional<std::uint32_t> userId(const std::string& userUuid) const;
  [[nodiscard]] std::optional<std::uint32_t> channelId(const std::string& identifier) const;
  [[nodiscard]] std::vector<std::uint32_t> members(std::uint32_t channelId) const;
  [[nodiscard]] std::optional<MemberMetadata> memberMetadata(std::uint32_t channelId,
                                                             std::uint32_t userId) const;
  // Sequences still queued for a user (not yet acknowledged or delivered live), in order.
  [[nodiscard]] std::vector<std::uint64_t> queuedSeqs(std::uint32_t userId) const;
  [[nodiscard]] bool hasStream(std::uint32_t userId) const;
  [[nodiscard]] bool hasTransfer(const std::string& transferId) const;

  // Writes `message` as it is onto the user's open stream; false without one.
  bool injectMessage(std::uint32_t userId, const messaging::Message& message);
  // Queues `message` as stored for the user, whatever its size, under the next sequence (as if
  // sent to it while away); every stream replays it until acknowledged. Gives the sequence.
  std::uint64_t queueMessage(std::uint32_t userId, messaging::Message message);
  // Ends every open message stream with `status`, as a restarting relay would; gives how many.
  int closeAllStreams(const grpc::Status& status);
  // Moves the relay's clock on (share packages expire by it).
  void advanceClock(std::chrono::minutes by);

  // Waits until `condition` holds, re-checking whenever the relay's state changes (and every
  // few milliseconds, for conditions on state outside the relay).
  bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;

 private:
  struct User {
    std::string uuid;
    std::string token;
    std::map<std::uint64_t, messaging::Message> queue;  // by serverSeq
    MessageSink* stream = nullptr;
  };
  struct Channel {
    std::string identifier;
    std::map<std::uint32_t, MemberMetadata> members;
  };
  struct Upload {
    std::string transferId;
    std::uint32_t uploader = 0;
    std::uint32_t channelId = 0;
    bool cancelled = false;
  };
  struct ParkedPackage {
    std::string data;
    Clock::time_point expiresAt;
  };

  // Requires the lock. OK and the user when `userId` is registered and `token` is its token;
  // a refusal is counted and wakes waitFor().
  grpc::Status authenticate(std::uint32_t userId, const std::optional<std::string>& token,
                            User** user);
  std::uint32_t channelFor(const std::string& identifier);
  void enqueue(std::uint32_t userId, const messaging::Message& message);
  Clock::time_point now() const { return Clock::now() + clockOffset_; }
  std::optional<std::string> lastRequestBytes(RelayMethod method) const;
  void changed();

  const bool issueTokens_;
  const std::string accessToken_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changedCv_;
  std::uint64_t generation_ = 0;

  std::map<std::uint32_t, User> users_;
  std::map<std::string, std::uint32_t> userIds_;
  std::uint32_t nextUserId_ = 1;
  std::map<std::uint32_t, Channel> channels_;
  std::map<std::string, std::uint32_t> channelIds_;
  std::uint32_t nextChannelId_ = 1;
  std::uint64_t lastSeq_ = 0;

  std::map<std::string, std::shared_ptr<const StoredTransfer>> transfers_;
  std::map<std::uint64_t, Upload> uploads_;
  std::uint64_t nextUploadId_ = 1;
  std::map<std::string, ParkedPackage> packages_;
  Clock::duration clockOffset_{};

  std::array<int, kRelayMethodCount> calls_{};
  std::array<std::optional<std::string>, kRelayMethodCount> lastRequests_{};
  int refused_ = 0;
  int downloadChunksSent_ = 0;
  std::optional<AckRecord> lastAck_;
};

}  // namespace tzm::testrelay
