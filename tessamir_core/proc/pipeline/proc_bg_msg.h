// The background worker's message pipeline: every chat message leaves and enters the worker
// here. Outgoing jobs, incoming jobs and cached outgoing messages to retry wait in three queues
// that one processing loop runs through, a message at a time, so a channel's ratchet steps never
// interleave and incoming messages are decrypted in arrival order. Work that changes ratchet
// state from outside the loop (a channel's own ratchet made or deleted) runs as a job of the
// loop too, between two messages.
//
// While every relay a channel sends through is delivering its stored backlog, new outgoing
// messages of the channel are encrypted at once and parked per channel until the backlog is in.
// At suspend the queues drain to storage within a deadline; incoming messages parked in the
// pending box then are queued again at the next start ahead of anything the relays deliver.
//
// Lives on the worker's thread for the worker's life; everything interleaves only at awaits.
// The channel uuid keys every channel key: log lines and failure texts show its fingerprint.
#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tessamir_core/asyncz/insertion_ordered_map.h"
#include "tessamir_core/bloc/network_send_abstract.h"
#include "tessamir_core/bloc/proc_msg_abstract.h"
#include "tessamir_core/bloc/proc_msg_models.h"
#include "tessamir_core/bloc/ui_send_abstract.h"
#include "tessamir_core/ccc/ccc_channel_profile.h"
#include "tessamir_core/ccc/crypto_abstract.h"
#include "tessamir_core/ccc/ratchet_state_manager.h"
#include "tessamir_core/ccc/ratchet_walk_budget.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_ratchet_logic.h"
#include "tessamir_core/proc/pipeline/proc_msg_xtra_abstract.h"
#include "tessamir_core/stores/my_stowbin.h"
#include "tessamir_core/stores/my_stowbin_msg_box_manager.h"

namespace tzm {

class ProcBgMsgColdStartDecrypt;
class ProcBgMsgDecryptDiagnostics;
class ProcBgMsgRatchetSyncService;
class ProcBgMsgResyncService;

// A message's crypto context could not be built (unknown channel, missing sender or counter on
// an encrypted channel): a decrypt failure on the incoming side.
class CryptoContextError : public std::runtime_error {
 public:
  explicit CryptoContextError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// An outgoing job failed after its ratchet step: the step, for rolling it back, and the
// failure's text.
class OutMsgEncryptError : public std::runtime_error {
 public:
  OutMsgEncryptError(CryptoContextResult step, const std::string& what)
      : std::runtime_error(what), step(std::move(step)) {}
  CryptoContextResult step;
};

// What an incoming message brings to its crypto context.
struct CryptoContextArgs {
  std::optional<CCCData> cccData;  // none: the cached channel's
  qint64 senderCounter = 0;
  std::optional<QString> senderIdentifier;  // ignored for own messages
};

// The context of one ratchet message: the profile's params with its key material, in this order
// (and in the chain's map form beside them); the live and the stored decryption build the same
// context with it. Own outgoing messages are the urgent ones.
CryptoContext ratchetMessageContext(const ChannelCccProfile& profile, const CCCData& ccc,
                                    const QString& channelUuid, qint64 counter, bool outgoing,
                                    const QByteArray& messageKey);

class ProcBgMsg final : public ProcMsgAbstract, public std::enable_shared_from_this<ProcBgMsg> {
 public:
  // Wires the pipeline over the store (after its first load step, which made the message-box
  // and ratchet-state managers) and queues the incoming messages the last suspend parked, in
  // the order they were parked. `networkSend` and `uiSend` must outlive the pipeline.
  static QCoro::Task<std::shared_ptr<ProcBgMsg>> init(std::shared_ptr<MyStowbin> store,
                                                      NetworkSendAbstract& networkSend,
                                                      UISendAbstract& uiSend);
  ~ProcBgMsg() override;
  ProcBgMsg(const ProcBgMsg&) = delete;
  ProcBgMsg& operator=(const ProcBgMsg&) = delete;

  // The highest Lamport clock a channel takes: a peer's clock beyond it counts as it, so the
  // own clock never wraps and the channel record stays storable.
  static constexpr qint64 kMaxLogicalClock = qint64{1} << 62;
  // Decrypt failures shown (a decrypt-error item) and answered (a sync request) per channel
  // within a window; the rest are only logged. A relay can hand on any number of messages that
  // cannot be decrypted: without a bound each one costs an item, an unread count and an
  // outgoing message to whichever member the relay names.
  static constexpr int kDecryptReportsPerWindow = 5;
  static constexpr std::chrono::seconds kDecryptReportWindow{60};

  // ---- queues and the sync guard
  bool isRunning = false;
  std::deque<InMsgData> inMsgQue;
  std::deque<OutMsgData> outMsgQue;
  std::deque<std::shared_ptr<MsgDataOutCache>> retryMsgQue;
  // Incoming jobs the suspend drains parked per channel; only logged, never reset.
  QMap<qint64, qint64> pendingReprocessCounts;
  QMap<qint64, QString> channelUuidCache;
  // Per channel: the configuration a profile was made of, and the profile; making one builds
  // the whole parameter map, once per message otherwise.
  QHash<qint64, std::pair<std::optional<CCCData>, std::shared_ptr<const ChannelCccProfile>>>
      _cccProfiles;
  QSet<qint64> syncingRelays;
  // Parked (encrypted) outgoing jobs per channel, channels in the order they were first parked.
  IntOrderedMap<std::deque<OutMsgData>> draftQueue;
  CryptoProviderMode providerMode = CryptoProviderMode::ccc;

  // Queues an outgoing job; returns at once. Its completer, when set, is completed once.
  void procMsgOut(OutMsgData job);
  OneShot<bool> procMsgIn(InMsgData job) override;
  void procMsgOutRetry(QList<std::shared_ptr<MsgDataOutCache>> records) override;
  void preActivateSyncGuard(qint64 relayDbid) override;
  void procMsgOutTotalCount(qint64 relayDbid, qint64 count) override;

  // A channel deleted while the worker runs: its queued, parked and retried outgoing jobs and
  // its queued incoming ones are dropped (outgoing ones given up), its uuid is forgotten, and
  // any of its jobs the running pass has not reached yet is dropped there. Dbids are never
  // given again, so a forgotten channel stays forgotten for the worker's life.
  void forgetChannel(qint64 channelDbid);
  [[nodiscard]] bool isChannelForgotten(qint64 channelDbid) const {
    return _forgottenChannels.contains(channelDbid);
  }
  // Sets the job's `sent`, when it has one and it is not set yet.
  static void settleSent(const OutMsgData& job, bool sent);

  // Run after a pass that leaves the out queue empty. A callback replaces only none (another
  // one is kept and the attempt logged); none clears it.
  void setOutMsgQueCallback(std::function<void()> callback);
  [[nodiscard]] bool hasOutMsgQueCallback() const { return static_cast<bool>(_outMsgQueCallback); }

  // Parks the queues in storage: incoming jobs in the pending box (except a relay's backlog,
  // which the relay hands on again), encrypted outgoing jobs in the outgoing cache and, for the
  // kinds a chat keeps, in the channel's history. Jobs not yet encrypted are left to the loop,
  // which encrypts, stores and sends them. Completes when the queues are empty and the loop has
  // finished its pass, or when the time-out has passed.
  QCoro::Task<> drainMessageQueuesToStowbin(std::chrono::milliseconds timeout);

  QString providerModeName() const;
  // Needs the store's app settings. Plaintext is refused (ccc is used); every call makes a new
  // provider.
  void setProviderMode(CryptoProviderMode mode);
  const std::shared_ptr<CryptoAbstract>& crypto() const { return _crypto; }

  // ---- crypto context and ratchet (proc_bg_msg_crypto_context.cpp)
  // An incoming message's context (the automatic resync).
  QCoro::Task<CryptoContextResult> buildCryptoContext(qint64 channelDbid, CCCData ccc,
                                                      qint64 senderCounter, QString senderUuid);
  // The own sending state of a channel, made when missing. Runs as a job of the loop.
  QCoro::Task<> initializeChannelRatchet(CCCData ccc, QString channelUuid);
  // Deletes every state of the channel; how many there were. Runs as a job of the loop.
  QCoro::Task<int> deleteChannelRatchet(QString channelUuid);
  // A clear's part: deletes the channel's states of the other members; the own sending state
  // stays. The other members keep their state for the person (a refused or a local clear never
  // reaches them), so a restarted own counter would meet counters they hold and be dropped there
  // as a copy. How many went. Runs as a job of the loop.
  QCoro::Task<int> clearChannelRatchet(QString channelUuid);
  QCoro::Task<int> getChannelRatchetStateCount(QString channelUuid);

  QCoro::Task<> _initializeChannelRatchetNow(CCCData ccc, QString channelUuid);
  QCoro::Task<> _deleteChannelRatchetNow(QString channelUuid, std::shared_ptr<int> count);
  QCoro::Task<> _clearChannelRatchetNow(QString channelUuid, std::shared_ptr<int> count);
  QCoro::Task<CryptoContextResult> _buildCryptoContext(qint64 channelDbid, bool isOutgoing,
                                                       CryptoContextArgs args = {});
  // `channel` and `senderText` are the log texts _buildCryptoContext already made.
  QCoro::Task<CryptoContextResult> _buildRatchetCryptoContext(
      CCCData ccc, QString channelUuid, bool isOutgoing,
      std::shared_ptr<const ChannelCccProfile> profile, qint64 senderCounter,
      std::shared_ptr<RatchetState> state, QString channel, QString senderText);
  QCoro::Task<QString> _resolveChannelUuid(qint64 channelDbid);
  // The same without a coroutine: every message's context asks.
  QString _channelUuidOf(qint64 channelDbid);
  // The channel's cipher profile for `ccc`, made again only when its configuration changed.
  std::shared_ptr<const ChannelCccProfile> _cccProfileOf(qint64 channelDbid,
                                                         const std::optional<CCCData>& ccc);
  // "[0, 500, 1000]": the counters of a state's checkpoints as the incoming step's log line
  // lists them on every message. The list grows with the sender's history and changes only
  // every hundred messages or so: it is made again only when the counters differ.
  struct CheckpointText {
    std::vector<qint64> counters;
    QString text;
  };
  CheckpointText _checkpointText;
  const QString& _checkpointCounters(const RatchetState& state);
  // The own user uuid; throws std::logic_error while the app settings are not loaded.
  QString _myIdentifier() const;
  // Undoes a ratchet step: the live state takes its snapshot's fields, and a state made by the
  // step is removed. True when something was rolled back; throws when saving fails.
  QCoro::Task<bool> _restoreRatchetStep(CryptoContextResult step);
  // The incoming path's roll-back, with its logging (the resync service).
  QCoro::Task<bool> _rollbackRatchetState(CryptoContextResult step);
  // The one attempt to read a failed message from a state rebuilt from the channel root (the
  // resync service); true when it was decrypted, stored and shown.
  QCoro::Task<bool> _tryResyncAfterDecryptFailure(InMsgData job,
                                                  std::shared_ptr<RatchetState> snapshot);

  // ---- ratchet synchronisation messages (the ratchet sync service); true when a relay took it
  QCoro::Task<bool> sendRatchetSyncRequest(qint64 channelDbid, qint64 toRelayUserId);
  // -1: every member.
  QCoro::Task<bool> sendRatchetSync(qint64 channelDbid, qint64 toRelayUserId = -1);

  // ---- developer diagnostics of outgoing messages (proc_bg_msg_ccc_debug.cpp)
  // In developer mode, four warning lines on how the job was encrypted: keys, the payload and
  // the channel uuid only by fingerprint. Never fails.
  QCoro::Task<> _logOutgoingCccDiagnostics(CryptoContextResult result, OutMsgData job,
                                           OrderedVariantMap payload, QString source);
  // The params as a log line may show them: the key text replaced by its length, and the
  // channel uuid in the associated data by its fingerprint.
  static OrderedVariantMap _redactCipherParamsForLog(const OrderedVariantMap& params);
  // The first 16 lower-case hex digits of the bytes' SHA-256.
  static QString _fingerprintBytes(const QByteArray& bytes);
  // "none" for an empty text, "invalid-b64" for one that does not decode, else the decoded
  // bytes' fingerprint.
  static QString _fingerprintBase64UrlNoPad(const QString& text);
  // The fingerprint of the compact JSON of the value's canonical form.
  static QString _fingerprintJsonValue(const QVariant& value);

  // ---- stored messages (proc_bg_msg_cold_start_decrypt.cpp)
  QCoro::Task<QList<MsgData>> decryptStoredMsgs(qint64 channelDbid,
                                                QList<std::shared_ptr<MsgDataEnc>> records);
  // The purge's time source; the caller keeps the record alive until the task completes.
  QCoro::Task<std::optional<QDateTime>> extractMessageTimestamp(qint64 channelDbid,
                                                                const MsgDataEnc& record);

  // ---- one job (proc_bg_msg_out.cpp, proc_bg_msg_in.cpp)
  // One sending step and the ciphertext; sets the job's encData, senderCounter and senderUuid,
  // and its message's logical clock when the channel has one. `job` must outlive the call. A
  // failure after the step throws OutMsgEncryptError.
  QCoro::Task<CryptoContextResult> _encryptOutMsg(OutMsgData& job);
  // What a sending step puts in the payload beside the message, and the developer log's source
  // (empty: no log).
  struct OutStepParts {
    bool clock = true;
    bool ratchetMaterial = true;
    QString diagnosticsSource;
  };
  // The one sending step every outgoing path takes; `_encryptOutMsg` is it with all parts.
  QCoro::Task<CryptoContextResult> _encryptOutStep(OutMsgData& job, OutStepParts parts);
  QCoro::Task<OutMsgProcessResult> _procMsgOut(OutMsgData job);
  QCoro::Task<> _procMsgOutRetry(std::shared_ptr<MsgDataOutCache> record);
  // True when the message is stored or deliberately dropped, false when it was not stored.
  QCoro::Task<bool> _procMsgIn(InMsgData job);
  // True when (sender, counter) of an encrypted channel was stored before: a message a relay
  // hands on again. Only a counter the sender's ratchet has passed is looked up; the channel's
  // history is read once per run, at its first counter the ratchet had passed before the run.
  QCoro::Task<bool> _wasStoredBefore(QString channelUuid, qint64 channelDbid, QString sender,
                                     qint64 senderCounter);
  void _noteStoredIn(const QString& channelUuid, const QString& sender, qint64 senderCounter);
  // Whether a decrypt failure in the channel may still be shown and answered in this window;
  // the first one refused is logged.
  [[nodiscard]] bool _takeDecryptReport(qint64 channelDbid, const QString& channelFp);
  void _forgetStoredIn(const QString& channelUuid);
  // A decrypted incoming message applied, stored, handed to the special-kind handler and
  // pushed; false when it could not be stored. Throws on any other failure.
  QCoro::Task<bool> _processDecryptedInMessage(InMsgData job, QVariantMap payload,
                                               CryptoContextResult step, QString senderUuid);
  // The bytes a message box keeps: for an attachment that carries its bytes, its storage form
  // encrypted under `context`; else the ciphertext as sent or received.
  QCoro::Task<QByteArray> _bytesToStore(MsgData msg, QByteArray sent,
                                        std::optional<CryptoContext> context);

  // ---- incoming messages written together (proc_bg_msg_in_batch.cpp)
  // A relay hands its backlog on message by message. Each is decrypted and applied as it comes,
  // but the content messages among them are written together: the senders' ratchet states and
  // the channels' clocks once, each channel's messages in one box write. Only then is any of
  // them settled (what settles it tells the relay it is stored) and pushed to the screen. The
  // loop writes the batch when no further message is waiting after one turn of the event loop
  // (a lone message waits for nothing else), when it is full or old, and before anything else
  // it does: an outgoing job, a ratchet job, a control message (but a sync response, whose
  // keys may reach the sender's state ahead of the batch) or a failure.
  static constexpr qsizetype kInBatchMessages = 128;
  static constexpr std::chrono::milliseconds kInBatchAge{10};
  [[nodiscard]] bool _inBatchDue() const;
  // Saves the state now, or with the batch while one is gathered and the box holds this state.
  QCoro::Task<> _saveRatchetState(std::shared_ptr<RatchetState> state);
  // Stores the channel record now (throws when refused), or with the batch.
  QCoro::Task<> _saveChannelClock(std::shared_ptr<ChannelData> channel);
  // Settles an incoming job now, or with the batch's write when one is gathered.
  void _settleIn(const OneShot<bool>& completion, bool settled);
  // Writes the gathered batch, then settles and pushes its messages. Never throws.
  QCoro::Task<> _commitInBatch();

  // ---- sending steps from outside the loop (proc_bg_msg_out.cpp); each runs as a job of the
  // loop, so it never steps the own ratchet while a message of the loop is between its step and
  // its save. Never awaited from inside the loop (it would wait for itself).
  // The attachment notification: encrypted (no clock), stored when its kind is, not sent; none
  // on failure.
  QCoro::Task<std::optional<RelayMsgData>> buildRelayMsgForOut(OutMsgData job);
  // A developer test message, encrypted and stored, not sent; its serial, none on failure.
  QCoro::Task<std::optional<qint64>> encryptAndStoreTestMessage(qint64 channelDbid, MsgData msg);
  QCoro::Task<std::optional<RelayMsgData>> _buildRelayMsgForOutNow(OutMsgData job);
  QCoro::Task<std::optional<qint64>> _encryptAndStoreTestMessageNow(qint64 channelDbid,
                                                                    MsgData msg);

  // ---- the loop (proc_bg_msg.cpp)
  // Starts the loop unless it runs; the running loop takes new work in its next pass.
  void _startLoop();
  QCoro::Task<> _procLoop(std::shared_ptr<ProcBgMsg> self);
  [[nodiscard]] bool _isChannelOnSyncingRelay(qint64 channelDbid);
  QCoro::Task<> _parkOutMsg(OutMsgData job);
  void _drainDraftQueue(qint64 relayDbid);
  void _selectCryptoProvider();
  QCoro::Task<int> _queuePendingMsgs();
  // Runs `work` as a job of the loop, between two messages; passes its failure on.
  QCoro::Task<> _runInLoop(std::function<QCoro::Task<>()> work);

  // ---- collaborators, set by init
  NetworkSendAbstract* _networkSend = nullptr;
  UISendAbstract* _uiSend = nullptr;
  std::unique_ptr<ProcBgMsgXtraAbstract> _procBgMsgXtra;
  std::shared_ptr<CryptoAbstract> _crypto;
  std::shared_ptr<MyStowbin> _myStowbin;
  MyStowbinMsgBoxManager* _msgBoxManager = nullptr;
  RatchetStateManager* _ratchetManager = nullptr;
  const ProcBgMsgRatchetLogic _ratchetLogic;
  std::unique_ptr<ProcBgMsgDecryptDiagnostics> _decryptDiagnostics;
  std::unique_ptr<ProcBgMsgColdStartDecrypt> _coldStartDecrypt;
  std::unique_ptr<ProcBgMsgResyncService> _resyncService;
  std::unique_ptr<ProcBgMsgRatchetSyncService> _ratchetSyncService;
  RatchetWalkBudget _walkBudget;

 private:
  ProcBgMsg() = default;

  std::function<void()> _outMsgQueCallback;
  // Per channel uuid: sender -> counters of the incoming messages stored (those a handler
  // deleted again included), and the channels whose history was read into it. Forgotten with
  // the channel's ratchet states, whose counters then start over.
  QHash<QString, QHash<QString, QSet<qint64>>> _storedInCounters;
  QSet<QString> _storedInLoaded;
  // Per channel uuid: sender -> its state's last received counter at the first look in this
  // run. Only a counter at or below it can have been stored before the run.
  QHash<QString, QHash<QString, qint64>> _storedInBefore;
  QSet<qint64> _forgottenChannels;
  // An outgoing job of a forgotten channel: completed as failed and given up.
  static void _dropOutJob(OutMsgData& job);
  struct DecryptReports {
    std::chrono::steady_clock::time_point windowStart;
    int count = 0;
  };
  QHash<qint64, DecryptReports> _decryptReports;  // by channel dbid
  // The incoming batch being gathered; `_inBatchOpen` while the loop runs incoming jobs.
  struct StagedInMsg {
    qint64 channelDbid = 0;
    QString channelUuid;
    MsgBoxStoreFields fields;
    MsgData msg;
    OneShot<bool> completion;
    bool counted = false;  // its counter noted as stored
    // What its handler, run already, asked: deleted once stored, shown or not.
    MsgXtraProcessResult handled = MsgXtraProcessResult::send_ui;
  };
  struct InBatch {
    std::vector<StagedInMsg> messages;
    std::vector<std::shared_ptr<RatchetState>> states;
    std::vector<std::shared_ptr<ChannelData>> channels;
    std::vector<std::pair<OneShot<bool>, bool>> settled;  // jobs done meanwhile, settled after it
    std::chrono::steady_clock::time_point openedAt;
    [[nodiscard]] bool empty() const {
      return messages.empty() && states.empty() && channels.empty() && settled.empty();
    }
  };
  InBatch _inBatch;
  bool _inBatchOpen = false;
  // Set when the incoming job being run was staged in the batch (its settling waits for it).
  bool _stagedCurrentJob = false;
  // Stages a decrypted message of the current job: a content message, or one handled already.
  void _stageInMsg(const InMsgData& job, const ChannelData& channel, MsgBoxStoreFields fields,
                   MsgData msg, bool counted, MsgXtraProcessResult handled);
  // Ratchet work from outside the loop, run at the start of the next pass.
  std::deque<std::function<QCoro::Task<>()>> _loopJobs;
  // What a pass of the loop took from the queues. Kept between passes and swapped with the
  // queues: an empty deque allocates its map and a node, four of each per message otherwise.
  struct TakenJobs {
    std::deque<std::function<QCoro::Task<>()>> loop;
    std::deque<OutMsgData> out;
    std::deque<InMsgData> in;
    std::deque<std::shared_ptr<MsgDataOutCache>> retries;
    void clear() {
      loop.clear();
      out.clear();
      in.clear();
      retries.clear();
    }
  };
  TakenJobs _taken;
};

}  // namespace tzm
