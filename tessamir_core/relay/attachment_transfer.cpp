#include "tessamir_core/relay/attachment_transfer.h"

#include <grpcpp/support/client_callback.h>

#include <mutex>
#include <utility>

#include "tessamir_core/relay/grpc_status_error.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// The gRPC side of one upload. The owning thread issues every write, and a hold keeps gRPC from
// finishing the call while it still may; each outcome is posted back there.
class UploadCall final : public grpc::ClientWriteReactor<messaging::AttachmentChunk> {
 public:
  grpc::ClientContext context;
  messaging::SendResponse response;

  void start(messaging::MessagingService::Stub& stub, std::shared_ptr<UploadCall> self,
             ThreadPoster poster) {
    self_ = std::move(self);
    poster_ = std::move(poster);
    stub.async()->SendAttachment(&context, &response, this);
    AddHold();
    StartCall();
  }

  // Owning thread. Gives whether the chunk went out; the relay may have ended the call.
  OneShot<bool> write(messaging::AttachmentChunk chunk) {
    outgoing_ = std::move(chunk);
    written_ = OneShot<bool>();
    StartWrite(&outgoing_);
    return written_;
  }
  void finishWrites() {
    StartWritesDone();
    release();
  }
  void abandon() {
    context.TryCancel();
    release();
  }
  // Owning thread: no further write will be issued.
  void release() {
    if (released_) return;
    released_ = true;
    RemoveHold();
  }
  [[nodiscard]] OneShot<grpc::Status> done() const { return done_; }

  void OnWriteDone(bool ok) override {
    poster_.post([self = self_, ok] { self->written_.set(ok); });
  }
  void OnDone(const grpc::Status& status) override {
    // The last callback; this object goes to the owning thread with its outcome.
    ThreadPoster poster = poster_;
    poster.post([self = std::move(self_), status] { self->done_.set(status); });
  }

 private:
  std::shared_ptr<UploadCall> self_;
  ThreadPoster poster_;
  messaging::AttachmentChunk outgoing_;
  OneShot<bool> written_;
  OneShot<grpc::Status> done_;
  bool released_ = false;
};

}  // namespace

QCoro::Task<AttachmentUploadOutcome> uploadAttachment(std::shared_ptr<RelayChannel> channel,
                                                      AttachmentChunkSource source,
                                                      CallOptions options) {
  AttachmentUploadOutcome outcome;
  if (channel->isShutDown()) {
    outcome.status = grpc::Status(grpc::StatusCode::UNAVAILABLE, "channel shut down");
    co_return outcome;
  }
  auto call = std::make_shared<UploadCall>();
  channel->applyOptions(call->context, options);
  const std::uint64_t id = channel->track(&call->context);
  const OneShot<grpc::Status> done = call->done();
  call->start(channel->stub(), call, channel->poster());

  while (true) {
    std::optional<messaging::AttachmentChunk> chunk;
    try {
      chunk = source();
    } catch (const GrpcStatusError& e) {
      outcome.sourceStatus = e.status();
    } catch (const std::exception& e) {
      outcome.sourceError = e.what();
    }
    if (outcome.sourceStatus || outcome.sourceError) {
      call->abandon();
      break;
    }
    if (!chunk) {
      call->finishWrites();
      break;
    }
    if (!co_await call->write(std::move(*chunk))) {
      call->release();  // the relay ended the call; its status says why
      break;
    }
  }
  outcome.status = co_await done;
  channel->untrack(id);
  outcome.response = std::move(call->response);
  co_return outcome;
}

// The gRPC side of one download: reads on for as long as the cap allows and posts each chunk.
class AttachmentDownload::Call final : public grpc::ClientReadReactor<messaging::AttachmentChunk> {
 public:
  grpc::ClientContext context;
  messaging::GetAttachmentRequest request;

  Call(qint64 maxBytes) : maxBytes_(maxBytes) {}

  void start(messaging::MessagingService::Stub& stub, std::shared_ptr<Call> self,
             std::shared_ptr<AttachmentDownload> download, ThreadPoster poster) {
    self_ = std::move(self);
    download_ = std::move(download);
    poster_ = std::move(poster);
    stub.async()->GetAttachment(&context, &request, this);
    StartRead(&incoming_);
    StartCall();
  }

  // gRPC runs one read callback of a call at a time, so the count needs no lock.
  void OnReadDone(bool ok) override {
    if (!ok) return;  // the end follows in OnDone
    received_ += static_cast<qint64>(incoming_.chunkdata().size());
    if (received_ > maxBytes_) {
      oversized_ = true;
      context.TryCancel();  // no further read: the call ends
      return;
    }
    poster_.post([download = download_, chunk = std::move(incoming_)]() mutable {
      download->onChunk(std::move(chunk));
    });
    incoming_.Clear();
    StartRead(&incoming_);
  }

  void OnDone(const grpc::Status& status) override {
    ThreadPoster poster = poster_;
    poster.post([download = std::move(download_), self = std::move(self_), status,
                 oversized = oversized_] { download->onDone(status, oversized); });
  }

 private:
  const qint64 maxBytes_;
  qint64 received_ = 0;
  bool oversized_ = false;
  messaging::AttachmentChunk incoming_;
  std::shared_ptr<Call> self_;
  std::shared_ptr<AttachmentDownload> download_;
  ThreadPoster poster_;
};

std::shared_ptr<AttachmentDownload> AttachmentDownload::open(
    std::shared_ptr<RelayChannel> channel, messaging::GetAttachmentRequest request,
    const CallOptions& options, qint64 maxBytes) {
  std::shared_ptr<AttachmentDownload> download(new AttachmentDownload(maxBytes));
  download->channel_ = channel;
  if (channel->isShutDown()) {
    channel->poster().post([download] {
      download->onDone(grpc::Status(grpc::StatusCode::UNAVAILABLE, "channel shut down"), false);
    });
    return download;
  }
  auto call = std::make_shared<Call>(maxBytes);
  call->request = std::move(request);
  channel->applyOptions(call->context, options);
  download->call_ = call;
  download->trackId_ = channel->track(&call->context);
  download->tracked_ = true;
  call->start(channel->stub(), call, download, channel->poster());
  return download;
}

QCoro::Task<std::optional<messaging::AttachmentChunk>> AttachmentDownload::next() {
  const auto keep = shared_from_this();
  while (true) {
    if (!chunks_.empty()) {
      messaging::AttachmentChunk chunk = std::move(chunks_.front());
      chunks_.pop_front();
      co_return chunk;
    }
    if (end_) {
      if (end_->ok()) co_return std::nullopt;
      throw GrpcStatusError(*end_);
    }
    const OneShot<bool> arrived = arrived_;
    co_await arrived;
  }
}

void AttachmentDownload::cancel() {
  if (end_) return;
  if (call_) call_->context.TryCancel();
}

void AttachmentDownload::wake() {
  const OneShot<bool> arrived = std::exchange(arrived_, OneShot<bool>());
  arrived.set(true);
}

void AttachmentDownload::onChunk(messaging::AttachmentChunk chunk) {
  if (end_) return;
  chunks_.push_back(std::move(chunk));
  wake();
}

void AttachmentDownload::onDone(grpc::Status status, bool oversized) {
  if (tracked_) {
    if (auto channel = channel_.lock()) channel->untrack(trackId_);
    tracked_ = false;
  }
  if (oversized) {
    const std::string text =
        "Attachment download exceeds its size limit of " + std::to_string(maxBytes_) + " bytes";
    Zlog::log()->error(QStringLiteral("[GRPC] ERR: getAttachment() abandoned: ") +
                       QString::fromStdString(text));
    status = grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, text);
  }
  end_ = std::move(status);
  // A consumer may drop the last other reference while it is woken.
  const auto keep = shared_from_this();
  call_.reset();
  finished_.set(true);
  wake();
}

}  // namespace tzm
