#include "tessamir_core/relay/message_stream.h"

#include <grpcpp/support/client_callback.h>

#include <mutex>
#include <utility>

namespace tzm {

// The gRPC side of the stream. Its callbacks run on gRPC's threads and only post: the stream's
// state is touched on the owning thread alone. Keeps itself alive until gRPC is done with it.
//
// Reads are asked for from the owning thread, outside gRPC's reactions, which gRPC allows only
// under a hold: the hold keeps the call from finishing while another read may still be started,
// and goes once no more will be (the stream ended, was cancelled, or drops what it reads).
//
// One message at a time is between the relay and the owner: the next read starts only once the
// owner has taken the message read before (counted it as read ahead), so what the owner counts
// is all that was read.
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
    AddHold();
    holding_ = true;
    reading_ = true;
    StartRead(&incoming_);
    StartCall();
  }

  // Owning thread: the next message, unless one is being read or handed over, or no more will be.
  void readNext() {
    std::lock_guard lock(mutex_);
    if (!holding_ || reading_ || handedOver_) return;
    reading_ = true;
    StartRead(&incoming_);
  }

  // Owning thread: the message posted last has reached the owner.
  void taken() {
    std::lock_guard lock(mutex_);
    handedOver_ = false;
  }

  // Owning thread: from now on every message is read and dropped here, so the call can end.
  void dropUnread() {
    bool release = false;
    {
      std::lock_guard lock(mutex_);
      dropping_ = true;
      if (holding_ && !reading_) {
        reading_ = true;
        StartRead(&incoming_);
      }
      // Reads go on from inside the reactions now, which need no hold.
      release = std::exchange(holding_, false);
    }
    if (release) RemoveHold();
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
    bool release = false;
    {
      std::lock_guard lock(mutex_);
      reading_ = false;
      if (!ok) {
        // The end follows in OnDone, once the hold is gone.
        release = std::exchange(holding_, false);
      } else if (dropping_) {
        incoming_.Clear();
        reading_ = true;
        StartRead(&incoming_);
        return;
      } else {
        // The owner asks for the next read once it has taken this one.
        handedOver_ = true;
        poster_.post([stream = stream_, message = std::move(incoming_)]() mutable {
          stream->onMessage(std::move(message));
        });
        incoming_.Clear();
      }
    }
    if (release) RemoveHold();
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
  std::mutex mutex_;
  bool holding_ = false;
  bool reading_ = false;
  bool handedOver_ = false;  // posted to the owner, not yet taken
  bool dropping_ = false;
  messaging::Message incoming_;
  std::shared_ptr<Call> self_;
  std::shared_ptr<MessageStream> stream_;
  ThreadPoster poster_;
};

std::shared_ptr<MessageStream> MessageStream::open(std::shared_ptr<RelayChannel> channel,
                                                   messaging::GetMessagesRequest request,
                                                   const CallOptions& options, Handlers handlers,
                                                   ReadAhead readAhead) {
  std::shared_ptr<MessageStream> stream(new MessageStream(std::move(handlers), readAhead));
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
  if (!subscribed_) return;
  subscribed_ = false;
  early_.clear();
  if (call_) call_->dropUnread();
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
    deliver(message, static_cast<std::int64_t>(message.ByteSizeLong()));
  }
}

void MessageStream::onMessage(messaging::Message message) {
  if (call_) call_->taken();
  if (!subscribed_) return;
  const auto bytes = static_cast<std::int64_t>(message.ByteSizeLong());
  ++aheadMessages_;
  aheadBytes_ += bytes;
  // The next read starts before this message is handed on: gRPC fetches it while the owner
  // works on this one, instead of one thread hop after the owner is done.
  readMore();
  if (!headersSeen_) {
    // Counted as read ahead until handed on and done with.
    early_.push_back(std::move(message));
    return;
  }
  deliver(message, bytes);
}

void MessageStream::deliver(const messaging::Message& message, std::int64_t bytes) {
  if (!handlers_.message) {
    settle(bytes);
    return;
  }
  OneShot<bool> taken = handlers_.message(message);
  taken.then([weak = weak_from_this(), bytes](bool) {
    if (auto stream = weak.lock()) stream->settle(bytes);
  });
}

void MessageStream::settle(std::int64_t bytes) {
  --aheadMessages_;
  aheadBytes_ -= bytes;
  readMore();
}

void MessageStream::readMore() {
  if (!subscribed_ || !call_) return;
  if (aheadMessages_ > 0 && (aheadMessages_ >= limit_.messages || aheadBytes_ >= limit_.bytes)) {
    return;
  }
  call_->readNext();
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
