// The two streaming calls of an attachment transfer, seen from the owning thread: an upload that
// sends one chunk at a time as its source yields them, and a download read chunk by chunk in
// arrival order with a cap on the bytes it takes.
//
// A download reads a chunk only when its reader asks for one: while the reader writes a chunk
// away, the next waits at the relay under HTTP/2 flow control, so the client holds one chunk
// (and gRPC's receive window) whatever the relay or the disk does.
//
// A download's bounds count whole chunk messages, whatever field carries the bytes, so a relay
// cannot make the client hold more than its caller allowed, or wait for ever. Its chunks are read
// from the bytes gRPC received (attachment_chunk_wire.h): the chunk's data is never copied on
// the way to its reader.
//
// Like the message stream, the gRPC side only posts to the owning thread; each call's context
// (which holds the gRPC channel) is let go of there, never on a gRPC thread. Both calls are
// tracked on their channel, so a close drains or terminates them with the rest.
#pragma once

#include <grpcpp/support/status.h>
#include <qcoro/qcorotask.h>

#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tessamir_core/asyncz/one_shot.h"
#include "tessamir_core/proto/messaging.pb.h"
#include "tessamir_core/relay/attachment_chunk_wire.h"
#include "tessamir_core/relay/relay_channel.h"

namespace tzm {

// Gives the next chunk of an upload each time it is asked (after the previous one went out),
// none after the last. Throws GrpcStatusError to abandon the upload, as a cancelled transfer does
// with CANCELLED "Attachment upload cancelled". Runs on the owning thread.
using AttachmentChunkSource = std::function<std::optional<messaging::AttachmentChunk>()>;

struct AttachmentUploadOutcome {
  grpc::Status status;               // the call's end
  messaging::SendResponse response;  // the relay's answer, when status is OK
  // The source ended the upload itself: its status, or the text of any other exception.
  std::optional<grpc::Status> sourceStatus;
  std::optional<std::string> sourceError;
};

// Runs one SendAttachment call to its end. A source that stops the upload cancels this call
// alone; the channel and its other calls go on.
QCoro::Task<AttachmentUploadOutcome> uploadAttachment(std::shared_ptr<RelayChannel> channel,
                                                      AttachmentChunkSource source,
                                                      CallOptions options);

// What a download may take: bytes of whole chunk messages and the number of chunks.
struct AttachmentDownloadBounds {
  qint64 maxBytes = 0;
  qint64 maxChunks = 0;
  // From what the attachment message announced: the transfer's bytes (the joined encrypted
  // files and the thumbnail section its first chunk carries) and its chunks, each plus its
  // margin of relay_limits.h.
  static AttachmentDownloadBounds forAnnounced(qint64 announcedBytes, qint64 announcedChunks);
};

class AttachmentDownload : public std::enable_shared_from_this<AttachmentDownload> {
 public:
  // Starts GetAttachment on the owning thread. Beyond the bounds the call is cancelled and the
  // stream ends with RESOURCE_EXHAUSTED; a chunk that does not parse ends it with INTERNAL
  // "Attachment chunk malformed: ..." (none of that chunk reaches the reader); when a chunk asked
  // for does not come within `idleLimit` it ends with DEADLINE_EXCEEDED. A shut-down channel gives
  // a stream that ends at once with UNAVAILABLE.
  static std::shared_ptr<AttachmentDownload> open(std::shared_ptr<RelayChannel> channel,
                                                  messaging::GetAttachmentRequest request,
                                                  const CallOptions& options,
                                                  AttachmentDownloadBounds bounds,
                                                  std::chrono::milliseconds idleLimit);

  // The next chunk in arrival order; none once the relay ended the stream well. Throws
  // GrpcStatusError when it ended otherwise. One reader at a time; keep the download alive
  // while awaiting. Between two calls nothing is read and the idle limit does not run: a reader
  // that stops reading cancels.
  QCoro::Task<std::optional<ReceivedAttachmentChunk>> next();
  // Ends the call: unless it had ended already, the stream ends with CANCELLED.
  void cancel();
  // Set once the call has ended.
  [[nodiscard]] OneShot<bool> finished() const { return finished_; }

 private:
  class Call;
  // Why the client ended the call itself.
  enum class Stop { none, bytes, chunks, malformed };
  AttachmentDownload(AttachmentDownloadBounds bounds, std::chrono::milliseconds idleLimit)
      : bounds_(bounds), idleLimit_(idleLimit) {}

  void onChunk(ReceivedAttachmentChunk chunk);
  void onDone(grpc::Status status, Stop stop, std::string malformed);
  void onIdle();
  void readNext();
  void wake();

  const AttachmentDownloadBounds bounds_;
  const std::chrono::milliseconds idleLimit_;
  std::unique_ptr<QTimer> idleTimer_;  // runs while a chunk is asked for
  bool idled_ = false;
  std::weak_ptr<RelayChannel> channel_;  // not owned, as for the message stream
  std::shared_ptr<Call> call_;
  std::uint64_t trackId_ = 0;
  bool tracked_ = false;
  std::deque<ReceivedAttachmentChunk> chunks_;  // at most the one last asked for
  std::optional<grpc::Status> end_;
  OneShot<bool> arrived_;
  OneShot<bool> finished_;
};

}  // namespace tzm
