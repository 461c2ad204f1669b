#include "tessamir_core/relay/relay_channel.h"

#include <grpc/grpc.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

namespace tzm {

namespace {

constexpr int kConnectTimeoutMs = 5'000;
constexpr int kIdleTimeoutMs = 300'000;
constexpr int kKeepAliveTimeMs = 30'000;
constexpr int kKeepAliveTimeoutMs = 10'000;

std::string targetOf(const QString& host, qint64 port) {
  const bool ipv6Literal = host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['));
  const QString h = ipv6Literal ? QStringLiteral("[%1]").arg(host) : host;
  return QStringLiteral("%1:%2").arg(h).arg(port).toStdString();
}

}  // namespace

RelayChannel::RelayChannel(const QString& host, qint64 port, ThreadPoster poster)
    : target_(targetOf(host, port)), poster_(std::move(poster)) {
  grpc::ChannelArguments args;
  // The shortest time a connection attempt is given; the back-off between attempts stays gRPC's.
  args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, kConnectTimeoutMs);
  args.SetInt(GRPC_ARG_CLIENT_IDLE_TIMEOUT_MS, kIdleTimeoutMs);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, kKeepAliveTimeMs);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, kKeepAliveTimeoutMs);
  args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 0);
  // Keep pinging a quiet message stream: it is a call that stays open for hours.
  args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
  args.SetMaxReceiveMessageSize(kMaxRelayMessageBytes);
  args.SetMaxSendMessageSize(kMaxRelayMessageBytes);
  // Closing this client must not cut another client's calls to the same relay.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  // What the relay may send ahead of our reads is a fixed 1 MiB per stream: probing would grow
  // it to many megabytes, which gRPC then holds for a download whose reader is writing to disk,
  // while HTTP/2's initial 64 KiB would cap a stream at 64 KiB per round trip on a distant relay.
  args.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
  args.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, 1 << 20);
  channel_ = grpc::CreateCustomChannel(target_, grpc::InsecureChannelCredentials(), args);
  stub_ = messaging::MessagingService::NewStub(channel_);
}

void RelayChannel::applyOptions(grpc::ClientContext& context, const CallOptions& options) const {
  if (options.deadline) {
    context.set_deadline(std::chrono::system_clock::now() + *options.deadline);
  }
  if (!options.relayToken.isEmpty()) {
    context.AddMetadata(kRelayTokenMetadata, options.relayToken.toStdString());
  }
}

std::uint64_t RelayChannel::track(grpc::ClientContext* context) {
  const std::uint64_t id = nextCallId_++;
  open_[id] = context;
  return id;
}

void RelayChannel::untrack(std::uint64_t id) {
  open_.erase(id);
  if (open_.empty() && drained_) {
    const OneShot<bool> drained = std::move(*drained_);
    drained_.reset();
    drained.set(true);
  }
}

void RelayChannel::terminate() {
  for (const auto& [id, context] : open_) context->TryCancel();
}

QCoro::Task<bool> RelayChannel::drain(std::shared_ptr<RelayChannel> channel,
                                      std::chrono::milliseconds limit) {
  if (channel->open_.empty()) co_return true;
  if (!channel->drained_) channel->drained_.emplace();
  const OneShot<bool> waiting = *channel->drained_;
  const std::optional<bool> drained = co_await waiting.waitFor(limit);
  co_return drained.has_value();
}

}  // namespace tzm
