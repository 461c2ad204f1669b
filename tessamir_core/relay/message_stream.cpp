#include "tessamir_core/relay/message_stream.h"

#include <grpcpp/support/client_callback.h>

#include <mutex>
#include <utility>

namespace tzm {

// The gRPC side of the stream. Its callbacks run on gRPC's threads and only post: the stream's
// state is touched on the owning thread alone. Keeps itself alive until gRPC is done with it.
//
// The read-ahead is counted here, under the mutex, so the next read starts inside the reaction
// that finished the last one while the limits allow: a message never waits for a hop to the
// owning thread and back before it is asked for. Messages read go to the owner in order, many per
// post: one post drains whatever came meanwhile. What the owner settles is counted off from its
// thread, which restarts reading once the limits allow again.
//
// Reads asked for from the owning thread, outside gRPC's reactions, are allowed only under a
// hold: the hold keeps the call from finishing while another read may still be started, and goes
// once no more will be (the stream ended, was cancelled, or drops what it reads).
class MessageStream::Call final : public grpc::ClientReadReactor<messaging::Message> {
 public:
  grpc::ClientContext context;
  messaging::GetMessagesRequest request;

  explicit Call(ReadAhead limit) : limit_(limit) {}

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

  // Owning thread: the owner is done with a message of `bytes`.
  void settled(std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    --aheadMessages_;
    aheadBytes_ -= bytes;
  }

  // Owning thread: reading goes on if it stopped at the limits and they allow it again.
  void resume() {
    std::lock_guard lock(mutex_);
    if (holding_ && !reading_ && !dropping_ && underLimits()) {
      reading_ = true;
      StartRead(&incoming_);
    }
  }

  // Owning thread: from now on every message is read and dropped here, so the call can end.
  void dropUnread() {
    bool release = false;
    {
      std::lock_guard lock(mutex_);
      dropping_ = true;
      arrived_.clear();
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
    bool drain = false;
    bool readNext = false;
    {
      std::lock_guard lock(mutex_);
      reading_ = false;
      if (!ok) {
        // The end follows in OnDone, once the hold is gone.
        release = std::exchange(holding_, false);
      } else if (dropping_) {
        incoming_.Clear();
        reading_ = readNext = true;
      } else {
        ++aheadMessages_;
        aheadBytes_ += static_cast<std::int64_t>(incoming_.ByteSizeLong());
        arrived_.push_back(std::move(incoming_));
        incoming_.Clear();
        drain = !std::exchange(drainPosted_, true);
        if (underLimits()) reading_ = readNext = true;
      }
    }
    // Both outside the lock: the owner's drain takes it as soon as the post wakes it, and the
    // next read may write to the socket. Inside this reaction the call cannot finish meanwhile.
    if (drain) poster_.post([stream = stream_] { stream->call_->drainTo(*stream); });
    if (readNext) StartRead(&incoming_);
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
  // Owning thread: hands on what arrived since the last drain, in order.
  void drainTo(MessageStream& stream) {
    std::vector<messaging::Message> arrived;
    {
      std::lock_guard lock(mutex_);
      drainPosted_ = false;
      arrived.swap(arrived_);
    }
    for (messaging::Message& message : arrived) stream.onMessage(std::move(message));
  }

  // At least one message is always let through, however large.
  [[nodiscard]] bool underLimits() const {
    return aheadMessages_ == 0 ||
           (aheadMessages_ < limit_.messages && aheadBytes_ < limit_.bytes);
  }

  const ReadAhead limit_;
  std::mutex mutex_;
  bool holding_ = false;
  bool reading_ = false;
  bool dropping_ = false;
  bool drainPosted_ = false;
  // Read and not yet settled by the owner, including what waits in `arrived_`.
  int aheadMessages_ = 0;
  std::int64_t aheadBytes_ = 0;
  std::vector<messaging::Message> arrived_;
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
  auto call = std::make_shared<Call>(stream->limit_);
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
  const auto bytes = static_cast<std::int64_t>(message.ByteSizeLong());
  if (!subscribed_) {
    if (call_) call_->settled(bytes);  // dropped: the call reads on regardless
    return;
  }
  ++aheadMessages_;
  aheadBytes_ += bytes;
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
  if (call_) call_->settled(bytes);
  readMore();
}

// The call reads on by itself while under the limits; once it stopped there, what the owner
// settles lets it go on.
void MessageStream::readMore() {
  if (call_) call_->resume();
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
