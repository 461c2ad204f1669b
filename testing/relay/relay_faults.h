// Fault switches of the test relay: what a misbehaving or overloaded relay would do.
// Thread-safe; the service consults it before it lets the core handle a call.
#pragma once

#include <grpcpp/support/status.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/relay/relay_method.h"

namespace tzm::testrelay {

// Response headers of a message stream, in the order they are sent.
using StreamHeaders = std::vector<std::pair<std::string, std::string>>;

class RelayFaults {
 public:
  // Every call of `method` fails with `status` until cleared.
  void fail(RelayMethod method, grpc::Status status);
  void clearFailure(RelayMethod method);
  [[nodiscard]] std::optional<grpc::Status> failure(RelayMethod method) const;

  // Calls of a stalled method get no answer: they end when the caller gives up (its deadline
  // passes) or run normally once the method is released.
  void stall(RelayMethod method);
  void release(RelayMethod method);
  // Stalls nothing any more and ends every parked call with `status`: a stopping relay must not
  // leave calls parked.
  void abortAll(const grpc::Status& status);
  [[nodiscard]] int parkedCount(RelayMethod method) const;

  // Parks the call `callId` when `method` is stalled: `resume` runs the call on release, `abort`
  // ends it with a status instead. False when the method is not stalled: the caller goes on.
  [[nodiscard]] bool parkIfStalled(RelayMethod method, std::uint64_t callId,
                                   std::function<void()> resume,
                                   std::function<void(const grpc::Status&)> abort);
  // True when the call was still parked: the caller must now end it itself.
  [[nodiscard]] bool unpark(std::uint64_t callId);

  // `hook` runs on the relay's thread as the next call of a unary `method` arrives, before the
  // relay acts on it (a test that kills a client at the moment it tells the relay something);
  // once, then it is forgotten.
  void onNextArrival(RelayMethod method, std::function<void()> hook);
  // The hook of `method`, taken out; none when there is none.
  [[nodiscard]] std::function<void()> takeArrivalHook(RelayMethod method);

  // Calls of `method` whose answer has success and error fields answer success false with
  // `error` (which may be empty) until cleared, without running the request.
  void refuse(RelayMethod method, std::string error);
  void clearRefusal(RelayMethod method);
  [[nodiscard]] std::optional<std::string> refusal(RelayMethod method) const;

  // RegisterClient answers success false.
  void rejectRegistration(bool reject);
  [[nodiscard]] bool registrationRejected() const;

  // Message streams send exactly these headers in place of the real three
  // (an empty list sends none of them); std::nullopt restores the real ones.
  void setStreamHeaders(std::optional<StreamHeaders> headers);
  [[nodiscard]] std::optional<StreamHeaders> streamHeaders() const;

  // Message streams hold their headers back until their first message (none while nothing is
  // written), as a relay that never starts sending them would.
  void withholdStreamHeaders(bool withhold);
  [[nodiscard]] bool streamHeadersWithheld() const;

  // Message streams end with `status` before sending any header; std::nullopt turns this off.
  void endStreamsBeforeHeaders(std::optional<grpc::Status> status);
  [[nodiscard]] std::optional<grpc::Status> streamEndBeforeHeaders() const;

  // A hostile relay: the next message stream to open writes `count` messages of `payloadBytes`
  // from `fromUserId` to channel `toChanId` after its stored ones, each as soon as the previous
  // one was taken by the transport (never queued).
  struct Flood {
    std::uint32_t fromUserId = 0;
    std::uint32_t toChanId = 0;
    int count = 0;
    int payloadBytes = 0;
  };
  void flood(Flood flood);
  [[nodiscard]] std::optional<Flood> takeFlood();
  void countFloodWritten();
  // Flood messages the transport has taken so far.
  [[nodiscard]] int floodWritten() const;

  // AckMessages answers success and forgets nothing: every stream replays the same messages.
  void ignoreAcks(bool ignore);
  [[nodiscard]] bool acksIgnored() const;

  // A hostile relay's downloads: each stored chunk goes out with `padThumbnailBytes` more bytes
  // in its thumbnailData; then `emptyChunks` chunks without data follow (-1: without end, until
  // the caller gives up); after `stallAfterChunks` chunks (-1: never) nothing more is sent and
  // the call ends only when the caller gives up. From chunk `wrongTypeChunkDataFrom` on (-1:
  // none) each chunk also carries a chunkData field as a varint, which protobuf itself would
  // keep as an unknown field.
  struct DownloadFault {
    int padThumbnailBytes = 0;
    int emptyChunks = 0;
    int stallAfterChunks = -1;
    int wrongTypeChunkDataFrom = -1;
  };
  void setDownloadFault(std::optional<DownloadFault> fault);
  [[nodiscard]] std::optional<DownloadFault> downloadFault() const;

 private:
  struct Parked {
    RelayMethod method;
    std::function<void()> resume;
    std::function<void(const grpc::Status&)> abort;
  };

  static std::size_t index(RelayMethod m) { return static_cast<std::size_t>(m); }
  // Unstalls the methods `which` picks and takes their parked calls out.
  std::vector<Parked> takeParked(const std::function<bool(RelayMethod)>& which);

  // Held while parked calls resume, so that a cancel never ends a call that is resuming.
  std::mutex resumeMutex_;
  mutable std::mutex mutex_;
  std::array<std::optional<grpc::Status>, kRelayMethodCount> failures_{};
  std::array<bool, kRelayMethodCount> stalled_{};
  std::array<std::optional<std::string>, kRelayMethodCount> refusals_{};
  std::map<std::uint64_t, Parked> parked_;
  std::array<std::function<void()>, kRelayMethodCount> arrivalHooks_{};
  bool rejectRegistration_ = false;
  std::optional<StreamHeaders> streamHeaders_;
  std::optional<grpc::Status> endBeforeHeaders_;
  std::optional<Flood> flood_;
  int floodWritten_ = 0;
  bool ignoreAcks_ = false;
  bool withholdHeaders_ = false;
  std::optional<DownloadFault> downloadFault_;
};

}  // namespace tzm::testrelay
