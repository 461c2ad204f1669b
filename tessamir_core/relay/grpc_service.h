// The client of one relay: registration, the knock-knock keep-alive, the staged close, the message
// stream with its acknowledgement, sending, attachment transfers, channel membership, and parking
// and fetching share packages.
//
// Everything runs on the thread the client is made on (the worker's), which runs a Qt event loop;
// gRPC's callbacks post there before they touch anything. Operations that wait are coroutines.
// Failures are values: a state, a status, or an error text (none on success).
//
// Relays never see a channel uuid (only its relayChannelId, also inside transfer ids), an invite
// code or a share package (both parked under ids and seals derived from the code) and, after
// registration, every call carries the token the relay issued as "tzm-relay-token".
//
// Lifetime: destroy a client only when settled() (close it, then let its calls end); a coroutine
// still suspended in it would never resume.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "tessamir_core/asyncz/one_shot.h"
#include "tessamir_core/asyncz/thread_executor.h"
#include "tessamir_core/proto/messaging.pb.h"
#include "tessamir_core/relay/attachment_transfer.h"
#include "tessamir_core/relay/grpc_service_owner.h"
#include "tessamir_core/relay/grpc_state.h"
#include "tessamir_core/relay/message_stream.h"
#include "tessamir_core/relay/relay_channel.h"
#include "tessamir_core/relay/relay_msg_data.h"

namespace tzm {

// The message stream's headers; reset for every new stream.
struct CacheMsgData {
  qint64 totalCount = 0;  // "total-count"
  qint64 relayId = -1;    // "relay-id": sent as AckRequest.rlyUserId; -1 when absent or bad
  qint64 lastSeq = -1;    // "last-seq": pending while above 0, until acknowledged
};

// The limits of a client; tests shorten them.
struct GrpcServiceTimings {
  std::chrono::milliseconds callDeadline{5'000};
  std::chrono::milliseconds knockInterval{30'000};
  std::chrono::milliseconds streamCancelLimit{2'000};
  std::chrono::milliseconds shutdownLimit{3'000};
  std::chrono::milliseconds terminateLimit{2'000};
  std::chrono::milliseconds closeLimit{10'000};
  std::chrono::milliseconds closeInternalLimit{12'000};
  // An upload's deadline: the base plus this much per MiB, rounded up to whole seconds.
  std::chrono::milliseconds uploadDeadlineBase{30'000};
  std::chrono::milliseconds uploadDeadlinePerMiB{10'000};
  // The bounds against a relay that does not end its replay or stalls a download
  // (relay_limits.h says what each one ends).
  std::chrono::milliseconds syncHeadersLimit{relaylimits::kSyncHeadersLimit};
  std::chrono::milliseconds replayQuietLimit{relaylimits::kReplayQuietLimit};
  std::chrono::milliseconds syncLimit{relaylimits::kSyncLimit};
  std::chrono::milliseconds downloadIdleLimit{relaylimits::kDownloadIdleLimit};
};

// Where a message stream ended before its replay was in: the last sequence it brought (0 when
// none) and how many messages. Ends that never get past one point mean the relay fails there.
struct ReplayPosition {
  quint64 lastSeq = 0;
  qint64 messages = 0;
  friend bool operator==(const ReplayPosition&, const ReplayPosition&) = default;
};

struct RegisterMoreChannelsOutcome {
  QList<qint64> channelIds;  // the relay channel ids, in request order
  std::optional<QString> error;
};

struct GetChannelOutcome {
  std::optional<QString> error;
  std::optional<QByteArray> package;  // opened; only on success
  // The relay answered but holds nothing this code opens (expired, withdrawn or another code).
  bool notFound = false;
};

struct RegisterOutcome {
  GrpcState state = GrpcState::none;
  std::optional<messaging::RegisterResponse> response;  // only when registered by this call
};

class GrpcService {
 public:
  // The owner's completion for one message: set true once the message is stored (or needs no
  // storing), false when it could not be stored. The last stored message of a replay is
  // acknowledged only after its completion came true.
  using MessageCallback = std::function<OneShot<bool>(const messaging::Message&)>;

  explicit GrpcService(GrpcServiceOwner& relayState, GrpcServiceTimings timings = {});
  ~GrpcService();
  GrpcService(const GrpcService&) = delete;
  GrpcService& operator=(const GrpcService&) = delete;

  // Registers with every channel of the owner. The response comes only on success.
  QCoro::Task<RegisterOutcome> registerClient();
  QCoro::Task<KnockKnockStatus> knockKnock();
  // Staged close (at most 10 s, then termination within 2 s). Calls no close callback.
  QCoro::Task<> close();

  // Opens the one message stream of a registered client; returns at once. `errorCallback` is
  // kept and never called: stream errors end in `closeCallback`. The stream's sync counts from
  // now and `totalCountCallback` hears its end (0) within the timings' sync limits, whatever the
  // relay sends; a stream lost first reports no end (its close does).
  void createMessageStream(std::function<void()> closeCallback,
                           std::function<void(qint64)> totalCountCallback,
                           std::function<void(const QString&)> errorCallback,
                           MessageCallback msgCallback);

  // To the whole channel when toRelayUserId is negative, else to that one member.
  QCoro::Task<std::optional<QString>> sendMessage(RelayMsgData msg);

  // ---- attachment transfers; transfer ids are "<channel uuid>_<message time in ms>".
  // Uploads what `chunks` yields. A source that abandons the upload (a cancelled transfer) ends
  // this call alone: the client stays connected.
  // It ends by `notAfter` at the latest, when given.
  QCoro::Task<std::optional<QString>> sendAttachment(
      AttachmentChunkSource chunks, qint64 totalBytes,
      std::optional<std::chrono::steady_clock::time_point> notAfter = std::nullopt);
  // The download stream of a transfer, within `bounds` (its caller passes the announced size and
  // chunk count plus their margins) and the idle limit of the timings. Throws GrpcStatusError
  // UNAVAILABLE "Not connected" when not connected; every later failure comes out of the stream.
  std::shared_ptr<AttachmentDownload> getAttachment(const QString& transferId,
                                                    AttachmentDownloadBounds bounds);
  QCoro::Task<std::optional<QString>> cancelAttachment(QString transferId);
  // relaylimits::transferAllowance of the bytes under the timings (30 s plus 10 s per MiB or
  // part of one by default).
  [[nodiscard]] std::chrono::milliseconds uploadDeadline(qint64 totalBytes) const;

  // ---- channel membership while connected
  QCoro::Task<RegisterMoreChannelsOutcome> registerMoreChannels(QList<ChannelData> channels);
  QCoro::Task<std::optional<QString>> removeChannel(QString channelUuid);
  QCoro::Task<std::optional<QString>> updateChannel(qint64 relayChanId, ChannelData channel);

  // ---- share packages; no registration needed
  QCoro::Task<std::optional<QString>> shareChannel(QString inviteCode, QByteArray package,
                                                   int shareType, int expirationMinutes);
  // A package that does not open under the code is answered as one that is not there.
  QCoro::Task<GetChannelOutcome> getChannel(QString inviteCode);

  [[nodiscard]] GrpcState grpcState() const { return _grpcState; }
  [[nodiscard]] bool connectedFlag() const { return _connectedFlag; }
  // A close is under way (one the client started itself after a failed call included): the
  // connection is going, whatever the owner's status says yet.
  [[nodiscard]] bool closing() const { return _closing.has_value(); }
  // The last registration failure; empty after a success.
  [[nodiscard]] const QString& errorText() const { return _errorText; }
  [[nodiscard]] const CacheMsgData& cacheMsgData() const { return _cacheMsgData; }
  // The stream's sync (its replay of stored messages) has not ended yet.
  [[nodiscard]] bool syncPending() const { return _syncPending; }
  // Set when the last message stream ended (or failed) before its sync had ended: where it was.
  [[nodiscard]] const std::optional<ReplayPosition>& replayEndedAt() const {
    return _replayEndedAt;
  }
  // No operation of this client is under way (a stream may be open).
  [[nodiscard]] bool idle() const { return _busy == 0; }
  // Idle, and no call or stream is open on its channel: the client may be destroyed.
  [[nodiscard]] bool settled() const {
    return idle() && !_messageStreamSub && (!_client || _client->openCalls() == 0);
  }

 private:
  // Counts an operation under way for as long as it lives.
  class Busy {
   public:
    explicit Busy(int& count) : count_(count) { ++count_; }
    ~Busy() { --count_; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    int& count_;
  };

  void _createChannel();
  CallOptions _callOptions() const;
  template <class Resp, class Req, class Start>
  auto _call(Req request, Start start) {
    return RelayChannel::unary<Resp>(_client, std::move(request), _callOptions(), std::move(start));
  }
  // The owner's relay user id as the wire carries it; throws std::out_of_range when unset.
  std::uint32_t _rlyUserId() const;
  QString _relayName() const;
  QString _relayAddress() const;  // "host:port"

 public:
  // What a person reads of a call that failed with `code`: `the relay "A" (host:port) could not be
  // reached: check ...`, which relay, what failed in words and what to do; never a status name.
  // `role` is "relay" or "share relay".
  QString failureText(grpc::StatusCode code, const QString& role = QStringLiteral("relay")) const;

 private:

  void _handleGrpcError(grpc::StatusCode code);
  QCoro::Task<> _closeInternal();
  QCoro::Task<> _closeStaged();
  QCoro::Task<> _closeWithTimeout();
  void _clearConnState();

  void _startKnockKnockTimer();
  void _stopKnockKnockTimer();
  QCoro::Task<> _knockTick(quint64 generation);

  void _procMetadata(const MessageStream::Headers& headers);
  void _emitInitialCountOnce(qint64 count);
  void _failInitialSync(const QString& reason);
  OneShot<bool> _procMessage(const messaging::Message& message);
  OneShot<bool> _handOn(const messaging::Message& message);
  void _finishReplay(OneShot<bool> stored, bool acknowledge);
  void _trackBacklogStore(OneShot<bool> stored);
  void _acknowledgeWhenSettled();
  QCoro::Task<> _endReplay(quint64 generation, bool stored, bool acknowledge);
  // Ends the sync once: the owner hears the count 0.
  void _endSync();
  void _checkSync(quint64 generation);
  void _stopSyncTimer();
  QCoro::Task<bool> _ackMessages(qint64 relayId, qint64 seq);
  void _onStreamDone(quint64 generation, const grpc::Status& status);
  void _onStreamError(const grpc::Status& status);
  void _onStreamEnd();

  GrpcServiceOwner& _relayState;
  const GrpcServiceTimings _timings;
  ThreadExecutor _executor;
  // Lets late completions and timers see that this client is gone.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

  std::shared_ptr<RelayChannel> _client;  // with its stub
  GrpcState _grpcState = GrpcState::none;
  bool _connectedFlag = false;
  QString _errorText;
  QString _relayToken;  // issued at registration; a credential, never logged
  qint64 _registeredUserId = -1;

  std::function<void()> _closeCallback;
  std::function<void(qint64)> _totalCountCallback;
  std::function<void(const QString&)> _errorCallback;
  MessageCallback _msgCallback;
  std::shared_ptr<MessageStream> _messageStreamSub;
  quint64 _streamGeneration = 0;
  bool _initialSyncReported = false;
  CacheMsgData _cacheMsgData;
  qint64 _replayLeft = 0;     // announced stored messages still to come
  bool _ackUnderWay = false;  // the message at "last-seq" has come; its acknowledgement follows
  // The stored messages up to "last-seq": one acknowledgement releases them all, so it waits
  // until the owner settled each of them and goes out only when every one was stored.
  struct Backlog {
    int unsettled = 0;
    bool failed = false;
    bool lastCame = false;  // the message at "last-seq" was handed on
  } _backlog;
  bool _syncPending = false;  // from the stream's opening until its sync ends
  std::chrono::steady_clock::time_point _streamOpenedAt;
  std::chrono::steady_clock::time_point _replayActiveAt;  // a message came or was with the owner
  ReplayPosition _replayAt;                               // of the current stream
  std::optional<ReplayPosition> _replayEndedAt;
  std::unique_ptr<QTimer, void (*)(QTimer*)> _syncTimer{nullptr, nullptr};

  std::unique_ptr<QTimer, void (*)(QTimer*)> _knockKnockTimer{nullptr, nullptr};
  quint64 _knockGeneration = 0;
  bool _knockInFlight = false;

  std::optional<OneShot<bool>> _closing;  // a close under way; later closes join it
  int _busy = 0;
};

}  // namespace tzm
