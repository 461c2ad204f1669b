#include "tessamir_core/relay/attachment_transfer.h"

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/support/client_callback.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "tessamir_core/relay/grpc_status_error.h"
#include "tessamir_core/relay/relay_limits.h"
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

AttachmentDownloadBounds AttachmentDownloadBounds::forAnnounced(qint64 announcedBytes,
                                                                qint64 announcedChunks) {
  return {std::max<qint64>(announcedBytes, 0) + relaylimits::kDownloadByteMargin,
          std::max<qint64>(announcedChunks, 0) + relaylimits::kDownloadChunkMargin};
}

namespace {

// GetAttachment through gRPC's generic interface: its answers arrive as the received bytes
// rather than parsed messages. The request is one message followed by the client's half-close,
// as for any server-streaming call.
using ChunkStub = grpc::TemplatedGenericStub<messaging::GetAttachmentRequest, grpc::ByteBuffer>;

const std::string& getAttachmentMethod() {
  static const std::string method =
      std::string("/") + messaging::MessagingService::service_full_name() + "/GetAttachment";
  return method;
}

}  // namespace

// The gRPC side of one download. Each read is asked for by the owning thread once its consumer
// has room, so the chunks a relay sends wait in gRPC's flow control rather than in this process.
// Reads are started outside gRPC's reactions, which gRPC allows only under a hold: it keeps the
// call from finishing while another read may still be asked for, and goes once none will be
// (the stream ended, went beyond its bounds, or the owner stopped it).
class AttachmentDownload::Call final
    : public grpc::ClientBidiReactor<messaging::GetAttachmentRequest, grpc::ByteBuffer> {
 public:
  grpc::ClientContext context;
  messaging::GetAttachmentRequest request;

  explicit Call(AttachmentDownloadBounds bounds) : bounds_(bounds) {}

  void start(RelayChannel& channel, std::shared_ptr<Call> self,
             std::shared_ptr<AttachmentDownload> download, ThreadPoster poster) {
    self_ = std::move(self);
    download_ = std::move(download);
    poster_ = std::move(poster);
    ChunkStub(channel.grpcChannel())
        .PrepareBidiStreamingCall(&context, getAttachmentMethod(), grpc::StubOptions(), this);
    StartWriteLast(&request, grpc::WriteOptions());
    AddHold();
    holding_ = true;
    reading_ = true;
    StartRead(&incoming_);
    StartCall();
  }

  // Owning thread: makes sure a chunk is on its way: reads the next one, unless one is being
  // read or was read and has not reached the owner yet (the client then holds one chunk, never
  // two). Gives whether one is on its way; false once no more will be.
  bool readNext() {
    std::lock_guard lock(mutex_);
    if (!holding_) return false;
    if (!reading_ && !posted_) {
      reading_ = true;
      StartRead(&incoming_);
    }
    return true;
  }

  // Owning thread: the chunk read last has reached the owner.
  void handedOver() {
    std::lock_guard lock(mutex_);
    posted_ = false;
  }

  // Owning thread, after cancelling the context: no further read is asked for.
  void stop() {
    bool release = false;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      // A read under way fails (or brings a chunk that is dropped) and lets go of the hold then.
      if (!reading_) release = std::exchange(holding_, false);
    }
    if (release) RemoveHold();
  }

  void OnReadDone(bool ok) override {
    bool release = false;
    {
      std::lock_guard lock(mutex_);
      reading_ = false;
      if (ok && !stopped_) {
        // Every byte of the message counts, not only chunkData: a relay may pad any field.
        received_ += static_cast<qint64>(incoming_.Length());
        ++chunks_;
        if (received_ > bounds_.maxBytes) stop_ = Stop::bytes;
        if (chunks_ > bounds_.maxChunks) stop_ = Stop::chunks;
        if (stop_ == Stop::none) {
          try {
            // The owner asks for the next one once this one is in and it has room.
            posted_ = true;
            poster_.post([download = download_, chunk = parseAttachmentChunk(incoming_)]() mutable {
              download->onChunk(std::move(chunk));
            });
            return;
          } catch (const AttachmentChunkWireError& e) {
            stop_ = Stop::malformed;
            malformed_ = e.what();
          }
        }
        stopped_ = true;
        context.TryCancel();  // the call ends
      }
      // Not ok: the end follows in OnDone, once the hold is gone.
      incoming_.Clear();
      release = std::exchange(holding_, false);
    }
    if (release) RemoveHold();
  }

  void OnDone(const grpc::Status& status) override {
    // The last callback; this object goes to the owning thread with its outcome.
    ThreadPoster poster = poster_;
    poster.post([download = std::move(download_), self = std::move(self_), status, stop = stop_,
                 malformed = malformed_]() mutable {
      download->onDone(status, stop, std::move(malformed));
    });
  }

 private:
  const AttachmentDownloadBounds bounds_;
  std::mutex mutex_;
  bool holding_ = false;
  bool reading_ = false;
  bool stopped_ = false;
  bool posted_ = false;  // a chunk read is on its way to the owner
  qint64 received_ = 0;
  qint64 chunks_ = 0;
  Stop stop_ = Stop::none;
  std::string malformed_;
  grpc::ByteBuffer incoming_;
  std::shared_ptr<Call> self_;
  std::shared_ptr<AttachmentDownload> download_;
  ThreadPoster poster_;
};

std::shared_ptr<AttachmentDownload> AttachmentDownload::open(
    std::shared_ptr<RelayChannel> channel, messaging::GetAttachmentRequest request,
    const CallOptions& options, AttachmentDownloadBounds bounds,
    std::chrono::milliseconds idleLimit) {
  std::shared_ptr<AttachmentDownload> download(new AttachmentDownload(bounds, idleLimit));
  download->channel_ = channel;
  if (channel->isShutDown()) {
    channel->poster().post([download] {
      download->onDone(grpc::Status(grpc::StatusCode::UNAVAILABLE, "channel shut down"), Stop::none,
                       {});
    });
    return download;
  }
  download->idleTimer_ = std::make_unique<QTimer>();
  download->idleTimer_->setSingleShot(true);
  download->idleTimer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(download->idleTimer_.get(), &QTimer::timeout,
                   [weak = std::weak_ptr<AttachmentDownload>(download)] {
                     if (auto d = weak.lock()) d->onIdle();
                   });
  download->idleTimer_->start(idleLimit);
  auto call = std::make_shared<Call>(bounds);
  call->request = std::move(request);
  channel->applyOptions(call->context, options);
  download->call_ = call;
  download->trackId_ = channel->track(&call->context);
  download->tracked_ = true;
  call->start(*channel, call, download, channel->poster());
  return download;
}

QCoro::Task<std::optional<ReceivedAttachmentChunk>> AttachmentDownload::next() {
  const auto keep = shared_from_this();
  while (true) {
    if (!chunks_.empty()) {
      ReceivedAttachmentChunk chunk = std::move(chunks_.front());
      chunks_.pop_front();
      co_return chunk;
    }
    if (end_) {
      if (end_->ok()) co_return std::nullopt;
      throw GrpcStatusError(*end_);
    }
    // The consumer has let go of its last chunk and waits: only now is the next one read.
    readNext();
    const OneShot<bool> arrived = arrived_;
    co_await arrived;
  }
}

void AttachmentDownload::cancel() {
  if (end_ || !call_) return;
  call_->context.TryCancel();
  call_->stop();
}

void AttachmentDownload::readNext() {
  if (end_ || !call_) return;
  // The idle limit runs only while the reader waits for a chunk: a reader that takes its time
  // is no stalled relay.
  if (call_->readNext() && idleTimer_) idleTimer_->start(idleLimit_);
}

void AttachmentDownload::wake() {
  const OneShot<bool> arrived = std::exchange(arrived_, OneShot<bool>());
  arrived.set(true);
}

void AttachmentDownload::onChunk(ReceivedAttachmentChunk chunk) {
  if (end_) return;
  if (idleTimer_) idleTimer_->stop();  // nothing is asked of the relay until the reader is back
  if (call_) call_->handedOver();
  chunks_.push_back(std::move(chunk));
  wake();
}

void AttachmentDownload::onIdle() {
  if (end_ || !call_) return;
  idled_ = true;
  call_->context.TryCancel();
  call_->stop();
}

void AttachmentDownload::onDone(grpc::Status status, Stop stop, std::string malformed) {
  if (tracked_) {
    if (auto channel = channel_.lock()) channel->untrack(trackId_);
    tracked_ = false;
  }
  if (idleTimer_) idleTimer_->stop();
  std::string abandoned;
  if (stop == Stop::bytes) {
    abandoned = "Attachment download exceeds its size limit of " +
                std::to_string(bounds_.maxBytes) + " bytes";
    status = grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, abandoned);
  } else if (stop == Stop::chunks) {
    abandoned =
        "Attachment download exceeds its limit of " + std::to_string(bounds_.maxChunks) + " chunks";
    status = grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, abandoned);
  } else if (stop == Stop::malformed) {
    abandoned = std::move(malformed);
    status = grpc::Status(grpc::StatusCode::INTERNAL, abandoned);
  } else if (idled_ && !status.ok()) {
    abandoned =
        "Attachment download stalled: no chunk for " + std::to_string(idleLimit_.count()) + " ms";
    status = grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, abandoned);
  }
  if (!abandoned.empty()) {
    Zlog::log()->error(QStringLiteral("[GRPC] ERR: getAttachment() abandoned: ") +
                       QString::fromStdString(abandoned));
  }
  end_ = std::move(status);
  // A consumer may drop the last other reference while it is woken.
  const auto keep = shared_from_this();
  call_.reset();
  finished_.set(true);
  wake();
}

}  // namespace tzm
