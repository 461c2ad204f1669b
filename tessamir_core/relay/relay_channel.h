// One HTTP/2 channel to a relay, the calls open on it, and the bridge that lets a coroutine on the
// owning thread await a unary call made with gRPC's callback API.
//
// gRPC answers on its own threads. The answer is posted to the owning thread before anything
// reads it, so every state change happens there; the call's context, request and response live
// in one shared record that the callback keeps alive. Each call's answer lands in its own record: a
// late answer can only reach the call it belongs to.
//
// Shutting a channel down refuses new calls and lets open ones finish; terminating it cancels the
// open ones. Everything here but the gRPC callbacks runs on the owning thread.
//
// A call's context holds the gRPC channel, and gRPC breaks when its channel goes on one of its
// own callback threads: whatever holds a context is let go of on the owning thread. A callback
// moves what it holds into the work it posts, which ThreadExecutor destroys on the owning thread.
#pragma once

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <qcoro/qcorotask.h>

#include <QString>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "tessamir_core/asyncz/one_shot.h"
#include "tessamir_core/asyncz/thread_executor.h"
#include "tessamir_core/proto/messaging.grpc.pb.h"
#include "tessamir_core/relay/relay_limits.h"

namespace tzm {

// Call metadata with the token the relay issued at registration.
inline constexpr const char* kRelayTokenMetadata = "tzm-relay-token";
inline constexpr int kMaxRelayMessageBytes = relaylimits::kMaxMessageBytes;

struct CallOptions {
  std::optional<std::chrono::milliseconds> deadline;  // none: the call may run for ever
  QString relayToken;                                 // sent only when not empty
};

template <class Resp>
struct UnaryReply {
  grpc::Status status;
  Resp response;
};

class RelayChannel {
 public:
  // Channel options: plain HTTP/2, 5 s to connect, dropped after 300 s without a call, an HTTP/2
  // ping every 30 s while calls are open (10 s to answer), the message size limit above, and a
  // connection of its own (never shared with another client's channel).
  RelayChannel(const QString& host, qint64 port, ThreadPoster poster);
  RelayChannel(const RelayChannel&) = delete;
  RelayChannel& operator=(const RelayChannel&) = delete;

  // "host:port" ("[::1]:port" for an IPv6 literal).
  [[nodiscard]] const std::string& target() const { return target_; }
  [[nodiscard]] messaging::MessagingService::Stub& stub() { return *stub_; }
  // For calls made through gRPC's generic interface; let go of on the owning thread only.
  [[nodiscard]] const std::shared_ptr<grpc::Channel>& grpcChannel() const { return channel_; }
  [[nodiscard]] const ThreadPoster& poster() const { return poster_; }

  void applyOptions(grpc::ClientContext& context, const CallOptions& options) const;

  // A call open on this channel, until untracked. `context` must stay valid until then.
  [[nodiscard]] std::uint64_t track(grpc::ClientContext* context);
  void untrack(std::uint64_t id);
  [[nodiscard]] std::size_t openCalls() const { return open_.size(); }

  // New calls fail at once with UNAVAILABLE "channel shut down"; open calls go on.
  void shutdown() { shutDown_ = true; }
  [[nodiscard]] bool isShutDown() const { return shutDown_; }
  // Cancels every open call (their answers still arrive, as CANCELLED).
  void terminate();
  // True when no call is open, at once or within `limit`.
  static QCoro::Task<bool> drain(std::shared_ptr<RelayChannel> channel,
                                 std::chrono::milliseconds limit);

  // One unary call. `start` issues it on the stub's async interface:
  //   [](auto* async, auto* ctx, auto* req, auto* resp, auto done) {
  //     async->KnockKnock(ctx, req, resp, std::move(done)); }
  // The reply's status is UNAVAILABLE without a call when the channel is shut down. Awaited
  // where it is made (co_await RelayChannel::unary<Resp>(...)): the call starts when awaited.
  template <class Resp, class Req, class Start>
  class UnaryCall;
  template <class Resp, class Req, class Start>
  static UnaryCall<Resp, Req, Start> unary(std::shared_ptr<RelayChannel> channel, Req request,
                                           CallOptions options, Start start);

 private:
  std::string target_;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<messaging::MessagingService::Stub> stub_;
  ThreadPoster poster_;
  std::map<std::uint64_t, grpc::ClientContext*> open_;
  std::uint64_t nextCallId_ = 1;
  bool shutDown_ = false;
  std::optional<OneShot<bool>> drained_;  // while a drain waits: set when the last open call goes
};

// The answer comes back as the call record's status and the coroutine's resumption, posted to
// the owning thread: no shared one-shot value nor a coroutine frame of its own per call.
template <class Resp, class Req, class Start>
class RelayChannel::UnaryCall {
 public:
  UnaryCall(std::shared_ptr<RelayChannel> channel, Req request, CallOptions options, Start start)
      : channel_(std::move(channel)),
        request_(std::move(request)),
        options_(std::move(options)),
        start_(std::move(start)) {}
  UnaryCall(const UnaryCall&) = delete;
  UnaryCall& operator=(const UnaryCall&) = delete;

  bool await_ready() const noexcept { return channel_->shutDown_; }
  void await_suspend(std::coroutine_handle<> awaiting) {
    auto call = std::make_shared<Record>();
    call->request = std::move(request_);
    call->awaiting = awaiting;
    channel_->applyOptions(call->context, options_);
    id_ = channel_->track(&call->context);
    call_ = call;
    // The record's address, taken apart from the callback that takes over `call`: arguments
    // are evaluated in no fixed order.
    Record* record = call.get();
    start_(channel_->stub_->async(), &record->context, &record->request, &record->response,
           [call = std::move(call), poster = channel_->poster_](grpc::Status status) mutable {
             // gRPC's thread: hand over and touch nothing else. What this callback holds moves
             // into the posted work, which dies on the owning thread: gRPC destroys the callback
             // itself on its own thread, and the call record's context holds the gRPC channel.
             // The post orders this write before the owning thread's read.
             call->status = std::move(status);
             poster.post([call = std::move(call)] { call->awaiting.resume(); });
           });
  }
  UnaryReply<Resp> await_resume() {
    if (!call_) {
      return UnaryReply<Resp>{
          grpc::Status(grpc::StatusCode::UNAVAILABLE, "channel shut down"), Resp()};
    }
    channel_->untrack(id_);
    return UnaryReply<Resp>{std::move(call_->status), std::move(call_->response)};
  }

 private:
  struct Record {
    grpc::ClientContext context;
    Req request;
    Resp response;
    grpc::Status status;
    std::coroutine_handle<> awaiting;
  };
  std::shared_ptr<RelayChannel> channel_;
  Req request_;
  CallOptions options_;
  Start start_;
  std::shared_ptr<Record> call_;
  std::uint64_t id_ = 0;
};

template <class Resp, class Req, class Start>
RelayChannel::UnaryCall<Resp, Req, Start> RelayChannel::unary(
    std::shared_ptr<RelayChannel> channel, Req request, CallOptions options, Start start) {
  return UnaryCall<Resp, Req, Start>(std::move(channel), std::move(request), std::move(options),
                                     std::move(start));
}

}  // namespace tzm
