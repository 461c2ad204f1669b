// RelayState: the connection, the stream's callbacks and the relay state's own lifetime.
#include "tessamir_core/bloc/relay_state.h"

#include <qcoro/qcorotimer.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <utility>

#include "tessamir_core/asyncz/guarded_task.h"
#include "tessamir_core/bloc/proc_conn_state_abstract.h"
#include "tessamir_core/bloc/proc_msg_abstract.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// Takes the list by value, so the sort leaves the caller's ids in their order. Ids 7 and 3 give
// "[3, 7]"; an empty list gives "[]".
QString idList(QList<qint64> ids) {
  std::sort(ids.begin(), ids.end());
  QStringList texts;
  for (qint64 id : ids) texts.append(QString::number(id));
  return QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

void logFailure(const QString& head, std::exception_ptr failure) {
  Zlog::log()->error(head + errorText(std::move(failure)));
}

}  // namespace

QString toString(RelayConnectResult result) {
  return enumToString(result);
}

// The client reads the relay state through this: the record, the relay's id for this client and
// the channels in the order of the registration.
class RelayState::RpcOwner final : public GrpcServiceOwner {
 public:
  explicit RpcOwner(RelayState& relay) : _relay(relay) {}
  const RelayData& relayData() const override { return *_relay.relayData; }
  qint64 relayUserID() const override { return _relay.relayUserID; }
  QList<ChannelData> channelDataList() const override {
    QList<ChannelData> channels;
    for (const auto& [uuid, channel] : _relay.channelsByUuid) {
      if (channel && channel->channelData) channels.append(*channel->channelData);
    }
    return channels;
  }
  QString authChannelUuid() const override { return _relay.authChannelUuid(); }

 private:
  // Not owned: the relay state holds this object in _rpcOwner and so outlives it.
  RelayState& _relay;
};

RelayState::RelayState(std::shared_ptr<RelayData> relayData, GrpcServiceTimings timings)
    : RelayStateBase(std::move(relayData)), _timings(timings) {}

RelayState::~RelayState() {
  // The client goes before its owner.
  _rpc.reset();
}

// The deleter given to the shared pointer decides how the relay ends: deleted at once, or handed
// to a background task that first closes the client. The constructor alone would not give that, so
// relays that may connect should be made here.
std::shared_ptr<RelayState> RelayState::create(std::shared_ptr<RelayData> relayData,
                                               GrpcServiceTimings timings) {
  return std::shared_ptr<RelayState>(
      new RelayState(std::move(relayData), timings), [](RelayState* relay) {
        // Deletion at once is enough when no client was ever made or its calls have settled.
        // Without an application object there is no event loop to run the waiting task, so the
        // relay is deleted directly then too.
        if (!relay->_rpc || relay->_rpc->settled() || !QCoreApplication::instance()) {
          delete relay;
          return;
        }
        // Its calls end first; the client's callbacks still reach this object meanwhile.
        startGuarded(
            [](std::unique_ptr<RelayState> retiring) -> QCoro::Task<> {
              // Cleared before the first wait, so late callbacks end at their null checks: a
              // message is answered with false and stays with the relay, and a closed stream is
              // reported to nobody.
              retiring->connState = nullptr;
              retiring->procMsg.reset();
              co_await retiring->_rpc->close();
              // Calls may still be unsettled when close() returns, so this looks again every 20 ms
              // and lets the event loop run in between. The unique pointer deletes the relay when
              // the task ends, also when it ends by an exception.
              while (!retiring->_rpc->settled()) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(20));
              }
            }(std::unique_ptr<RelayState>(relay)),
            [](std::exception_ptr e) { logFailure(QStringLiteral("[RLY] retire: "), e); });
      });
}

// Makes the client on first use, so a relay state that merely describes a relay costs no
// connection. The owner must exist first, because the client is given a reference to it; later
// calls return the same client.
GrpcService& RelayState::rpc() {
  if (!_rpc) {
    _rpcOwner = std::make_unique<RpcOwner>(*this);
    _rpc = std::make_unique<GrpcService>(*_rpcOwner, _timings);
  }
  return *_rpc;
}

// ---- reading

QList<std::shared_ptr<ChannelState>> RelayState::channelStates() const {
  QList<std::shared_ptr<ChannelState>> list;
  for (const auto& [uuid, channel] : channelsByUuid) list.append(channel);
  return list;
}

// The first uuid of the last snapshot taken by _connectChecks(), or an empty string before there
// is one. A channel added after that snapshot does not change the answer.
QString RelayState::authChannelUuid() const {
  return registeredUuids.isEmpty() ? QString() : registeredUuids.front();
}

// A connected relay reports no error. Otherwise the relay state's own reason, such as having no
// channels, comes before the client's text, since a refused attempt never reaches the client.
QString RelayState::lastError() const {
  if (status == RelayConnectionStatus::connected) return {};
  if (!_lastError.isEmpty()) return _lastError;
  return _rpc ? _rpc->errorText() : QString();
}

QString RelayState::toString() const {
  return QStringLiteral("RelayState{ relayUserID: ") + QString::number(relayUserID) +
         QStringLiteral(", ") + QString::number(relayData->dbid) + QStringLiteral(", ") +
         peerTextForLog(relayData->name) + QStringLiteral(", ") + relayData->toStringAll() +
         QStringLiteral(", channels: ") + QString::number(channelsByUuid.size()) + QLatin1Char('}');
}

// The two fatal statuses become error; every other status but connected becomes disconnected,
// including not_active, error_connect and unknown.
RelayConnectResult RelayState::_convertStatusToConnectResult(RelayConnectionStatus status) {
  switch (status) {
    case RelayConnectionStatus::connected:
      return RelayConnectResult::connected;
    case RelayConnectionStatus::fatal_error_auth:
    case RelayConnectionStatus::fatal_error_no_channels:
      return RelayConnectResult::error;
    default:
      return RelayConnectResult::disconnected;
  }
}

RelayConnectionStatus RelayState::_processGrpsState(GrpcState state) {
  switch (state) {
    case GrpcState::none:
      return RelayConnectionStatus::unknown;
    case GrpcState::connecting:
      return RelayConnectionStatus::connecting;
    case GrpcState::registered:
      return RelayConnectionStatus::connected;
    case GrpcState::disconnected:
      return RelayConnectionStatus::disconnected;
    case GrpcState::error_register_client:
      return RelayConnectionStatus::fatal_error_auth;
    case GrpcState::error_timeout:
      return RelayConnectionStatus::error_connect;
    // Takes the states without a case of their own, such as the error_exception that reconnect()
    // sets when the client throws. That becomes unknown, which connect() then reports as
    // disconnected.
    default:
      Zlog::log()->error(QStringLiteral("[RelayState] ERR: connect() unknown state: ") +
                         tzm::toString(state));
      return RelayConnectionStatus::unknown;
  }
}

// ---- connection

QCoro::Task<RelayConnectResult> RelayState::connect(std::shared_ptr<ProcMsgAbstract> pipeline,
                                                    ProcConnStateAbstract* registry) {
  // Stored before the check for a running attempt, so a caller that merely joins one still
  // replaces the pipeline and the registry. The registry is a plain pointer and is not kept alive
  // from here.
  procMsg = std::move(pipeline);
  connState = registry;
  // A second caller waits for the running attempt instead of registering again. It waits on a
  // copy, because disconnect() may reset connectFuture in the meantime.
  if (connectFuture) {
    OneShot<RelayConnectResult> inFlight = *connectFuture;
    co_return co_await inFlight;
  }
  OneShot<RelayConnectResult> attempt;
  connectFuture = attempt;
  // Tells this attempt's connectFuture from a later one. Say attempt 1 is waiting, disconnect()
  // clears the future and a new connect() stores its own as 2: when attempt 1 ends, 1 is not 2 and
  // the newer future is left in place.
  const quint64 mine = ++_connectGeneration;
  // Alive until its joiners have the result, when owned by a shared pointer.
  auto self = weak_from_this().lock();
  const RelayConnectResult result = co_await reconnect();
  // A disconnect meanwhile cleared it, and a later connect may hold its own by now.
  if (mine == _connectGeneration) connectFuture.reset();
  // Set after connectFuture is cleared, so a waiter that connects again on getting the result
  // starts a new attempt rather than joining this finished one.
  attempt.set(result);
  co_return result;
}

// Runs one attempt: checks, registration, mapping of the channel ids, then the stream. Overlapping
// calls are joined in connect(), not here, so a direct caller must make sure that no other attempt
// is running.
QCoro::Task<RelayConnectResult> RelayState::reconnect() {
  Zlog::log()->info(QStringLiteral("[RLY] connect() ") + peerTextForLog(relayData->name) +
                    QStringLiteral("  ") + relayData->toStringShort() + QStringLiteral("  ") +
                    QString::number(registeredUuids.size()) + QStringLiteral("chs  ") +
                    tzm::toString(status));
  if (!_connectChecks()) {
    // Already connected is no failure: channels given since the registration are still registered
    // here. For the other refusals _connectChecks() has set the status that is converted below.
    if (status == RelayConnectionStatus::connected) co_await registerUnmappedChannels();
    co_return _convertStatusToConnectResult(status);
  }

  ++connectAttempts;
  status = RelayConnectionStatus::connecting;
  RegisterOutcome outcome;
  try {
    outcome = co_await rpc().registerClient();
  } catch (const std::exception& e) {
    // The client answers every failure with a state; this is only a guard.
    Zlog::log()->error(QStringLiteral("[RLY] connect() error: ") + QString::fromUtf8(e.what()));
    outcome.state = GrpcState::error_exception;
  }
  // No response means the registration failed. The maps and relayUserID keep their former values,
  // and connectAttempts keeps its count until a success or a disconnect resets it.
  if (!outcome.response) {
    status = _processGrpsState(outcome.state);
    co_return _convertStatusToConnectResult(status);
  }
  // The id maps must be filled before the stream opens: _streamMsgCallback() drops a message with
  // an unmapped channel id for good, so an early message would be lost.
  _processResponse(*outcome.response);
  _openStream();
  connectedAt = QDateTime::currentDateTime();
  connectAttempts = 0;
  connectTick = 0;
  _lastError.clear();
  status = RelayConnectionStatus::connected;
  // A channel added while the registration was awaited is not in registeredUuids and got no id
  // from the response. With channel 11 registered and 12 added meanwhile, 12 gets its turn here.
  co_await registerUnmappedChannels();
  // The status is read again rather than assumed, as the stream may have closed during the wait
  // above; the caller then gets disconnected.
  co_return _convertStatusToConnectResult(status);
}

// More than a check: a refusal sets the status and, unless already connected, _lastError, while a
// pass leaves a fresh snapshot in registeredUuids. The connected case comes first so that the
// snapshot behind a live connection is not rebuilt.
bool RelayState::_connectChecks() {
  const QString name = peerTextForLog(relayData->name);
  if (status == RelayConnectionStatus::connected) {
    Zlog::log()->info(QStringLiteral("[RLY] Relay ") + name +
                      QStringLiteral(" is already connected"));
    return false;
  }
  if (!relayData->isActive) {
    Zlog::log()->info(QStringLiteral("[RLY] Relay ") + name +
                      QStringLiteral(" is not active, skipping connection"));
    status = RelayConnectionStatus::not_active;
    _lastError = QStringLiteral("relay is not active");
    return false;
  }
  // This order is what _processResponse() later matches the relay's answers against, so nothing
  // may change the list until the response has been handled.
  registeredUuids.clear();
  for (const auto& [uuid, channel] : channelsByUuid) registeredUuids.append(uuid);
  if (registeredUuids.isEmpty()) {
    Zlog::log()->info(QStringLiteral("[RLY] Relay ") + name +
                      QStringLiteral(" has no channels, cannot connect"));
    status = RelayConnectionStatus::fatal_error_no_channels;
    _lastError = QStringLiteral("no channels assigned to this relay");
    return false;
  }
  return true;
}

void RelayState::_processResponse(const messaging::RegisterResponse& response) {
  relayUserID = response.relayclientid();
  // Both maps start empty, so ids from an earlier registration cannot route messages of the new
  // one.
  relayChanIdByChanDbid.clear();
  chanDbidByRelayChanId.clear();
  if (response.fcmstatus() == messaging::FCM_ERROR) {
    Zlog::log()->warning(QStringLiteral("[RLY] FCM_ERROR status received from relay ") +
                         peerTextForLog(relayData->name) +
                         QStringLiteral(" - requesting token refresh"));
    if (connState) connState->requestFcmTokenRefresh(relayData->dbid);
  }
  // The relay answers the ids in the order of the subscriptions, which the client built from
  // channelsByUuid, as registeredUuids was.
  for (qsizetype i = 0; i < registeredUuids.size(); ++i) {
    // Looked up again because a channel may have been removed during the wait. Skipping it still
    // uses up its position. With channels 11 and 12 and answers 501 and 502, 11 maps to 501 and 12
    // to 502; with 501 alone, 12 stays unmapped.
    const auto* channel = channelsByUuid.find(registeredUuids[i]);
    if (!channel || !*channel || !(*channel)->channelData || i >= response.channels_size()) {
      continue;
    }
    _map((*channel)->channelData->dbid, response.channels(static_cast<int>(i)));
  }
}

// Writes both directions together, as incoming messages are looked up by the relay's id and other
// code by the channel's dbid.
void RelayState::_map(qint64 channelDbid, qint64 relayChanId) {
  relayChanIdByChanDbid.insert(channelDbid, relayChanId);
  chanDbidByRelayChanId.insert(relayChanId, channelDbid);
}

void RelayState::_openStream() {
  // Each stream's close callback carries its own number. If stream 2 has replaced stream 1, a late
  // close from 1 no longer equals _connectionEpoch and cannot mark the new connection as lost.
  const qint64 epoch = ++_connectionEpoch;
  rpc().createMessageStream([this, epoch] { _streamCloseCallback(epoch); },
                            [this](qint64 count) { _totalMsgCallback(count); },
                            // The client has logged and handled the error already.
                            [](const QString&) {},
                            [this](const messaging::Message& m) { return _streamMsgCallback(m); });
}

QCoro::Task<> RelayState::disconnect() {
  Zlog::log()->info(QStringLiteral("[RLY] disconnect() ") + peerTextForLog(relayData->name) +
                    QStringLiteral("  ") + QString::number(registeredUuids.size()) +
                    QStringLiteral("  ") + tzm::toString(status));
  // Whoever disconnects (the person, a suspend) starts the next connection at the normal pace.
  replayFaulted = false;
  _replayFailureAt.reset();
  _replayFailureRepeats = 0;
  // A second call while the first is still closing returns at once and does not wait for that
  // close. The replay counters above are reset even then.
  if (status == RelayConnectionStatus::disconnected ||
      status == RelayConnectionStatus::disconnecting) {
    co_return;
  }
  status = RelayConnectionStatus::disconnecting;
  connectAttempts = 0;
  connectTick = 0;
  // Closing calls no close callback; whatever the stream still reports belongs to a lost epoch.
  _lossReportedEpoch = _connectionEpoch;
  if (_rpc) co_await _rpc->close();
  relayUserID = -1;
  // An attempt still running keeps its own handle, and its joiners hold copies, so they all still
  // get a result; the next connect() starts afresh.
  connectFuture.reset();
  status = RelayConnectionStatus::disconnected;
}

// Asks the relay without registering and leaves this object's status as it is. An answer other
// than success or refused authentication counts as error_connect, which is not fatal. The client
// is made if there was none.
QCoro::Task<RelayConnectionStatus> RelayState::testConnection() {
  const KnockKnockStatus knock = co_await rpc().knockKnock();
  switch (knock) {
    case KnockKnockStatus::success:
      co_return RelayConnectionStatus::connected;
    case KnockKnockStatus::failed_auth:
      co_return RelayConnectionStatus::fatal_error_auth;
    default:
      co_return RelayConnectionStatus::error_connect;
  }
}

// ---- the stream's callbacks

OneShot<bool> RelayState::_streamMsgCallback(const messaging::Message& message) {
  // The answer tells the relay whether it may forget the message. Routing takes two lookups, the
  // relay's channel id to the dbid and the dbid to the channel: 501 leads to 11, and 11 to its
  // state. Either can miss, for instance when a channel has gone but its mapping remains.
  const qint64 relayChanId = message.torlychanid();
  const QString name = peerTextForLog(relayData->name);
  const auto dbid = chanDbidByRelayChanId.constFind(relayChanId);
  // A message no channel here can take is dropped for good: the relay may forget it.
  if (dbid == chanDbidByRelayChanId.constEnd()) {
    Zlog::log()->error(
        QStringLiteral("[RLY] _streamMsgCallback() DROPPED msg — no chanDbid for relayChanId=") +
        QString::number(relayChanId) + QStringLiteral("  relay=") + name +
        QStringLiteral("  known relay chan IDs: ") + idList(chanDbidByRelayChanId.keys()));
    return OneShot<bool>::ready(true);
  }
  const auto channel = channelsByDbid.value(*dbid);
  if (!channel) {
    Zlog::log()->error(
        QStringLiteral("[RLY] _streamMsgCallback() DROPPED msg — no channelState for chanDbid=") +
        QString::number(*dbid) + QStringLiteral("  relayChanId=") + QString::number(relayChanId) +
        QStringLiteral("  relay=") + name + QStringLiteral("  known chan dbids: ") +
        idList(channelsByDbid.keys()));
    return OneShot<bool>::ready(true);
  }
  // Not stored: the relay keeps it for the next stream.
  if (!procMsg) return OneShot<bool>::ready(false);

  InMsgData job;
  job.channelState = channel;
  job.relayChanId = relayChanId;
  job.fromRelayUserId = message.fromrlyuserid();
  job.msgOptions = message.options();
  // Copies the bytes by explicit length, so zero bytes inside the encrypted data survive and the
  // job does not depend on the stream's message object.
  job.encData = QByteArray(message.data().data(), static_cast<qsizetype>(message.data().size()));
  job.relayDbid = relayData->dbid;
  job.relayName = relayData->name;
  const auto seq = static_cast<qint64>(message.serverseq());
  // Zero or less means no usable sequence number, and relaySequence is then left unset.
  if (seq > 0) job.relaySequence = seq;
  job.senderCounter = message.sendercounter();
  job.senderUuid = QString::fromStdString(message.senderuuid());
  return procMsg->procMsgIn(std::move(job));
}

void RelayState::_totalMsgCallback(qint64 count) {
  Zlog::log()->info(QStringLiteral("[RLY] _totalMsgCallback() totalMsgCount: ") +
                    QString::number(count));
  if (procMsg) procMsg->procMsgOutTotalCount(relayData->dbid, count);
}

// Counts stream ends that got no further in the replay. Ends at 40, 38 and 40 count 1, 2 and 3,
// with 40 kept as the furthest point; an end at 41 starts again at 1, and a finished replay sets
// the count to 0 and lifts the fault.
void RelayState::_noteReplayEnd() {
  const std::optional<ReplayPosition> at = _rpc ? _rpc->replayEndedAt() : std::nullopt;
  // gRPC may drop what it had read of a failed stream, so the same fault shows as an end at or
  // before the furthest point reached so far; getting past it, or a replay that was in, is not
  // the same fault.
  if (!at || !_replayFailureAt || at->lastSeq > _replayFailureAt->lastSeq) {
    replayFaulted = false;
    _replayFailureAt = at;
    _replayFailureRepeats = at ? 1 : 0;
    return;
  }
  ++_replayFailureRepeats;
  // The count goes on rising, but the warning appears once per fault, because replayFaulted stays
  // set until there is progress or a disconnect.
  if (replayFaulted || _replayFailureRepeats < relaylimits::kReplayFailureRepeats) return;
  replayFaulted = true;
  Zlog::log()->warning(
      QStringLiteral("[RLY] Relay %1 ended its stream %2 times in a row at the same point of its "
                     "replay (never past serverSeq %3): the relay's fault, retried at the slowest "
                     "pace")
          .arg(peerTextForLog(relayData->name))
          .arg(_replayFailureRepeats)
          .arg(_replayFailureAt->lastSeq));
}

void RelayState::_streamCloseCallback(qint64 epoch) {
  // The client may report one loss up to three times, and late for a stream already replaced.
  if (epoch != _connectionEpoch || epoch == _lossReportedEpoch) return;
  // Marked before anything else, so a repeated report of the same loss stops at the check above
  // and the registry hears of it once.
  _lossReportedEpoch = epoch;
  Zlog::log()->info(QStringLiteral("[RLY]  GRPC connection closed, stream done"));
  // The replay verdict and the status are settled before the registry is told, so
  // procRelayOffline() finds them up to date.
  _noteReplayEnd();
  status = RelayConnectionStatus::disconnected;
  const QDateTime now = QDateTime::currentDateTime();
  const qint64 seconds = connectedAt ? connectedAt->secsTo(now) : 0;
  Zlog::log()->info(QStringLiteral("[RLY]  ") + peerTextForLog(relayData->name) +
                    QStringLiteral(" was connected for: ") + QString::number(seconds) +
                    QStringLiteral(" seconds"));
  if (!connState) return;
  auto self = weak_from_this().lock();
  // The lock fails once the last shared owner is gone or if there never was one; no offline
  // handling is started for such a relay.
  if (!self) return;
  // This callback cannot wait, so the task runs on its own and an exception from it ends up in the
  // log.
  startGuarded(connState->procRelayOffline(self, true), [](std::exception_ptr e) {
    logFailure(QStringLiteral("[RLY] procRelayOffline() error: "), e);
  });
}

}  // namespace tzm
