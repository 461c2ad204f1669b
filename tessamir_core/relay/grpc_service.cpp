/*
 * Connects one owner to one relay over gRPC: it registers, keeps the registration alive with timed
 * knocks, reads the message stream and sends messages. Registration must come first, since it
 * yields the token the stream is opened with. The stream replays the stored messages its headers
 * announce, then carries live ones, and acknowledges the stored ones once the owner has settled
 * them all. A failed knock or lost connection leads to a staged close and then to the owner's
 * close callback. Continuations and timer ticks carry a generation number, so those of an earlier
 * stream or timer change nothing.
 */
#include "tessamir_core/relay/grpc_service.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "tessamir_core/asyncz/time_limit.h"
#include "tessamir_core/relay/grpc_service_text.h"
#include "tessamir_core/relay/relay_channel_id.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

using grpcservice::fromStd;
using grpcservice::statusText;
using grpcservice::wireUint32;

namespace {

// Response header keys. gRPC metadata keys are lower case, and header() looks them up exactly as
// written here.
constexpr const char* kTotalCountHeader = "total-count";
constexpr const char* kLastSeqHeader = "last-seq";
constexpr const char* kRelayIdHeader = "relay-id";

QString boolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// An absent header gives none, so the caller leaves its cached field untouched; a header that is
// present but unreadable is a different case, which the caller turns into a fallback value.
std::optional<QString> header(const MessageStream::Headers& headers, const char* key) {
  auto it = headers.find(key);
  if (it == headers.end()) return std::nullopt;
  return fromStd(it->second);
}

// The registration answer as a log may show it: never its token.
QString registerResponseText(const messaging::RegisterResponse& r) {
  return QStringLiteral(
             "RegisterResponse{success: %1, relayClientId: %2, channels: %3, "
             "fcmStatus: %4}")
      .arg(boolText(r.success()))
      .arg(r.relayclientid())
      .arg(r.channels_size())
      .arg(fromStd(messaging::FcmTokenStatus_Name(r.fcmstatus())));
}

// The two aliases follow different rules: the admin alias goes out whenever the channel has one,
// even with notifications off, while the user's alias is withheld unless the user's own
// notifications are on.
void fillSubscription(messaging::ChannelSubscription* sub, const ChannelData& channel) {
  sub->set_uuid(relayChannelId(channel.uuid).toStdString());
  auto* admin = sub->mutable_adminmetadata();
  admin->set_notificationallowed(channel.notifyEnable);
  if (auto alias = channel.adminNotifyAlias()) admin->set_alias(alias->toStdString());
  auto* user = sub->mutable_usermetadata();
  user->set_notificationenabled(channel.notifyEnabledUser);
  if (channel.notifyEnabledUser && channel.notifyAlias) {
    user->set_alias(channel.notifyAlias->toStdString());
  }
}

}  // namespace

// The owner must already be able to answer relayData() here, because the channel is made at once.
// From then on _client is never empty, which the close path relies on when it copies and shuts it
// down.
GrpcService::GrpcService(GrpcServiceOwner& relayState, GrpcServiceTimings timings)
    : _relayState(relayState), _timings(timings) {
  _createChannel();
}

GrpcService::~GrpcService() {
  if (!settled()) {
    Zlog::log()->error(
        QStringLiteral("[GRPC] destroyed while calls are open (relay: %1)").arg(_relayName()));
  }
  // Goes first: the continuations waiting on a message's store hold a weak pointer to this, and
  // return before touching the object once it has expired. Cancelling the stream and terminating
  // the channel come after, so whatever they set off already finds it gone.
  _alive.reset();
  _stopKnockKnockTimer();
  _stopSyncTimer();
  if (_messageStreamSub) _messageStreamSub->cancel();
  if (_client) _client->terminate();
}

QString GrpcService::_relayName() const {
  return _relayState.relayData().name;
}

QString GrpcService::_relayAddress() const {
  const RelayData& relay = _relayState.relayData();
  return relay.host + QLatin1Char(':') + QString::number(relay.port);
}

// For role "relay", name "home", host "h" and port 5000 the text starts: the relay "home"
// (h:5000), followed by the words for the status code.
QString GrpcService::failureText(grpc::StatusCode code, const QString& role) const {
  return QStringLiteral("the ") + role + QStringLiteral(" \"") + _relayName() +
         QStringLiteral("\" (") + _relayAddress() + QStringLiteral(") ") +
         grpcservice::failureInWords(code);
}

std::uint32_t GrpcService::_rlyUserId() const {
  return wireUint32(_relayState.relayUserID(), "relayUserID");
}

// The token is read at the moment of the call, so options made after a new registration carry the
// new one. The message stream does not use these: it must outlast any call deadline.
CallOptions GrpcService::_callOptions() const {
  return CallOptions{_timings.callDeadline, _relayToken};
}

// Host and port are read from the owner each time, so a changed address takes effect with the next
// channel. The replaced channel lives on for as long as a running close still holds its own copy.
void GrpcService::_createChannel() {
  const RelayData& relay = _relayState.relayData();
  _client = std::make_shared<RelayChannel>(relay.host, relay.port, _executor.poster());
  Zlog::log()->info(QStringLiteral("[GRPC] New obj created with addr: ") + _relayAddress());
}

// ---- registration and keep-alive

QCoro::Task<RegisterOutcome> GrpcService::registerClient() {
  // Lives in the coroutine's frame, so it is held across each suspension below and let go of on
  // whichever return ends the coroutine.
  Busy busy(_busy);
  if (_grpcState == GrpcState::registered || _grpcState == GrpcState::connecting) {
    Zlog::log()->info(
        QStringLiteral("[GRPC] registerClient() already registered|connecting  (relay: ") +
        _relayName() + QLatin1Char(')'));
    // Does not wait for a registration under way: the second caller gets "connecting" and no
    // response, and the first caller alone receives the relay's answer.
    co_return RegisterOutcome{_grpcState, std::nullopt};
  }
  // A close has shut the old channel down, so a disconnected client needs a new one. After a
  // stream's end (reconnect) or a failed attempt the existing channel is used again.
  if (_grpcState == GrpcState::disconnected) _createChannel();
  // Set before the first suspension, so a second call made while this one waits for the relay is
  // turned away above.
  _grpcState = GrpcState::connecting;
  // The relay issues a new token with every registration.
  _relayToken.clear();
  // Negative means no id is known; _handOn() then skips its check for echoed messages.
  _registeredUserId = -1;

  try {
    const RelayData& relay = _relayState.relayData();
    messaging::RegisterRequest request;
    request.set_useruuid(relay.userCUID.toStdString());
    const QString authChannel = _relayState.authChannelUuid();
    if (!authChannel.isEmpty()) request.set_authchannel(relayChannelId(authChannel).toStdString());
    for (const ChannelData& channel : _relayState.channelDataList()) {
      fillSubscription(request.add_channelsubscriptions(), channel);
    }
    request.set_authtoken(relay.authToken.toStdString());
    if (relay.alias) request.set_relayalias(relay.alias->toStdString());

    UnaryReply<messaging::RegisterResponse> reply = co_await _call<messaging::RegisterResponse>(
        std::move(request), [](auto* async, auto* ctx, auto* req, auto* resp, auto done) {
          async->RegisterClient(ctx, req, resp, std::move(done));
        });

    // Whatever the status code, the state becomes error_timeout; the code itself survives in the
    // error text. No close is started from here, so the owner can simply register again on the
    // same channel.
    if (!reply.status.ok()) {
      Zlog::log()->error(QStringLiteral("[GRPC] ERR: registerClient() GrpcError: ") +
                         statusText(reply.status));
      _errorText = failureText(reply.status.error_code());
      _grpcState = GrpcState::error_timeout;
      co_return RegisterOutcome{GrpcState::error_timeout, std::nullopt};
    }
    // The call went through but the relay refused it. This has its own state, so the owner can
    // tell a refusal from a relay that could not be reached.
    if (!reply.response.success()) {
      Zlog::log()->error(QStringLiteral("[GRPC] ERR: registerClient() failed: ") +
                         registerResponseText(reply.response));
      _grpcState = GrpcState::error_register_client;
      _connectedFlag = false;
      _errorText = QStringLiteral("register failed: server rejected");
      co_return RegisterOutcome{GrpcState::error_register_client, std::nullopt};
    }
    _grpcState = GrpcState::registered;
    _connectedFlag = true;
    _errorText.clear();
    // Token and id are taken out before the response is moved into the outcome below; read
    // afterwards they could be empty.
    _relayToken = fromStd(reply.response.token());
    _registeredUserId = reply.response.relayclientid();
    _startKnockKnockTimer();
    co_return RegisterOutcome{GrpcState::registered, std::move(reply.response)};
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[GRPC] ERR: registerClient() Exception: ") +
                       _relayAddress() + QLatin1Char('\n') + QString::fromUtf8(e.what()));
    _errorText = QStringLiteral("exception: ") + QString::fromUtf8(e.what());
    _grpcState = GrpcState::error_exception;
    co_return RegisterOutcome{GrpcState::error_exception, std::nullopt};
  }
}

// The request carries the relay's configured auth token, not the one issued at registration. Three
// results: success, failed_auth when the relay answers but refuses, and failed_timeout for any
// failed call or exception.
QCoro::Task<KnockKnockStatus> GrpcService::knockKnock() {
  Busy busy(_busy);
  try {
    const RelayData& relay = _relayState.relayData();
    messaging::KnockKnockRequest request;
    request.set_useruuid(relay.userCUID.toStdString());
    request.set_token(relay.authToken.toStdString());
    Zlog::log()->info(QStringLiteral("[GRPC] knockKnock start: ") + peerTextForLog(relay.name) +
                      QStringLiteral("  ") + _relayAddress());

    UnaryReply<messaging::KnockKnockResponse> reply = co_await _call<messaging::KnockKnockResponse>(
        std::move(request), [](auto* async, auto* ctx, auto* req, auto* resp, auto done) {
          async->KnockKnock(ctx, req, resp, std::move(done));
        });
    if (!reply.status.ok()) {
      Zlog::log()->error(QStringLiteral("[GRPC] knockKnock GrpcError: ") +
                         statusText(reply.status));
      // For CANCELLED or UNAVAILABLE this starts a close. QCoro runs a coroutine eagerly up to its
      // first suspension, so on a connected client the knock timer is already stopped when this
      // returns, and _knockTick() then finds no timer and does not close a second time.
      _handleGrpcError(reply.status.error_code());
      co_return KnockKnockStatus::failed_timeout;
    }
    Zlog::log()->info(QStringLiteral("[GRPC] knockKnock stop: ") +
                      boolText(reply.response.success()) + QStringLiteral(" - ") +
                      peerTextForLog(fromStd(reply.response.message())) + QStringLiteral("  ") +
                      peerTextForLog(_relayName()) + QStringLiteral("  ") + _relayAddress());
    co_return reply.response.success() ? KnockKnockStatus::success : KnockKnockStatus::failed_auth;
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[GRPC] knockKnock error: ") + QString::fromUtf8(e.what()));
    co_return KnockKnockStatus::failed_timeout;
  }
}

void GrpcService::_startKnockKnockTimer() {
  _stopKnockKnockTimer();
  // Tells this timer's ticks from those of an earlier one. Say a knock goes out under generation 4
  // and the timer is restarted as 5 before the answer: the late failure sees 4 against 5 and
  // leaves the new connection alone.
  const quint64 generation = ++_knockGeneration;
  // Deleted later: the timer may be stopped from inside its own tick.
  _knockKnockTimer = std::unique_ptr<QTimer, void (*)(QTimer*)>(
      new QTimer(), [](QTimer* timer) { timer->deleteLater(); });
  QObject::connect(_knockKnockTimer.get(), &QTimer::timeout,
                   [this, generation] { _knockTick(generation); });
  _knockKnockTimer->start(_timings.knockInterval);
  Zlog::log()->info(QStringLiteral("[GRPC] Started knockKnock timer (30s interval)"));
}

void GrpcService::_stopKnockKnockTimer() {
  if (!_knockKnockTimer) return;
  _knockKnockTimer->stop();
  // The timer object lives on until the event loop deletes it, so its connection to this object is
  // cut here and not left to the deletion.
  QObject::disconnect(_knockKnockTimer.get(), nullptr, nullptr, nullptr);
  _knockKnockTimer.reset();
  Zlog::log()->info(QStringLiteral("[GRPC] Stopped knockKnock timer"));
}

QCoro::Task<> GrpcService::_knockTick(quint64 generation) {
  // A knock still waiting for its answer (at most the call deadline) covers this tick too.
  if (_knockInFlight) co_return;
  Busy busy(_busy);
  // Set before the wait and cleared on both ways out of it. It is cleared before the generation
  // check, as a tick that returned there with the flag still set would keep a restarted timer from
  // ever knocking again.
  _knockInFlight = true;
  try {
    const KnockKnockStatus status = co_await knockKnock();
    _knockInFlight = false;
    // Stopped (or stopped and started again) while the knock was out: this tick is over.
    if (!_knockKnockTimer || generation != _knockGeneration) co_return;
    // A refusal counts like a failed call. The close goes through _closeInternal() and not
    // close(), because that is the one which tells the owner through its callback.
    if (status != KnockKnockStatus::success) {
      Zlog::log()->warning(QStringLiteral("[GRPC] knockKnock failed, calling close()"));
      co_await _closeInternal();
    }
  } catch (const std::exception& e) {
    _knockInFlight = false;
    Zlog::log()->error(QStringLiteral("[GRPC] knockKnock timer exception: ") +
                       QString::fromUtf8(e.what()));
  }
}

// ---- errors and closing

void GrpcService::_handleGrpcError(grpc::StatusCode code) {
  Zlog::log()->warning(QStringLiteral("[GRPC] _handleGrpcError() code=%1 relay=%2")
                           .arg(static_cast<int>(code))
                           .arg(_relayName()));
  // These two codes are taken as a lost connection. A deadline that ran out may be one slow call,
  // so it leaves the connection open, and any other code is left to the log line of the failing
  // call.
  if (code == grpc::StatusCode::CANCELLED || code == grpc::StatusCode::UNAVAILABLE) {
    Zlog::log()->warning(QStringLiteral(
        "[GRPC] _handleGrpcError() triggering _closeInternal() (fire-and-forget, NOT awaited)"));
    _closeInternal();  // runs on by itself; the failing call returns its text at once
  } else if (code == grpc::StatusCode::DEADLINE_EXCEEDED) {
    Zlog::log()->info(QStringLiteral("[GRPC] _handleGrpcError() ignoring deadlineExceeded"));
  }
}

// Joins a close already running, does nothing when not connected, and otherwise runs the staged
// close. Whoever awaits it can count on the connection flag being down afterwards.
QCoro::Task<> GrpcService::close() {
  Busy busy(_busy);
  Zlog::log()->info(QStringLiteral("[GRPC] close()  ") + _relayName() +
                    QStringLiteral("  connectedFlag: ") + boolText(_connectedFlag) +
                    QStringLiteral("  [") + toString(_grpcState) + QLatin1Char(']'));
  if (_closing) {
    // Another close is under way: this one ends with it.
    OneShot<bool> running = *_closing;
    // The local handle shares its state with the one the closing coroutine will set, so it still
    // resolves after that coroutine has emptied _closing.
    co_await running;
    co_return;
  }
  // After the check for a running close, since the flag drops part way through one: tested first,
  // it would let a second caller return while the channel is still draining.
  if (!_connectedFlag) co_return;

  OneShot<bool> closing;
  _closing = closing;
  co_await _closeStaged();
  // Emptied before the waiters are woken, so one that calls close() again at once does not find a
  // close that is already over.
  _closing.reset();
  closing.set(true);
}

// Catches the exceptions of the stages itself, so close() gets as far as waking its waiters even
// when a stage throws.
QCoro::Task<> GrpcService::_closeStaged() {
  try {
    const bool finished = co_await withinLimit(_closeWithTimeout(), _timings.closeLimit);
    if (!finished) {
      Zlog::log()->error(QStringLiteral("[GRPC] close() timed out after 10s, forcing termination"));
      // Repeats the steps of _closeWithTimeout(), which may have got stuck at any of its waits.
      // Those already done do nothing the second time: a stopped timer is null, and so is a stream
      // already taken.
      _stopKnockKnockTimer();
      _stopSyncTimer();
      _syncPending = false;
      if (auto stream = std::exchange(_messageStreamSub, nullptr)) stream->unsubscribe();
      _connectedFlag = false;
      _grpcState = GrpcState::disconnected;
      std::shared_ptr<RelayChannel> channel = _client;
      channel->terminate();
      if (!co_await RelayChannel::drain(channel, _timings.terminateLimit)) {
        Zlog::log()->error(QStringLiteral("[GRPC] terminate() failed: timed out"));
      }
    }
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[GRPC] ERR: close()  ") + QString::fromUtf8(e.what()));
  }
  _grpcState = GrpcState::disconnected;
  _connectedFlag = false;
  Zlog::log()->info(QStringLiteral("[GRPC] closed connection to relay: ") + _relayName());
}

// Goes from gentle to forced: stop the timers, cancel the stream, shut the channel down and let
// its calls finish, then terminate what is left. The stream comes first because it has no deadline
// and could hold up the drain until its limit.
QCoro::Task<> GrpcService::_closeWithTimeout() {
  Busy busy(_busy);
  // An own reference, so that the waits below work on this channel to the end even if _client is
  // replaced meanwhile.
  std::shared_ptr<RelayChannel> channel = _client;
  _stopKnockKnockTimer();
  _stopSyncTimer();
  _syncPending = false;
  // Taken out of the member before the cancel: an _endReplay() that resumes during the close then
  // sees no stream and neither acknowledges nor reports anything.
  if (std::shared_ptr<MessageStream> stream = std::exchange(_messageStreamSub, nullptr)) {
    stream->cancel();
    if (!co_await stream->finished().waitFor(_timings.streamCancelLimit)) {
      Zlog::log()->warning(QStringLiteral("[GRPC] message stream cancel() timed out"));
    }
  }
  _connectedFlag = false;
  _grpcState = GrpcState::disconnected;
  // No acknowledgement here: a pending "last-seq" would release stored messages that were never
  // handed on; they come again on the next stream.
  channel->shutdown();
  if (!co_await RelayChannel::drain(channel, _timings.shutdownLimit)) {
    Zlog::log()->warning(QStringLiteral("[GRPC] shutdown() timed out, using terminate()"));
    channel->terminate();
    if (!co_await RelayChannel::drain(channel, _timings.terminateLimit)) {
      Zlog::log()->error(QStringLiteral("[GRPC] terminate() also timed out"));
    }
  }
}

// Closes and then tells the owner, for the cases where the client itself gives up the connection.
// The callback also runs when the close timed out or when there was nothing to close.
QCoro::Task<> GrpcService::_closeInternal() {
  Busy busy(_busy);
  try {
    if (!co_await withinLimit(close(), _timings.closeInternalLimit)) {
      Zlog::log()->error(QStringLiteral(
          "[GRPC] _closeInternal() timed out after 12s, connection may be in inconsistent state"));
      _connectedFlag = false;
      _grpcState = GrpcState::disconnected;
    }
    if (_closeCallback) {
      // Called through a copy, as are the other callbacks here: the owner may open a new stream
      // from inside it, which assigns the member while the function is still running.
      auto callback = _closeCallback;
      callback();
    }
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[GRPC] ERR: _closeInternal() exception: ") +
                       QString::fromUtf8(e.what()));
  }
}

// Unlike a close, this keeps the channel and the token; the state "reconnect" lets the next
// registerClient() run on the same channel.
void GrpcService::_clearConnState() {
  _stopKnockKnockTimer();
  _grpcState = GrpcState::reconnect;
  _connectedFlag = false;
}

// ---- the message stream

void GrpcService::createMessageStream(std::function<void()> closeCallback,
                                      std::function<void(qint64)> totalCountCallback,
                                      std::function<void(const QString&)> errorCallback,
                                      MessageCallback msgCallback) {
  // This check and the id check below come before anything is stored, so a refused call leaves an
  // existing stream and its callbacks as they were. The refusal shows in the log alone.
  if (_grpcState != GrpcState::registered) {
    Zlog::log()->error(
        QStringLiteral("[GRPC] createMessageStream() not registered, not connected"));
    return;
  }
  messaging::GetMessagesRequest request;
  try {
    request.set_rlyuserid(_rlyUserId());
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[GRPC] createMessageStream() ") +
                       QString::fromUtf8(e.what()));
    return;
  }
  _msgCallback = std::move(msgCallback);
  _closeCallback = std::move(closeCallback);
  _totalCountCallback = std::move(totalCountCallback);
  _errorCallback = std::move(errorCallback);
  _initialSyncReported = false;
  // Headers of an earlier stream must not stand for this one's.
  _cacheMsgData = CacheMsgData{};
  // The counters belong to one stream. Left over, they would end the new replay too early or hold
  // its acknowledgement back for stores of the old one.
  _replayLeft = 0;
  _ackUnderWay = false;
  _backlog = Backlog{};
  _replayAt = ReplayPosition{};
  _replayEndedAt.reset();
  // One stream per client.
  if (auto older = std::exchange(_messageStreamSub, nullptr)) older->cancel();

  // The handlers below capture this number, so an event of an older stream that arrives late no
  // longer matches and is dropped.
  const quint64 generation = ++_streamGeneration;
  MessageStream::Handlers handlers;
  handlers.headers = [this, generation](const MessageStream::Headers& headers) {
    if (generation == _streamGeneration) _procMetadata(headers);
  };
  handlers.message = [this, generation](const messaging::Message& message) {
    // Answered as settled, so that the old stream has nothing to wait for.
    if (generation != _streamGeneration) return OneShot<bool>::ready(true);
    return _procMessage(message);
  };
  handlers.done = [this, generation](const grpc::Status& status) {
    _onStreamDone(generation, status);
  };
  _messageStreamSub = MessageStream::open(
      _client, std::move(request), CallOptions{std::nullopt, _relayToken}, std::move(handlers));

  // The owner counts the relay as syncing from now on: whatever the relay sends or leaves out,
  // the sync ends within the limits.
  _syncPending = true;
  _streamOpenedAt = std::chrono::steady_clock::now();
  _replayActiveAt = _streamOpenedAt;
  _stopSyncTimer();
  _syncTimer = std::unique_ptr<QTimer, void (*)(QTimer*)>(
      new QTimer(), [](QTimer* timer) { timer->deleteLater(); });
  QObject::connect(_syncTimer.get(), &QTimer::timeout,
                   [this, generation] { _checkSync(generation); });
  // Checked a few times per limit: each bound holds to within a fifth of the shortest one.
  const auto shortest =
      std::min({_timings.syncHeadersLimit, _timings.replayQuietLimit, _timings.syncLimit});
  // With limits of 10, 5 and 60 seconds the check runs every second. The lower bound matters for
  // very short limits: 3 ms / 5 is 0 in whole milliseconds, and a QTimer at 0 would fire on every
  // pass of the event loop.
  _syncTimer->start(std::max(shortest / 5, std::chrono::milliseconds(1)));
}

void GrpcService::_stopSyncTimer() {
  if (!_syncTimer) return;
  _syncTimer->stop();
  QObject::disconnect(_syncTimer.get(), nullptr, nullptr, nullptr);
  _syncTimer.reset();
}

// Before the headers one limit applies, counted from opening the stream. After them there are two:
// the total time, also counted from the opening, and the time without progress. A replay that
// trickles in steadily therefore still ends at the total limit.
void GrpcService::_checkSync(quint64 generation) {
  if (generation != _streamGeneration || !_messageStreamSub || !_syncPending) {
    _stopSyncTimer();
    return;
  }
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const auto now = std::chrono::steady_clock::now();
  // Messages still with the owner are our own pace, not the relay's silence.
  if (_messageStreamSub->readAheadMessages() > 0 || _ackUnderWay) _replayActiveAt = now;
  const auto open = duration_cast<milliseconds>(now - _streamOpenedAt);
  const auto quiet = duration_cast<milliseconds>(now - _replayActiveAt);
  const QString relay =
      QStringLiteral(" (relay: ") + peerTextForLog(_relayName()) + QLatin1Char(')');
  if (!_initialSyncReported) {
    if (open < _timings.syncHeadersLimit) return;
    Zlog::log()->warning(QStringLiteral("[GRPC] getMessages(): no headers within %1 ms, sync ended")
                             .arg(_timings.syncHeadersLimit.count()) +
                         relay);
  } else if (open >= _timings.syncLimit) {
    Zlog::log()->warning(
        QStringLiteral("[GRPC] getMessages(): replay not in after %1 ms (%2 of %3 messages), "
                       "sync ended")
            .arg(_timings.syncLimit.count())
            .arg(_replayAt.messages)
            .arg(_cacheMsgData.totalCount) +
        relay);
  } else if (quiet >= _timings.replayQuietLimit) {
    Zlog::log()->warning(
        QStringLiteral("[GRPC] getMessages(): replay quiet for %1 ms (%2 of %3 messages), "
                       "sync ended")
            .arg(quiet.count())
            .arg(_replayAt.messages)
            .arg(_cacheMsgData.totalCount) +
        relay);
  } else {
    return;
  }
  _endSync();
}

// The owner hears the end as a count of 0. With three stored messages it gets 3 and later 0; if no
// headers came in time it gets a single 0, which serves as both.
void GrpcService::_endSync() {
  if (!_syncPending) return;
  // Cleared before the callback, so a second way of ending the same sync returns at the top and
  // the owner is not told twice.
  _syncPending = false;
  _replayLeft = 0;
  _stopSyncTimer();
  if (!_initialSyncReported) {
    _emitInitialCountOnce(0);
    return;
  }
  if (_totalCountCallback) {
    auto callback = _totalCountCallback;
    callback(0);
  }
}

// Unreadable values fall back instead of failing the stream: a total-count of "abc" or "-2" counts
// as 0, and an unreadable last-seq becomes -1, which switches the acknowledgement off.
void GrpcService::_procMetadata(const MessageStream::Headers& headers) {
  bool ok = false;
  if (auto v = header(headers, kTotalCountHeader)) {
    const qint64 n = v->toLongLong(&ok);
    _cacheMsgData.totalCount = ok && n >= 0 ? n : 0;
  }
  if (auto v = header(headers, kLastSeqHeader)) {
    const qint64 n = v->toLongLong(&ok);
    _cacheMsgData.lastSeq = ok ? n : -1;
  }
  if (auto v = header(headers, kRelayIdHeader)) {
    // AckRequest.rlyUserId is 32 bits: anything else counts as absent.
    const qint64 n = v->toLongLong(&ok);
    // The highest id accepted is 4294967295; 4294967296 becomes -1, and _endReplay() then logs
    // that it cannot acknowledge.
    _cacheMsgData.relayId = ok && n >= 0 && n <= std::numeric_limits<std::uint32_t>::max() ? n : -1;
  }
  // Headers after the sync already ended (too late) start none.
  if (!_syncPending) return;
  _emitInitialCountOnce(_cacheMsgData.totalCount);
  // The 0 just reported already tells the owner that the sync is over, so this ends it quietly;
  // _endSync() would report a second 0.
  if (_cacheMsgData.totalCount == 0) {
    _syncPending = false;
    _stopSyncTimer();
    return;
  }
  // The replay ends after the announced number of stored messages, whatever "last-seq" says.
  _replayLeft = _cacheMsgData.totalCount;
  _replayActiveAt = std::chrono::steady_clock::now();
}

void GrpcService::_emitInitialCountOnce(qint64 count) {
  if (_initialSyncReported) return;
  _initialSyncReported = true;
  if (_totalCountCallback) {
    auto callback = _totalCountCallback;
    callback(count);
  }
}

// For a stream that ends before its headers. It marks the count as reported without giving one,
// and the owner learns of the failure through the close callback.
void GrpcService::_failInitialSync(const QString& reason) {
  if (_initialSyncReported) return;
  _initialSyncReported = true;
  Zlog::log()->error(QStringLiteral("[GRPC] Protocol violation in getMessages(): ") + reason);
  _clearConnState();
  if (_closeCallback) {
    auto callback = _closeCallback;
    callback();
  }
}

// Follows the replay in two independent ways: by sequence number up to last-seq, which decides the
// acknowledgement, and by counting down the announced total, which can end the sync when last-seq
// is missing or never comes.
OneShot<bool> GrpcService::_procMessage(const messaging::Message& message) {
  const auto seq = message.serverseq();
  _replayActiveAt = std::chrono::steady_clock::now();
  bool acknowledge = false;
  bool live = false;
  const qint64 lastSeq = _cacheMsgData.lastSeq;
  // With last-seq 120, message 118 belongs to the backlog, 120 belongs to it and also completes
  // it, and 121 is live. Worked out before the flag changes below, so the completing message is
  // tracked like the others.
  const bool backlog = lastSeq > 0 && !_ackUnderWay && seq <= static_cast<quint64>(lastSeq);
  if (lastSeq > 0 && !_ackUnderWay) {
    if (seq > static_cast<quint64>(lastSeq)) {
      live = true;
      Zlog::log()->debug(QStringLiteral("[GRPC] _procMessage() new live msg received while "
                                        "processing cached msgs: %1 > %2")
                             .arg(seq)
                             .arg(lastSeq));
    } else if (seq == static_cast<quint64>(lastSeq)) {
      acknowledge = true;
      // Set as soon as the last stored message arrives, so a repeat of it during the wait for the
      // stores does not start a second acknowledgement.
      _ackUnderWay = true;
    }
  }
  bool endsSync = acknowledge;
  // Live messages mixed into the replay must not use up the announced total, or the sync would end
  // with stored messages still to come.
  if (_syncPending && !live) {
    ++_replayAt.messages;
    if (seq > 0) _replayAt.lastSeq = seq;
    if (_replayLeft > 0 && --_replayLeft == 0) endsSync = true;
  }
  OneShot<bool> stored = _handOn(message);
  if (backlog) _trackBacklogStore(stored);
  if (acknowledge) {
    // Comes after the last message's store was tracked, so that store is waited for too. The check
    // is also made here because all stores may have settled already, and then no later one would
    // trigger it.
    _backlog.lastCame = true;
    _acknowledgeWhenSettled();
  } else if (endsSync) {
    // The total is used up but last-seq was not the message that did it. With total 2, last-seq 9
    // and messages 7 and 8, the sync ends after 8; should 9 follow, it still triggers the
    // acknowledgement, and the second _endSync() does nothing.
    _finishReplay(stored, false);
  }
  return stored;
}

void GrpcService::_trackBacklogStore(OneShot<bool> stored) {
  // Stores may settle out of order. If 118, 119 and 120 are out and 120 settles first, the count
  // is still 2 and nothing is acknowledged until the other two are in, because an acknowledgement
  // covers everything up to last-seq.
  ++_backlog.unsettled;
  const quint64 generation = _streamGeneration;
  stored.then([this, alive = std::weak_ptr<bool>(_alive), generation](bool ok) {
    // The counters were reset for a newer stream, so a late store of the old one must not lower
    // them.
    if (alive.expired() || generation != _streamGeneration) return;
    // One failure holds for the whole backlog: there is no way to acknowledge around a single
    // message.
    if (!ok) _backlog.failed = true;
    --_backlog.unsettled;
    _acknowledgeWhenSettled();
  });
}

void GrpcService::_acknowledgeWhenSettled() {
  if (!_backlog.lastCame || _backlog.unsettled > 0) return;
  // Cleared so that the replay is ended once, whichever store settles last.
  _backlog.lastCame = false;
  _endReplay(_streamGeneration, !_backlog.failed, true);
}

OneShot<bool> GrpcService::_handOn(const messaging::Message& message) {
  // The id is the one the relay gave at registration. The dropped message counts as stored, so an
  // echo in the backlog does not block its acknowledgement.
  if (_registeredUserId >= 0 && message.fromrlyuserid() == _registeredUserId) {
    // A relay that echoes: our own message is no one else's to process.
    Zlog::log()->warning(
        QStringLiteral(
            "[GRPC] _procMessage() dropped own message echoed by the relay, serverSeq: ") +
        QString::number(message.serverseq()));
    return OneShot<bool>::ready(true);
  }
  if (!_msgCallback) return OneShot<bool>::ready(true);
  try {
    auto callback = _msgCallback;
    return callback(message);
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[GRPC] ERR: _procMessage() message callback failed: ") +
                       QString::fromUtf8(e.what()));
    // Reported as not stored: if the message was part of the backlog, nothing of it is
    // acknowledged and the relay keeps it for a later stream.
    return OneShot<bool>::ready(false);
  }
}

// Ends the sync after the last counted message has settled with the owner, not when it arrives, so
// "synced" does not run ahead of the owner's own processing.
void GrpcService::_finishReplay(OneShot<bool> stored, bool acknowledge) {
  const quint64 generation = _streamGeneration;
  stored.then([this, alive = std::weak_ptr<bool>(_alive), generation, acknowledge](bool ok) {
    if (alive.expired()) return;
    _endReplay(generation, ok, acknowledge);
  });
}

QCoro::Task<> GrpcService::_endReplay(quint64 generation, bool stored, bool acknowledge) {
  Busy busy(_busy);
  // Asked again after the wait for the acknowledgement, since a close or a new stream may come in
  // between and the replay state would then no longer be this one's.
  const auto streamGone = [this, generation] {
    return generation != _streamGeneration || !_messageStreamSub;
  };
  // Never acknowledged on close: what was not handed on must come again.
  if (streamGone()) co_return;
  if (acknowledge) {
    // Copied out first, because _ackMessages() clears the cached headers before it returns.
    const qint64 relayId = _cacheMsgData.relayId;
    const qint64 seq = _cacheMsgData.lastSeq;
    if (!stored) {
      Zlog::log()->warning(QStringLiteral("[GRPC] _procMessage() a stored msg was not stored, "
                                          "not acknowledging up to seq: %1")
                               .arg(seq));
    } else if (relayId < 0) {
      Zlog::log()->error(QStringLiteral("[GRPC] ERR: _ackMessages() no relay-id header, cannot ack "
                                        "messages up to seq: %1")
                             .arg(seq));
    } else {
      // Tried once per stream, whatever the answer: a relay that refuses or ignores it hands the
      // same messages on again with the next stream, and the pipeline knows them then.
      co_await _ackMessages(relayId, seq);
      if (streamGone()) co_return;  // its end already told the owner
    }
    // Also done when nothing was acknowledged: without a last-seq, later messages of this stream
    // cannot start the acknowledgement again.
    _cacheMsgData = CacheMsgData{};
    _ackUnderWay = false;
  }
  _endSync();
}

QCoro::Task<bool> GrpcService::_ackMessages(qint64 relayId, qint64 seq) {
  Busy busy(_busy);
  bool acknowledged = false;
  try {
    messaging::AckRequest request;
    request.set_rlyuserid(wireUint32(relayId, "relay-id"));
    // The cast loses nothing: an acknowledgement starts only from a last-seq above 0.
    request.set_lastseq(static_cast<std::uint64_t>(seq));
    UnaryReply<messaging::AckResponse> reply = co_await _call<messaging::AckResponse>(
        std::move(request), [](auto* async, auto* ctx, auto* req, auto* resp, auto done) {
          async->AckMessages(ctx, req, resp, std::move(done));
        });
    const QString head =
        QStringLiteral("[GRPC] ERR: _ackMessages() failed to ack messages up to seq: %1\nerror: ")
            .arg(seq);
    if (!reply.status.ok()) {
      // Not the status code handler's business: a failed acknowledgement never closes the client.
      Zlog::log()->error(head + statusText(reply.status));
    } else if (!reply.response.success()) {
      Zlog::log()->error(head + peerTextForLog(fromStd(reply.response.error())));
    } else {
      acknowledged = true;
    }
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[GRPC] ERR: _ackMessages() ") + QString::fromUtf8(e.what()));
  }
  // Also after a refusal or failure: the same stored messages are not acknowledged again here.
  _cacheMsgData = CacheMsgData{};
  co_return acknowledged;
}

void GrpcService::_onStreamDone(quint64 generation, const grpc::Status& status) {
  if (generation != _streamGeneration) return;
  // Known before the owner hears of the loss.
  if (_syncPending) _replayEndedAt = _replayAt;
  _syncPending = false;
  _stopSyncTimer();
  // Kept to compare with the member afterwards, which shows whether handling the error has already
  // taken the stream away.
  const std::shared_ptr<MessageStream> stream = _messageStreamSub;
  // Two ways on from an error. UNAVAILABLE on a connected client starts a close that takes the
  // stream at once, so this returns and that close tells the owner. INTERNAL starts none, so it
  // goes on to _onStreamEnd() like a normal end.
  if (!status.ok()) {
    _onStreamError(status);
    // A close started by the error cancelled the subscription: no end event follows.
    if (generation != _streamGeneration || _messageStreamSub != stream || !stream) return;
  }
  _messageStreamSub.reset();
  _onStreamEnd();
}

void GrpcService::_onStreamError(const grpc::Status& status) {
  const QString error = statusText(status);
  if (!_initialSyncReported) {
    _failInitialSync(QStringLiteral("Stream error before initial metadata: ") + error);
  }
  // Code 10 is ABORTED in gRPC. The match is on the text, so it depends on how statusText() words
  // the code. Returning here skips the close; _onStreamDone() still reports the end.
  if (error.contains(QLatin1String("errorCode: 10"))) {
    Zlog::log()->info(QStringLiteral("[GRPC] messageStream() termination error (expected): ") +
                      error);
    return;
  }
  Zlog::log()->error(QStringLiteral("[GRPC] messageStream() error: ") + error);
  _handleGrpcError(status.error_code());
}

// Even an orderly end counts as a lost connection, since the stream is meant to stay open: the
// owner must register again before it can open the next one.
void GrpcService::_onStreamEnd() {
  if (!_initialSyncReported) {
    _failInitialSync(QStringLiteral("Stream closed before initial metadata"));
  }
  _clearConnState();
  if (_closeCallback) {
    auto callback = _closeCallback;
    callback();
  }
}

// ---- sending

QCoro::Task<std::optional<QString>> GrpcService::sendMessage(RelayMsgData msg) {
  Busy busy(_busy);
  // A recipient id of 0 or more sends to that one user; a negative one sends to the whole channel.
  const bool toOne = msg.toRelayUserId >= 0;
  const QString op = toOne ? QStringLiteral("sendMessageOne()") : QStringLiteral("sendMessage()");
  // Refused before any call is made. The result is an error text for the owner, and none means
  // that the relay took the message.
  if (!_connectedFlag) co_return QStringLiteral("Not connected");
  try {
    UnaryReply<messaging::SendResponse> reply;
    if (toOne) {
      messaging::MessageOne request;
      request.set_fromrlyuserid(wireUint32(msg.relayUserId(), "relayUserId"));
      request.set_torlychanid(wireUint32(msg.relayChanId(), "relayChanId"));
      request.set_torlyuserid(wireUint32(msg.toRelayUserId, "toRelayUserId"));
      // Passed with its length, as the data is binary and may contain zero bytes, at which a plain
      // C string would end.
      request.set_data(msg.encData.constData(), static_cast<std::size_t>(msg.encData.size()));
      request.set_senderuuid(msg.senderUuid.toStdString());
      request.set_sendercounter(wireUint32(msg.senderCounter, "senderCounter"));
      reply = co_await _call<messaging::SendResponse>(
          std::move(request), [](auto* async, auto* ctx, auto* req, auto* resp, auto done) {
            async->SendMessageOne(ctx, req, resp, std::move(done));
          });
    } else {
      messaging::Message request;
      request.set_fromrlyuserid(wireUint32(msg.relayUserId(), "relayUserId"));
      request.set_torlychanid(wireUint32(msg.relayChanId(), "relayChanId"));
      request.set_options(wireUint32(msg.msgOptions, "msgOptions"));
      request.set_data(msg.encData.constData(), static_cast<std::size_t>(msg.encData.size()));
      request.set_senderuuid(msg.senderUuid.toStdString());
      request.set_sendercounter(wireUint32(msg.senderCounter, "senderCounter"));
      reply = co_await _call<messaging::SendResponse>(
          std::move(request), [](auto* async, auto* ctx, auto* req, auto* resp, auto done) {
            async->SendMessage(ctx, req, resp, std::move(done));
          });
    }
    if (!reply.status.ok()) {
      Zlog::log()->error(QStringLiteral("[GRPC] ERR: ") + op + QStringLiteral(" GrpcError: ") +
                         statusText(reply.status));
      _handleGrpcError(reply.status.error_code());
      // The text is returned at once, even when the line above has just started a close that is
      // still running.
      co_return failureText(reply.status.error_code());
    }
    // The call succeeded, but the relay can still refuse the message itself; its own words are
    // then handed on, and the connection stays open.
    if (!reply.response.error().empty()) co_return fromStd(reply.response.error());
    co_return std::nullopt;
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[GRPC] ERR: ") + op + QStringLiteral("  ") +
                       QString::fromUtf8(e.what()));
    // Also the way out when building the request throws, in which case nothing was sent.
    co_return QStringLiteral("Failed to send message: ") + QString::fromUtf8(e.what());
  }
}

}  // namespace tzm
