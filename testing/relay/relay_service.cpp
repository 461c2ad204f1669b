/*
 * Answers the relay's gRPC calls with callback reactors that are created per call and delete
 * themselves in OnDone. The fault switches can fail a call at once, or park it until it is
 * released, aborted or cancelled; otherwise its request goes to the core. Unary calls share one
 * template, while the message stream, the attachment download and the upload have reactors of
 * their own. A parked call is known by its id, and taking it out of parking decides who may finish
 * it. gRPC accepts one Finish per call and one write at a time, and most of the flags and locks
 * here serve those two rules.
 */
#include "testing/relay/relay_service.h"

#include <google/protobuf/unknown_field_set.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

namespace tzm::testrelay {

namespace {

using Token = std::optional<std::string>;

// Ids start at 1 and are shared by all reactor kinds: the first call in the process gets 1, the
// next 2. Parked calls are looked up by this id, so two live calls must not share one; the atomic
// keeps that true when gRPC threads draw ids at once.
std::uint64_t nextCallId() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

// Keeps a missing token (nullopt) apart from one that was sent but is empty, so the core can tell
// the two cases apart.
Token tokenOf(const grpc::CallbackServerContext* ctx) {
  const auto& metadata = ctx->client_metadata();
  auto it = metadata.find(kRelayTokenMetadata);
  if (it == metadata.end()) return std::nullopt;
  // The metadata value is a view with a length and no terminator, so the string is built from both
  // parts.
  return std::string(it->second.data(), it->second.size());
}

// A unary call; ends itself when the caller gives up while the call is parked.
class UnaryCall final : public grpc::ServerUnaryReactor {
 public:
  explicit UnaryCall(RelayFaults& faults) : faults_(faults) {}
  std::uint64_t id() const { return id_; }

  // The result of unpark settles the race with a release: if the call is no longer parked, its run
  // or abort callback finishes it, and a second Finish here would break gRPC's contract.
  void OnCancel() override {
    if (faults_.unpark(id_)) Finish(grpc::Status::CANCELLED);
  }
  // OnDone is the last reaction gRPC delivers, so nothing uses the object afterwards. It also
  // means that the reactor has to come from new.
  void OnDone() override { delete this; }

 private:
  RelayFaults& faults_;
  const std::uint64_t id_ = nextCallId();
};

// One user's GetMessages stream: headers first, then the stored messages, then live ones, one
// write at a time from an outbox that the core fills from any thread.
class MessageStream final : public grpc::ServerWriteReactor<messaging::Message>,
                            public MessageSink {
 public:
  // The token is copied out of the metadata here, so a stream that is parked first still opens
  // with the token it arrived with.
  MessageStream(RelayCore& core, RelayFaults& faults, grpc::CallbackServerContext* ctx,
                std::uint32_t userId)
      : core_(core), faults_(faults), ctx_(ctx), userId_(userId), token_(tokenOf(ctx)) {}

  // A failure switch wins over a stall. The parked callbacks hold a bare this, which stays valid
  // because OnDone cannot come before some path has called Finish.
  void start() {
    if (auto failure = faults_.failure(RelayMethod::GetMessages)) {
      end(*failure);
      return;
    }
    if (faults_.parkIfStalled(
            RelayMethod::GetMessages, id_, [this] { proceed(); },
            [this](const grpc::Status& status) { end(status); })) {
      return;
    }
    proceed();
  }

  // Metadata has to be added before the headers leave, so the loop comes first. When the headers
  // are withheld they stay queued in the context, and gRPC sends them with the first write or with
  // the final status.
  void open(const StreamHeaders& headers) override {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    for (const auto& [key, value] : headers) ctx_->AddInitialMetadata(key, value);
    // Without this the headers would wait for the first message, and an empty queue has none.
    if (!faults_.streamHeadersWithheld()) StartSendInitialMetadata();
  }

  // While a write is under way this only queues the message, and OnWriteDone picks it up later.
  // Once the stream is finished, messages are dropped and never reported as delivered.
  void push(const messaging::Message& message, Kind kind) override {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    outbox_.push_back(Entry{message, kind});
    writeNextLocked();
  }

  // Serves the core as well as the abort callback of a parked stream. Calling it again is
  // harmless, because finishLocked lets just the first status through.
  void end(const grpc::Status& status) override {
    std::lock_guard lock(mutex_);
    finishLocked(status);
  }

  // Frees the write slot and starts the next write under the lock, then reports the delivery to
  // the core with the lock released, since the core calls into this stream through methods that
  // take the same lock.
  void OnWriteDone(bool ok) override {
    std::uint64_t delivered = 0;
    {
      std::lock_guard lock(mutex_);
      writing_ = false;
      if (!ok) {
        finishLocked(grpc::Status::CANCELLED);
        return;
      }
      // This must be read before writeNextLocked replaces current_. Stored and injected messages
      // leave delivered at 0, which means there is nothing to report.
      if (current_.kind == Kind::Live) delivered = current_.message.serverseq();
      if (current_.flood) faults_.countFloodWritten();
      writeNextLocked();
    }
    if (delivered != 0) core_.markDelivered(userId_, delivered);
  }

  // The result of unpark can be ignored here, unlike in the other reactors, because finished_
  // already prevents a second Finish. The call is still needed so that a parked proceed() does not
  // run later.
  void OnCancel() override {
    (void)faults_.unpark(id_);
    std::lock_guard lock(mutex_);
    finishLocked(grpc::Status::CANCELLED);
  }

  void OnDone() override {
    // The core has to let go of the sink before the object is deleted, or a push from another
    // thread would reach freed memory.
    core_.closeStream(this);
    { std::lock_guard barrier(mutex_); }  // whoever called Finish has let go of the lock
    delete this;
  }

 private:
  struct Entry {
    messaging::Message message;
    Kind kind = Kind::Live;
    // Marks messages made by writeNextLocked for a flood, so that OnWriteDone counts them once
    // they are written.
    bool flood = false;
  };

  // Runs directly from start() or later, when a parked call is released.
  void proceed() {
    if (auto early = faults_.streamEndBeforeHeaders()) {
      end(*early);
      return;
    }
    // The core answers through open() and push() on this object. Both take mutex_, which is not
    // recursive, so it must not be held across this call.
    grpc::Status status = core_.openStream(userId_, token_, this, faults_.streamHeaders());
    if (!status.ok()) {
      end(status);
      return;
    }
    // The core may already be pushing from other threads, hence the lock. The write is started by
    // hand because with an empty outbox no OnWriteDone would come to start the flood.
    if (auto flood = faults_.takeFlood()) {
      std::lock_guard lock(mutex_);
      flood_ = flood;
      writeNextLocked();
    }
  }

  // The caller must hold mutex_. Queued messages go first, and flood messages fill in only when
  // the outbox is empty, so a flood does not hold back real traffic by more than the write in
  // progress.
  void writeNextLocked() {
    if (finished_ || writing_) return;
    if (!outbox_.empty()) {
      current_ = std::move(outbox_.front());
      outbox_.pop_front();
    } else if (flood_ && floodNext_ < flood_->count) {
      // Made one at a time: the flood costs the relay nothing while the client holds it back.
      current_ = Entry{};
      current_.kind = Kind::Injected;
      current_.flood = true;
      current_.message.set_fromrlyuserid(flood_->fromUserId);
      current_.message.set_torlychanid(flood_->toChanId);
      // The increment is done here and the next line reuses the result, so a flood of 3 carries 1,
      // 2, 3 in both fields.
      current_.message.set_serverseq(static_cast<std::uint64_t>(++floodNext_));
      current_.message.set_sendercounter(static_cast<std::uint32_t>(floodNext_));
      current_.message.set_data(std::string(static_cast<std::size_t>(flood_->payloadBytes), 'f'));
    } else {
      return;
    }
    writing_ = true;
    // gRPC gets a pointer, so current_ must stay untouched until OnWriteDone; writing_ guarantees
    // that.
    StartWrite(&current_.message);
  }

  // The caller must hold mutex_. The first status wins: a cancel that arrives after a normal end,
  // or a failed write after a cancel, changes nothing.
  void finishLocked(const grpc::Status& status) {
    if (finished_) return;
    finished_ = true;
    Finish(status);
  }

  RelayCore& core_;
  RelayFaults& faults_;
  grpc::CallbackServerContext* const ctx_;
  const std::uint32_t userId_;
  const Token token_;
  const std::uint64_t id_ = nextCallId();

  std::mutex mutex_;
  std::deque<Entry> outbox_;
  Entry current_;  // the message being written
  bool writing_ = false;
  bool finished_ = false;
  std::optional<RelayFaults::Flood> flood_;
  int floodNext_ = 0;
};

// GetAttachment: the stored chunks in order, then the end of the stream (or what a download
// fault makes of them).
class ChunkDownload final : public grpc::ServerWriteReactor<messaging::AttachmentChunk> {
 public:
  ChunkDownload(RelayCore& core, RelayFaults& faults, grpc::CallbackServerContext* ctx,
                const messaging::GetAttachmentRequest* req)
      : core_(core), faults_(faults), ctx_(ctx), req_(req) {}

  // Same order as for the message stream: a failure first, then a possible stall, then the work.
  void start() {
    if (auto failure = faults_.failure(RelayMethod::GetAttachment)) {
      Finish(*failure);
      return;
    }
    if (faults_.parkIfStalled(
            RelayMethod::GetAttachment, id_, [this] { proceed(); },
            [this](const grpc::Status& status) { Finish(status); })) {
      return;
    }
    proceed();
  }

  // A chunk is counted only when gRPC reports its write as done, so a failed write is not
  // included.
  void OnWriteDone(bool ok) override {
    if (!ok) {
      Finish(grpc::Status::CANCELLED);
      return;
    }
    core_.countDownloadChunk();
    writeNext();
  }
  void OnCancel() override {
    // Unless parked or stalled, a write is under way and fails, which ends the call.
    if (faults_.unpark(id_)) Finish(grpc::Status::CANCELLED);
    // writeNext() may be setting stalled_ on another thread. A stalled download has no write
    // pending whose failure could end it, so the cancel has to do so.
    std::lock_guard lock(mutex_);
    if (stalled_ && !finished_) {
      finished_ = true;
      Finish(grpc::Status::CANCELLED);
    }
  }
  void OnDone() override {
    { std::lock_guard barrier(mutex_); }  // OnCancel has let go of the lock
    delete this;
  }

 private:
  void proceed() {
    // On a refusal the client gets just the status and no chunks.
    grpc::Status status = core_.fetchTransfer(*req_, tokenOf(ctx_), &transfer_);
    if (!status.ok()) {
      Finish(status);
      return;
    }
    // The fault is read once per download, so changing the switch midway does not affect a
    // download that is already running.
    fault_ = faults_.downloadFault();
    writeNext();
  }

  // Sends exactly one chunk, or ends or stalls the call; OnWriteDone calls it again for the next
  // one.
  void writeNext() {
    std::lock_guard lock(mutex_);
    // A value of 2 lets two chunks out and stalls on the third call, 0 stalls before the first
    // chunk, and a negative value turns the stall off.
    if (fault_ && fault_->stallAfterChunks >= 0 && sent_ == fault_->stallAfterChunks) {
      stalled_ = true;  // OnCancel ends it
      return;
    }
    const std::size_t stored = transfer_->chunks.size();
    const bool endless = fault_ && fault_->emptyChunks < 0;
    const std::size_t empties =
        fault_ && !endless ? static_cast<std::size_t>(fault_->emptyChunks) : 0;
    // With 2 stored chunks and emptyChunks at 3, next_ values 0 and 1 send stored chunks, 2 to 4
    // send empty ones, and 5 ends the call. A negative emptyChunks never reaches the end.
    if (next_ >= stored + empties && !endless) {
      finished_ = true;
      Finish(grpc::Status::OK);
      return;
    }
    if (next_ < stored) {
      // This is a copy, so the padding below does not alter the stored transfer, which other
      // downloads may be reading.
      current_ = transfer_->chunks[next_];
      if (fault_) current_.mutable_thumbnaildata()->append(fault_->padThumbnailBytes, 't');
    } else {
      current_.Clear();
      // Extra chunks carry on the id and the numbering but hold no data. front() needs at least
      // one stored chunk; complete() does not pass an empty list to the core.
      current_.set_transferid(transfer_->chunks.front().transferid());
      current_.set_sequencenumber(static_cast<std::uint32_t>(next_));
    }
    if (fault_ && fault_->wrongTypeChunkDataFrom >= 0 &&
        next_ >= static_cast<std::size_t>(fault_->wrongTypeChunkDataFrom)) {
      // Adds a record with the number of the chunk data field but varint wire type, which the
      // typed setters cannot produce. current_ is overwritten or cleared for each chunk, so these
      // records do not pile up.
      current_.GetReflection()->MutableUnknownFields(&current_)->AddVarint(
          messaging::AttachmentChunk::kChunkDataFieldNumber, 1);
    }
    ++next_;
    ++sent_;
    StartWrite(&current_);
  }

  RelayCore& core_;
  RelayFaults& faults_;
  grpc::CallbackServerContext* const ctx_;
  const messaging::GetAttachmentRequest* const req_;
  const std::uint64_t id_ = nextCallId();
  // Shared ownership keeps the chunks alive until this download ends, even if the core lets go of
  // the transfer meanwhile.
  std::shared_ptr<const StoredTransfer> transfer_;
  std::optional<RelayFaults::DownloadFault> fault_;
  std::mutex mutex_;
  messaging::AttachmentChunk current_;
  std::size_t next_ = 0;
  int sent_ = 0;
  bool stalled_ = false;
  bool finished_ = false;
};

// SendAttachment: chunks must come consecutively from 0; the transfer is stored once all the
// announced chunks are in and the client has ended its stream.
class ChunkUpload final : public grpc::ServerReadReactor<messaging::AttachmentChunk> {
 public:
  ChunkUpload(RelayCore& core, RelayFaults& faults, grpc::CallbackServerContext* ctx,
              messaging::SendResponse* resp)
      : core_(core), faults_(faults), ctx_(ctx), resp_(resp) {}

  void start() {
    if (auto failure = faults_.failure(RelayMethod::SendAttachment)) {
      Finish(*failure);
      return;
    }
    StartRead(&chunk_);
  }

  // Checks and stores one chunk, then asks for the next. Reads never overlap, so the chunk state
  // needs no lock.
  void OnReadDone(bool ok) override {
    if (!ok) {  // the client ended its stream (or went away)
      complete();
      return;
    }
    if (chunks_.empty()) {
      // Only the first chunk is recorded as the request of this call, since later ones normally
      // carry just data and position.
      core_.recordRequest(RelayMethod::SendAttachment, chunk_);
      if (chunk_.sequencenumber() != 0) return refuse("chunks out of order");
      std::string refusal;
      // There are two ways to say no: a bad status ends the call as a gRPC error, while a refusal
      // text travels in the response of a call that ends with OK.
      grpc::Status status = core_.beginUpload(chunk_, tokenOf(ctx_), &uploadId_, &refusal);
      if (!status.ok()) {
        Finish(status);
        return;
      }
      if (!refusal.empty()) return refuse(refusal);
      transferId_ = chunk_.transferid();
      // The first chunk fixes the transfer id and the total, and each later chunk has to repeat
      // both. Its number must equal the count received so far, so after chunks 0 and 1 only 2
      // fits.
      totalChunks_ = chunk_.totalchunks();
    } else if (chunk_.sequencenumber() != chunks_.size() || chunk_.transferid() != transferId_ ||
               chunk_.totalchunks() != totalChunks_) {
      return refuse("chunks out of order");
    }
    // Also catches a total of 0, where even the first chunk is one too many.
    if (chunks_.size() >= totalChunks_) return refuse("more chunks than announced");
    chunks_.push_back(std::move(chunk_));
    // The message was moved from, so it is cleared to a known state before gRPC reads into it
    // again.
    chunk_.Clear();
    StartRead(&chunk_);
  }

  void OnCancel() override {
    // Unless parked, a read is under way and fails, which ends the call.
    if (faults_.unpark(id_)) Finish(grpc::Status::CANCELLED);
  }
  void OnDone() override {
    // 0 means that no upload was begun. A finished upload is dropped too, so the core has to
    // accept an id that finishUpload() has already seen.
    if (uploadId_ != 0) core_.dropUpload(uploadId_);
    delete this;
  }

 private:
  void refuse(const std::string& reason) {
    resp_->set_error(reason);
    Finish(grpc::Status::OK);
  }

  // A half-closed stream and a lost client look the same here, so the number of chunks alone
  // decides whether the transfer is handed over.
  void complete() {
    if (chunks_.empty()) {
      resp_->set_error("no chunks");
    } else if (chunks_.size() != totalChunks_) {
      resp_->set_error("upload incomplete");
    } else {
      resp_->set_error(core_.finishUpload(uploadId_, std::move(chunks_)));
    }
    // The stall comes after the work, unlike in the other calls: a parked upload has already been
    // handed to the core, and the client is just not told yet.
    if (faults_.parkIfStalled(
            RelayMethod::SendAttachment, id_, [this] { Finish(grpc::Status::OK); },
            [this](const grpc::Status& status) { Finish(status); })) {
      return;
    }
    Finish(grpc::Status::OK);
  }

  RelayCore& core_;
  RelayFaults& faults_;
  grpc::CallbackServerContext* const ctx_;
  messaging::SendResponse* const resp_;
  const std::uint64_t id_ = nextCallId();
  messaging::AttachmentChunk chunk_;
  std::vector<messaging::AttachmentChunk> chunks_;
  std::string transferId_;
  std::uint32_t totalChunks_ = 0;
  std::uint64_t uploadId_ = 0;
};

}  // namespace

// Common path of the unary calls. Finish may be called before the reactor is returned: gRPC holds
// it back until it has the reactor, so the pointer is still valid at the return.
template <class Req, class Resp, class Work>
grpc::ServerUnaryReactor* RelayService::unary(RelayMethod method, grpc::CallbackServerContext* ctx,
                                              const Req* req, Resp* resp, Work work) {
  core_.recordRequest(method, *req);
  core_.countCall(method);
  // Runs after the call was recorded and counted but before the switches are read, so a hook can
  // still change how this very call is treated.
  if (auto hook = faults_.takeArrivalHook(method)) hook();
  auto* call = new UnaryCall(faults_);
  if (auto failure = faults_.failure(method)) {
    call->Finish(*failure);
    return call;
  }
  // Decided at compile time: response types lacking either setter have no refusal step at all.
  if constexpr (requires {
                  resp->set_success(false);
                  resp->set_error(std::string());
                }) {
    if (auto refusal = faults_.refusal(method)) {
      resp->set_success(false);
      resp->set_error(*refusal);
      call->Finish(grpc::Status::OK);
      return call;
    }
  }
  // May run long after the handler has returned. gRPC keeps the context, request and response
  // alive until the call is done, and work is held by copy.
  auto run = [call, ctx, req, resp, work] { call->Finish(work(*req, tokenOf(ctx), resp)); };
  auto abort = [call](const grpc::Status& status) { call->Finish(status); };
  // If the call was parked, exactly one of run, abort or OnCancel finishes it later; running it
  // here as well would finish it twice.
  if (!faults_.parkIfStalled(method, call->id(), run, abort)) run();
  return call;
}

grpc::ServerUnaryReactor* RelayService::RegisterClient(grpc::CallbackServerContext* ctx,
                                                       const messaging::RegisterRequest* req,
                                                       messaging::RegisterResponse* resp) {
  return unary(
      RelayMethod::RegisterClient, ctx, req, resp,
      [this](const messaging::RegisterRequest& r, const Token&, messaging::RegisterResponse* out) {
        // This rejection carries no error text, unlike the general refusal in unary().
        if (faults_.registrationRejected()) {
          out->set_success(false);
        } else {
          *out = core_.registerClient(r);
        }
        return grpc::Status::OK;
      });
}

grpc::ServerUnaryReactor* RelayService::KnockKnock(grpc::CallbackServerContext* ctx,
                                                   const messaging::KnockKnockRequest* req,
                                                   messaging::KnockKnockResponse* resp) {
  return unary(
      RelayMethod::KnockKnock, ctx, req, resp,
      [this](const auto& r, const Token& t, auto* out) { return core_.knockKnock(r, t, out); });
}

grpc::ServerUnaryReactor* RelayService::SendMessage(grpc::CallbackServerContext* ctx,
                                                    const messaging::Message* req,
                                                    messaging::SendResponse* resp) {
  return unary(
      RelayMethod::SendMessage, ctx, req, resp,
      [this](const auto& r, const Token& t, auto* out) { return core_.sendMessage(r, t, out); });
}

grpc::ServerUnaryReactor* RelayService::SendMessageOne(grpc::CallbackServerContext* ctx,
                                                       const messaging::MessageOne* req,
                                                       messaging::SendResponse* resp) {
  return unary(
      RelayMethod::SendMessageOne, ctx, req, resp,
      [this](const auto& r, const Token& t, auto* out) { return core_.sendMessageOne(r, t, out); });
}

grpc::ServerWriteReactor<messaging::Message>* RelayService::GetMessages(
    grpc::CallbackServerContext* ctx, const messaging::GetMessagesRequest* req) {
  core_.recordRequest(RelayMethod::GetMessages, *req);
  core_.countCall(RelayMethod::GetMessages);
  auto* stream = new MessageStream(core_, faults_, ctx, req->rlyuserid());
  // The stream may already be finished or parked when start() returns, but it cannot be deleted
  // before gRPC has received the pointer.
  stream->start();
  return stream;
}

grpc::ServerUnaryReactor* RelayService::AckMessages(grpc::CallbackServerContext* ctx,
                                                    const messaging::AckRequest* req,
                                                    messaging::AckResponse* resp) {
  return unary(RelayMethod::AckMessages, ctx, req, resp,
               [this](const auto& r, const Token& t, auto* out) {
                 // The client is told that its ack worked while the core never hears of it, so the
                 // core's state stays as it was before the ack.
                 if (faults_.acksIgnored()) {
                   out->set_success(true);
                   return grpc::Status::OK;
                 }
                 return core_.ackMessages(r, t, out);
               });
}

grpc::ServerReadReactor<messaging::AttachmentChunk>* RelayService::SendAttachment(
    grpc::CallbackServerContext* ctx, messaging::SendResponse* resp) {
  // There is no request message yet, so only the call is counted. A call ended by a failure switch
  // therefore leaves no recorded request.
  core_.countCall(RelayMethod::SendAttachment);
  auto* upload = new ChunkUpload(core_, faults_, ctx, resp);
  upload->start();
  return upload;
}

grpc::ServerWriteReactor<messaging::AttachmentChunk>* RelayService::GetAttachment(
    grpc::CallbackServerContext* ctx, const messaging::GetAttachmentRequest* req) {
  core_.recordRequest(RelayMethod::GetAttachment, *req);
  core_.countCall(RelayMethod::GetAttachment);
  auto* download = new ChunkDownload(core_, faults_, ctx, req);
  download->start();
  return download;
}

grpc::ServerUnaryReactor* RelayService::CancelAttachment(
    grpc::CallbackServerContext* ctx, const messaging::CancelAttachmentRequest* req,
    messaging::SendResponse* resp) {
  return unary(
      RelayMethod::CancelAttachment, ctx, req, resp,
      [this](const auto& r, const Token& t, auto* out) { return core_.cancelTransfer(r, t, out); });
}

grpc::ServerUnaryReactor* RelayService::RegisterMoreChannels(
    grpc::CallbackServerContext* ctx, const messaging::RegisterMoreChannelsRequest* req,
    messaging::RegisterMoreChannelsResponse* resp) {
  return unary(RelayMethod::RegisterMoreChannels, ctx, req, resp,
               [this](const auto& r, const Token& t, auto* out) {
                 return core_.registerMoreChannels(r, t, out);
               });
}

grpc::ServerUnaryReactor* RelayService::GetChannel(grpc::CallbackServerContext* ctx,
                                                   const messaging::GetChannelRequest* req,
                                                   messaging::GetChannelResponse* resp) {
  // The token is not used: the package id alone is enough. A miss is reported in the response
  // fields, and the call itself still ends with OK.
  return unary(RelayMethod::GetChannel, ctx, req, resp,
               [this](const auto& r, const Token&, auto* out) {
                 *out = core_.getChannel(r);
                 return grpc::Status::OK;
               });
}

grpc::ServerUnaryReactor* RelayService::ShareChannel(grpc::CallbackServerContext* ctx,
                                                     const messaging::ShareChannelRequest* req,
                                                     messaging::ShareChannelResponse* resp) {
  return unary(RelayMethod::ShareChannel, ctx, req, resp,
               [this](const auto& r, const Token&, auto* out) {
                 *out = core_.shareChannel(r);
                 return grpc::Status::OK;
               });
}

grpc::ServerUnaryReactor* RelayService::RemoveChannel(grpc::CallbackServerContext* ctx,
                                                      const messaging::RemoveChannelRequest* req,
                                                      messaging::RemoveChannelResponse* resp) {
  return unary(
      RelayMethod::RemoveChannel, ctx, req, resp,
      [this](const auto& r, const Token& t, auto* out) { return core_.removeChannel(r, t, out); });
}

grpc::ServerUnaryReactor* RelayService::UpdateChannel(grpc::CallbackServerContext* ctx,
                                                      const messaging::UpdateChannelRequest* req,
                                                      messaging::UpdateChannelResponse* resp) {
  return unary(
      RelayMethod::UpdateChannel, ctx, req, resp,
      [this](const auto& r, const Token& t, auto* out) { return core_.updateChannel(r, t, out); });
}

}  // namespace tzm::testrelay
