#include "tessamir_core/relay/message_stream.h"

#include <grpcpp/support/client_callback.h>

#include <utility>

namespace tzm {

// The gRPC side of the stream. Its callbacks run on gRPC's threads and only post: the stream's
// state is touched on the owning thread alone. Keeps itself alive until gRPC is done with it.
class MessageStream::Call final : public grpc::ClientReadReactor<messaging::Message> {
 public:
  grpc::ClientContext context;
  messaging::GetMessagesRequest request;

  void start(messaging::MessagingService::Stub& stub, std::shared_ptr<Call> self,
             std::shared_ptr<MessageStream> stream, ThreadPoster poster) {
    self_ = std::move(self);
    stream_ = std::move(stream);
    poster_ = std::move(poster);
    stub.async()->GetMessages(&context, &request, this);
    StartRead(&incoming_);
    StartCall();
  }

  void OnReadInitialMetadataDone(bool ok) override {
    Headers headers;
    if (ok) {
      for (const auto& [key, value] : context.GetServerInitialMetadata()) {
        headers.emplace(std::string(key.data(), key.size()),
                        std::string(value.data(), value.size()));
      }
    }
    poster_.post(
        [stream = stream_, ok, headers = std::move(headers)] { stream->onHeaders(ok, headers); });
  }

  void OnReadDone(bool ok) override {
    if (!ok) return;  // the end follows in OnDone
    poster_.post([stream = stream_, message = std::move(incoming_)]() mutable {
      stream->onMessage(std::move(message));
    });
    incoming_.Clear();
    StartRead(&incoming_);
  }

  void OnDone(const grpc::Status& status) override {
    // The last callback. The stream and this call (whose context holds the gRPC channel) go
    // along to the owning thread and are let go of there, never on gRPC's thread. Once posted,
    // this object may be gone: nothing of it is touched after the post.
    ThreadPoster poster = poster_;
    poster.post(
        [stream = std::move(stream_), self = std::move(self_), status] { stream->onDone(status); });
  }

 private:
  messaging::Message incoming_;
  std::shared_ptr<Call> self_;
  std::shared_ptr<MessageStream> stream_;
  ThreadPoster poster_;
};

std::shared_ptr<MessageStream> MessageStream::open(std::shared_ptr<RelayChannel> channel,
                                                   messaging::GetMessagesRequest request,
                                                   const CallOptions& options, Handlers handlers) {
  std::shared_ptr<MessageStream> stream(new MessageStream(std::move(handlers)));
  stream->channel_ = channel;
  if (channel->isShutDown()) {
    channel->poster().post([stream] {
      stream->onHeaders(false, {});
      stream->onDone(grpc::Status(grpc::StatusCode::UNAVAILABLE, "channel shut down"));
    });
    return stream;
  }
  auto call = std::make_shared<Call>();
  call->request = std::move(request);
  channel->applyOptions(call->context, options);
  stream->call_ = call;
  stream->trackId_ = channel->track(&call->context);
  stream->tracked_ = true;
  call->start(channel->stub(), call, stream, channel->poster());
  return stream;
}

// The handlers stay until the end: one of them may be running when it unsubscribes.
void MessageStream::unsubscribe() {
  subscribed_ = false;
  early_.clear();
}

void MessageStream::cancel() {
  unsubscribe();
  if (call_) call_->context.TryCancel();
}

void MessageStream::onHeaders(bool received, const Headers& headers) {
  headersSeen_ = true;
  if (received && subscribed_ && handlers_.headers) handlers_.headers(headers);
  std::vector<messaging::Message> early = std::move(early_);
  early_.clear();
  for (const auto& message : early) {
    if (!subscribed_) break;
    if (handlers_.message) handlers_.message(message);
  }
}

void MessageStream::onMessage(messaging::Message message) {
  if (!subscribed_) return;
  if (!headersSeen_) {
    early_.push_back(std::move(message));
    return;
  }
  if (handlers_.message) handlers_.message(message);
}

void MessageStream::onDone(const grpc::Status& status) {
  if (tracked_) {
    if (auto channel = channel_.lock()) channel->untrack(trackId_);
    tracked_ = false;
  }
  // A handler may drop the last other reference to this stream.
  auto keep = shared_from_this();
  finished_.set(true);
  const bool deliver = subscribed_;
  unsubscribe();
  Handlers handlers = std::exchange(handlers_, Handlers{});
  if (deliver && handlers.done) handlers.done(status);
}

}  // namespace tzm
