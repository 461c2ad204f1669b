// One HTTP/2 channel to a relay, the calls open on it, and the bridge that lets a coroutine on the
// owning thread await a unary call made with gRPC's callback API.
//
// gRPC answers on its own threads. The answer is posted to the owning thread before anything
// reads it, so every state change happens there; the call's context, request and response live
// in one shared record that the callback keeps alive. Each call has its own one-shot answer: a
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
  // The reply's status is UNAVAILABLE without a call when the channel is shut down.
  template <class Resp, class Req, class Start>
  static QCoro::Task<UnaryReply<Resp>> unary(std::shared_ptr<RelayChannel> channel, Req request,
                                             CallOptions options, Start start);

 private:
  std::string target_;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<messaging::MessagingService::Stub> stub_;
  ThreadPoster poster_;
  std::map<std::uint64_t, grpc::ClientContext*> open_;
  std::uint64_t nextCallId_ = 1;
  bool shutDown_ = false;
  OneShot<bool> drained_;  // set when the last open call goes
};

template <class Resp, class Req, class Start>
QCoro::Task<UnaryReply<Resp>> RelayChannel::unary(std::shared_ptr<RelayChannel> channel,
                                                  Req request, CallOptions options, Start start) {
  if (channel->shutDown_) {
    co_return UnaryReply<Resp>{grpc::Status(grpc::StatusCode::UNAVAILABLE, "channel shut down"),
                               Resp()};
  }
  struct Call {
    grpc::ClientContext context;
    Req request;
    Resp response;
  };
  auto call = std::make_shared<Call>();
  call->request = std::move(request);
  channel->applyOptions(call->context, options);
  const std::uint64_t id = channel->track(&call->context);

  OneShot<grpc::Status> answered;
  start(channel->stub_->async(), &call->context, &call->request, &call->response,
        [call, poster = channel->poster_, answered](grpc::Status status) mutable {
          // gRPC's thread: hand over and touch nothing else. What this callback holds moves into
          // the posted work, which dies on the owning thread: gRPC destroys the callback itself
          // on its own thread, and the call record's context holds the gRPC channel.
          poster.post([answered = std::move(answered), call = std::move(call),
                       status = std::move(status)] { answered.set(status); });
        });
  grpc::Status status = co_await answered;
  channel->untrack(id);
  co_return UnaryReply<Resp>{std::move(status), std::move(call->response)};
}

}  // namespace tzm
