// GrpcService: channel membership on a live relay, and parking and fetching share packages.
//
// Each call: 5 s deadline; an answer with success true is the success, one with success false
// gives the relay's error text (even an empty one: still a failure); a status error runs the
// status code handler and gives the call's status text; anything else gives its fixed text.
#include <utility>

#include "tessamir_core/relay/grpc_service.h"
#include "tessamir_core/relay/grpc_service_text.h"
#include "tessamir_core/relay/relay_channel_id.h"
#include "tessamir_core/share/share_park.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

using grpcservice::fromStd;
using grpcservice::statusText;
using grpcservice::wireInt32;

namespace {

// A member's subscription as membership changes send it: both aliases are the member's
// notifyAlias, whatever the switches.
void fillMembership(messaging::SomebodyChannelMetadata* user,
                    messaging::ChannelAdminMetadata* admin, const ChannelData& channel) {
  // The two switches are written even when false, but an absent alias leaves both alias fields
  // unset, which the receiver reads as empty.
  admin->set_notificationallowed(channel.notifyEnable);
  user->set_notificationenabled(channel.notifyEnabledUser);
  if (channel.notifyAlias) {
    admin->set_alias(channel.notifyAlias->toStdString());
    user->set_alias(channel.notifyAlias->toStdString());
  }
}

// "[GRPC] removeChannel() failed: ", "[GRPC] removeChannel GrpcError: ", "[GRPC] removeChannel
// error: "
void logRefusal(const char* op, const std::string& error) {
  // The operation name is filled in before the relay's text is appended, so a "%1" inside that
  // text is not taken for a placeholder. The text goes through peerTextForLog() for the log only;
  // callers return it unchanged.
  Zlog::log()->error(QStringLiteral("[GRPC] %1() failed: ").arg(QLatin1String(op)) +
                     peerTextForLog(fromStd(error)));
}
// Unlike the refusal line, this one has no "()" after the operation name, which keeps the two
// kinds of failure apart in the log.
void logStatus(const char* op, const grpc::Status& status) {
  Zlog::log()->error(QStringLiteral("[GRPC] %1 GrpcError: ").arg(QLatin1String(op)) +
                     statusText(status));
}
void logError(const char* op, const std::exception& e) {
  Zlog::log()->error(QStringLiteral("[GRPC] %1 error: ").arg(QLatin1String(op)) +
                     QString::fromUtf8(e.what()));
}

// A sealed package that does not open is answered as a package that is not there.
const QString kSharePackageNotFound = QStringLiteral("Share package not found");

}  // namespace

// Adds channels to a client that is already registered, all in one request. The outcome carries
// the relay's numeric ids in the order of the reply, and error is nullopt only on success. The
// list is taken by value so that it outlives the suspension; its size is still needed for the log
// line after the reply.
QCoro::Task<RegisterMoreChannelsOutcome> GrpcService::registerMoreChannels(
    QList<ChannelData> channels) {
  Busy busy(_busy);
  constexpr const char* op = "registerMoreChannels";
  if (!_connectedFlag) co_return RegisterMoreChannelsOutcome{{}, QStringLiteral("Not connected")};
  try {
    messaging::RegisterMoreChannelsRequest request;
    // Stays inside the try: an exception from here ends as the fixed "Error registering channels"
    // text instead of leaving the coroutine.
    request.set_relayclientid(_rlyUserId());
    for (const ChannelData& channel : channels) {
      messaging::ChannelSubscription* sub = request.add_channelsubscriptions();
      // The relay gets the derived id, not the uuid. removeChannel() derives it the same way,
      // which is how the relay finds the channel again.
      sub->set_uuid(relayChannelId(channel.uuid).toStdString());
      fillMembership(sub->mutable_usermetadata(), sub->mutable_adminmetadata(), channel);
    }
    UnaryReply<messaging::RegisterMoreChannelsResponse> reply =
        co_await _call<messaging::RegisterMoreChannelsResponse>(
            std::move(request), [](auto* async, auto* ctx, auto* req, auto* resp, auto done) {
              async->RegisterMoreChannels(ctx, req, resp, std::move(done));
            });
    if (!reply.status.ok()) {
      logStatus(op, reply.status);
      _handleGrpcError(reply.status.error_code());
      co_return RegisterMoreChannelsOutcome{{}, failureText(reply.status.error_code())};
    }
    RegisterMoreChannelsOutcome outcome;
    // Ids are copied before success is looked at, so a refusal that lists ids returns them beside
    // its error. Callers must judge by error, not by whether the list is empty.
    for (const std::uint32_t id : reply.response.channelids()) outcome.channelIds.append(id);
    if (!reply.response.success()) {
      logRefusal(op, reply.response.error());
      outcome.error = fromStd(reply.response.error());
      co_return outcome;
    }
    // Counts the channels sent, not the ids that came back.
    Zlog::log()->info(
        QStringLiteral("[GRPC] registerMoreChannels() success: %1 channels registered")
            .arg(channels.size()));
    co_return outcome;
  } catch (const std::exception& e) {
    logError(op, e);
    co_return RegisterMoreChannelsOutcome{{}, QStringLiteral("Error registering channels")};
  }
}

// Ends this client's membership of one channel, named by its derived id, so no numeric relay id is
// needed. A nullopt result is the only success; an empty string is a refusal without a text.
QCoro::Task<std::optional<QString>> GrpcService::removeChannel(QString channelUuid) {
  Busy busy(_busy);
  constexpr const char* op = "removeChannel";
  if (!_connectedFlag) co_return QStringLiteral("Not connected");
  try {
    messaging::RemoveChannelRequest request;
    request.set_rlyuserid(_rlyUserId());
    request.set_channeluuid(relayChannelId(channelUuid).toStdString());
    UnaryReply<messaging::RemoveChannelResponse> reply =
        co_await _call<messaging::RemoveChannelResponse>(
            std::move(request), [](auto* async, auto* ctx, auto* req, auto* resp, auto done) {
              async->RemoveChannel(ctx, req, resp, std::move(done));
            });
    if (!reply.status.ok()) {
      logStatus(op, reply.status);
      _handleGrpcError(reply.status.error_code());
      co_return failureText(reply.status.error_code());
    }
    if (!reply.response.success()) {
      logRefusal(op, reply.response.error());
      co_return fromStd(reply.response.error());
    }
    // The log gets a fingerprint of the uuid, so lines about one channel can be matched without
    // showing the uuid itself.
    Zlog::log()->info(QStringLiteral("[GRPC] removeChannel() success: ") +
                      Zlog::fingerprint(channelUuid));
    co_return std::nullopt;
  } catch (const std::exception& e) {
    logError(op, e);
    co_return QStringLiteral("Error removing channel");
  }
}

// Replaces the member's switches and alias for a channel named by the relay's numeric id. The uuid
// in channel is not sent; it only supplies the fingerprint for the log.
QCoro::Task<std::optional<QString>> GrpcService::updateChannel(qint64 relayChanId,
                                                               ChannelData channel) {
  Busy busy(_busy);
  constexpr const char* op = "updateChannel";
  if (!_connectedFlag) co_return QStringLiteral("Not connected");
  try {
    messaging::UpdateChannelRequest request;
    request.set_relayclientid(_rlyUserId());
    // Throws for a value that does not fit, so an id of -1 ends as "Error updating channel" and no
    // request is made.
    request.set_channelid(grpcservice::wireUint32(relayChanId, "relayChanId"));
    fillMembership(request.mutable_usermetadata(), request.mutable_adminmetadata(), channel);
    UnaryReply<messaging::UpdateChannelResponse> reply =
        co_await _call<messaging::UpdateChannelResponse>(
            std::move(request), [](auto* async, auto* ctx, auto* req, auto* resp, auto done) {
              async->UpdateChannel(ctx, req, resp, std::move(done));
            });
    if (!reply.status.ok()) {
      logStatus(op, reply.status);
      _handleGrpcError(reply.status.error_code());
      co_return failureText(reply.status.error_code());
    }
    if (!reply.response.success()) {
      logRefusal(op, reply.response.error());
      co_return fromStd(reply.response.error());
    }
    Zlog::log()->info(QStringLiteral("[GRPC] updateChannel() success: ") +
                      Zlog::fingerprint(channel.uuid));
    co_return std::nullopt;
  } catch (const std::exception& e) {
    logError(op, e);
    co_return QStringLiteral("Error updating channel");
  }
}

// Seals a package under the invite code and parks it at the relay for a limited time. There is no
// connected check here or in getChannel(), because both are used by clients that never registered.
QCoro::Task<std::optional<QString>> GrpcService::shareChannel(QString inviteCode,
                                                              QByteArray package, int shareType,
                                                              int expirationMinutes) {
  Busy busy(_busy);
  constexpr const char* op = "shareChannel";
  try {
    messaging::ShareChannelRequest request;
    // The park id is derived from the invite code, and getChannel() derives it again, so the code
    // alone is enough to find the package.
    request.set_uuid(shareParkId(inviteCode).toStdString());
    // Sealing happens before the request is filled, so the relay holds only sealed bytes; opening
    // them takes the same invite code.
    const QByteArray sealed = sealSharePackage(inviteCode, package);
    // The length is passed explicitly because sealed bytes may contain zeros, which would cut a C
    // string short.
    request.set_data(sealed.constData(), static_cast<std::size_t>(sealed.size()));
    // Checked only for fitting the wire type. An expiration of 0 is sent as it is, and judging it
    // is left to the relay.
    request.set_expirationminutes(wireInt32(expirationMinutes, "expirationMinutes"));
    request.set_options(wireInt32(shareType, "shareType"));
    UnaryReply<messaging::ShareChannelResponse> reply =
        co_await _call<messaging::ShareChannelResponse>(
            std::move(request), [](auto* async, auto* ctx, auto* req, auto* resp, auto done) {
              async->ShareChannel(ctx, req, resp, std::move(done));
            });
    if (!reply.status.ok()) {
      logStatus(op, reply.status);
      _handleGrpcError(reply.status.error_code());
      // The second argument makes the text speak of "the share relay", so the user can tell it
      // from the relays they have set up.
      co_return failureText(reply.status.error_code(), QStringLiteral("share relay"));
    }
    if (!reply.response.success()) {
      logRefusal(op, reply.response.error());
      co_return fromStd(reply.response.error());
    }
    Zlog::log()->info(QStringLiteral("[GRPC] shareChannel() success: ") +
                      Zlog::fingerprint(inviteCode));
    co_return std::nullopt;
  } catch (const std::exception& e) {
    logError(op, e);
    co_return QStringLiteral("Error sharing channel");
  }
}

// Fetches a parked package and opens it with the invite code. The outcome tells three cases apart:
// a package without error, an error with notFound set when there is no usable package for this
// code, and an error with notFound false when the call itself failed.
QCoro::Task<GetChannelOutcome> GrpcService::getChannel(QString inviteCode) {
  Busy busy(_busy);
  constexpr const char* op = "getChannel";
  try {
    messaging::GetChannelRequest request;
    request.set_uuid(shareParkId(inviteCode).toStdString());
    UnaryReply<messaging::GetChannelResponse> reply = co_await _call<messaging::GetChannelResponse>(
        std::move(request), [](auto* async, auto* ctx, auto* req, auto* resp, auto done) {
          async->GetChannel(ctx, req, resp, std::move(done));
        });
    if (!reply.status.ok()) {
      logStatus(op, reply.status);
      _handleGrpcError(reply.status.error_code());
      co_return GetChannelOutcome{
          failureText(reply.status.error_code(), QStringLiteral("share relay")), std::nullopt};
    }
    if (!reply.response.success()) {
      logRefusal(op, reply.response.error());
      // Any refusal by the relay counts as not found, whatever its text says.
      co_return GetChannelOutcome{fromStd(reply.response.error()), std::nullopt, true};
    }
    const std::string& data = reply.response.data();
    std::optional<QByteArray> package =
        openSharePackage(inviteCode, QByteArray(data.data(), static_cast<qsizetype>(data.size())));
    // The relay answered with success here, yet the line is logged in the form of a refusal, so
    // the log agrees with what the caller is told.
    if (!package) {
      logRefusal(op, kSharePackageNotFound.toStdString());
      co_return GetChannelOutcome{kSharePackageNotFound, std::nullopt, true};
    }
    // The size is that of the opened package and has to be read before the package is moved into
    // the outcome below.
    Zlog::log()->info(QStringLiteral("[GRPC] getChannel() success: ") +
                      Zlog::fingerprint(inviteCode) + QStringLiteral(", data length: ") +
                      QString::number(package->size()));
    co_return GetChannelOutcome{std::nullopt, std::move(package)};
  } catch (const std::exception& e) {
    logError(op, e);
    // notFound keeps its default, so a local failure is not mistaken for an absent invite.
    co_return GetChannelOutcome{QStringLiteral("Error retrieving channel"), std::nullopt};
  }
}

}  // namespace tzm
