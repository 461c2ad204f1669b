// The test relay's gRPC face: one callback reactor per call, which counts the call, applies the
// fault switches and hands the request to the core.
#pragma once

#include "tessamir_core/proto/messaging.grpc.pb.h"
#include "testing/relay/relay_core.h"
#include "testing/relay/relay_faults.h"

namespace tzm::testrelay {

// `core` and `faults` must outlive every call of this service (the server is shut down first).
class RelayService final : public messaging::MessagingService::CallbackService {
 public:
  // Only references are kept, and per-call state lives in the reactors, so several calls can run
  // through one service object at the same time.
  RelayService(RelayCore& core, RelayFaults& faults) : core_(core), faults_(faults) {}

  // Like the other unary handlers, this may return a reactor whose call is already finished, or
  // one that is parked and finishes later.
  grpc::ServerUnaryReactor* RegisterClient(grpc::CallbackServerContext* ctx,
                                           const messaging::RegisterRequest* req,
                                           messaging::RegisterResponse* resp) override;
  grpc::ServerUnaryReactor* KnockKnock(grpc::CallbackServerContext* ctx,
                                       const messaging::KnockKnockRequest* req,
                                       messaging::KnockKnockResponse* resp) override;
  grpc::ServerUnaryReactor* SendMessage(grpc::CallbackServerContext* ctx,
                                        const messaging::Message* req,
                                        messaging::SendResponse* resp) override;
  grpc::ServerUnaryReactor* SendMessageOne(grpc::CallbackServerContext* ctx,
                                           const messaging::MessageOne* req,
                                           messaging::SendResponse* resp) override;
  // The stream stays open after the stored messages have been sent. It ends when the core or a
  // fault switch ends it, when the client cancels or when a write fails.
  grpc::ServerWriteReactor<messaging::Message>* GetMessages(
      grpc::CallbackServerContext* ctx, const messaging::GetMessagesRequest* req) override;
  grpc::ServerUnaryReactor* AckMessages(grpc::CallbackServerContext* ctx,
                                        const messaging::AckRequest* req,
                                        messaging::AckResponse* resp) override;
  // Takes no request argument, so the sender and the transfer id are learned from the first chunk.
  grpc::ServerReadReactor<messaging::AttachmentChunk>* SendAttachment(
      grpc::CallbackServerContext* ctx, messaging::SendResponse* resp) override;
  // Sends the stored chunks in order and then ends, unless a download fault changes this.
  grpc::ServerWriteReactor<messaging::AttachmentChunk>* GetAttachment(
      grpc::CallbackServerContext* ctx, const messaging::GetAttachmentRequest* req) override;
  grpc::ServerUnaryReactor* CancelAttachment(grpc::CallbackServerContext* ctx,
                                             const messaging::CancelAttachmentRequest* req,
                                             messaging::SendResponse* resp) override;
  grpc::ServerUnaryReactor* RegisterMoreChannels(
      grpc::CallbackServerContext* ctx, const messaging::RegisterMoreChannelsRequest* req,
      messaging::RegisterMoreChannelsResponse* resp) override;
  // Works without a relay token, as does ShareChannel.
  grpc::ServerUnaryReactor* GetChannel(grpc::CallbackServerContext* ctx,
                                       const messaging::GetChannelRequest* req,
                                       messaging::GetChannelResponse* resp) override;
  grpc::ServerUnaryReactor* ShareChannel(grpc::CallbackServerContext* ctx,
                                         const messaging::ShareChannelRequest* req,
                                         messaging::ShareChannelResponse* resp) override;
  grpc::ServerUnaryReactor* RemoveChannel(grpc::CallbackServerContext* ctx,
                                          const messaging::RemoveChannelRequest* req,
                                          messaging::RemoveChannelResponse* resp) override;
  grpc::ServerUnaryReactor* UpdateChannel(grpc::CallbackServerContext* ctx,
                                          const messaging::UpdateChannelRequest* req,
                                          messaging::UpdateChannelResponse* resp) override;

 private:
  // Defined in the source file, so it can be used only there. `work` is called as work(request,
  // token, response) and returns the grpc::Status of the call. It is copied and may run after the
  // handler has returned, so it must be callable when const and must not refer to the handler's
  // locals. A failure or refusal switch ends the call without running it.
  template <class Req, class Resp, class Work>
  grpc::ServerUnaryReactor* unary(RelayMethod method, grpc::CallbackServerContext* ctx,
                                  const Req* req, Resp* resp, Work work);

  // Not owned. Parked calls and open streams keep using both after their handler has returned.
  RelayCore& core_;
  RelayFaults& faults_;
};

}  // namespace tzm::testrelay
