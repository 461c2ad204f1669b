// GrpcService: attachment upload, download and cancel.
#include <algorithm>
#include <utility>

#include "tessamir_core/relay/grpc_service.h"
#include "tessamir_core/relay/grpc_service_text.h"
#include "tessamir_core/relay/grpc_status_error.h"
#include "tessamir_core/relay/relay_limits.h"
#include "tessamir_core/relay/relay_transfer_id.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

using grpcservice::fromStd;
using grpcservice::statusText;

// Moves attachments through the relay: an upload as a stream of chunks, a download as an object
// handed to the caller, and a cancel as a single request. The three calls send relayTransferId()
// of the transfer id instead of the id itself, so a cancel or download names the same transfer
// that the upload created. Upload and cancel return a failure text, with nullopt for success,
// while getAttachment throws GrpcStatusError. The allowance computed here from the total size is
// the longest an upload may take; a caller's own time limit can only shorten it.
std::chrono::milliseconds GrpcService::uploadDeadline(qint64 totalBytes) const {
  return relaylimits::transferAllowance(totalBytes, _timings.uploadDeadlineBase,
                                        _timings.uploadDeadlinePerMiB);
}

QCoro::Task<std::optional<QString>> GrpcService::sendAttachment(
    AttachmentChunkSource chunks, qint64 totalBytes,
    std::optional<std::chrono::steady_clock::time_point> notAfter) {
  Busy busy(_busy);
  if (!_connectedFlag) co_return QStringLiteral("Not connected");
  try {
    // Every chunk names the transfer as the relay knows it.
    AttachmentChunkSource onWire =
        [chunks = std::move(chunks), plain = QString(),
         wire = std::string()]() mutable -> std::optional<messaging::AttachmentChunk> {
      // An empty optional from the source is the end of the stream and passes through untouched.
      std::optional<messaging::AttachmentChunk> chunk = chunks();
      if (!chunk) return chunk;
      const QString id = fromStd(chunk->transferid());
      // The converted id is kept between chunks and computed again only when the id changes. The
      // wire.empty() test covers a first chunk whose id is empty: it would equal the initial
      // plain, and the chunk would go out with no converted id.
      if (id != plain || wire.empty()) {
        plain = id;
        wire = relayTransferId(id).toStdString();
      }
      chunk->set_transferid(wire);
      return chunk;
    };
    CallOptions options = _callOptions();
    // Must come before the notAfter step, which reads this value as its upper bound.
    options.deadline = uploadDeadline(totalBytes);
    if (notAfter) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *notAfter - std::chrono::steady_clock::now());
      // notAfter can shorten the allowance but not extend it: with 60 s allowed, 20 s left gives
      // 20 s and 90 s left stays 60 s. A moment already past gives a negative rest, which becomes
      // 0.
      options.deadline = std::clamp(left, std::chrono::milliseconds(0), *options.deadline);
    }
    const AttachmentUploadOutcome outcome =
        co_await uploadAttachment(_client, std::move(onWire), std::move(options));

    if (outcome.sourceError) {
      // Caught below, so a failing chunk source is logged and returned with the "Failed to upload
      // attachment: " prefix.
      throw std::runtime_error(*outcome.sourceError);
    }
    if (outcome.sourceStatus) {
      // Our own chunk stream stopped (a cancelled transfer): this upload alone ends; the
      // connection is sound, so the status code handler does not close it.
      const grpc::Status& status = *outcome.sourceStatus;
      Zlog::log()->error(QStringLiteral("[GRPC] ERR: sendAttachment() GrpcError: ") +
                         statusText(status));
      Zlog::log()->info(
          QStringLiteral("[GRPC] sendAttachment() upload stopped by its sender; "
                         "the connection stays open"));
      co_return failureText(status.error_code());
    }
    if (!outcome.status.ok()) {
      Zlog::log()->error(QStringLiteral("[GRPC] ERR: sendAttachment() GrpcError: ") +
                         statusText(outcome.status));
      _handleGrpcError(outcome.status.error_code());
      co_return failureText(outcome.status.error_code());
    }
    // An OK status only says that the call went through; a non-empty error in the response is
    // still a failed upload.
    if (!outcome.response.error().empty()) co_return fromStd(outcome.response.error());
    co_return std::nullopt;
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[GRPC] ERR: sendAttachment() ") +
                       QString::fromUtf8(e.what()));
    co_return QStringLiteral("Failed to upload attachment: ") + QString::fromUtf8(e.what());
  }
}

std::shared_ptr<AttachmentDownload> GrpcService::getAttachment(const QString& transferId,
                                                               AttachmentDownloadBounds bounds) {
  if (!_connectedFlag) throw GrpcStatusError(grpc::StatusCode::UNAVAILABLE, "Not connected");
  messaging::GetAttachmentRequest request;
  request.set_transferid(relayTransferId(transferId).toStdString());
  try {
    request.set_rlyuserid(_rlyUserId());
  } catch (const std::exception& e) {
    throw GrpcStatusError(grpc::StatusCode::FAILED_PRECONDITION, e.what());
  }
  // The call gets no overall deadline; downloadIdleLimit is handed to the download in its place.
  return AttachmentDownload::open(_client, std::move(request),
                                  CallOptions{std::nullopt, _relayToken}, bounds,
                                  _timings.downloadIdleLimit);
}

// The id is taken by value so that the coroutine owns it while suspended. Failures come back as
// text, including an exception from _rlyUserId().
QCoro::Task<std::optional<QString>> GrpcService::cancelAttachment(QString transferId) {
  Busy busy(_busy);
  if (!_connectedFlag) co_return QStringLiteral("Not connected");
  try {
    messaging::CancelAttachmentRequest request;
    request.set_transferid(relayTransferId(transferId).toStdString());
    request.set_rlyuserid(_rlyUserId());
    UnaryReply<messaging::SendResponse> reply = co_await _call<messaging::SendResponse>(
        std::move(request), [](auto* async, auto* ctx, auto* req, auto* resp, auto done) {
          async->CancelAttachment(ctx, req, resp, std::move(done));
        });
    if (!reply.status.ok()) {
      Zlog::log()->error(QStringLiteral("[GRPC] ERR: cancelAttachment() GrpcError: ") +
                         statusText(reply.status));
      _handleGrpcError(reply.status.error_code());
      co_return failureText(reply.status.error_code());
    }
    if (!reply.response.error().empty()) co_return fromStd(reply.response.error());
    co_return std::nullopt;
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[GRPC] ERR: cancelAttachment() ") +
                       QString::fromUtf8(e.what()));
    co_return QStringLiteral("Failed to cancel attachment: ") + QString::fromUtf8(e.what());
  }
}

}  // namespace tzm
