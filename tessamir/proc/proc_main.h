// The UI context's bridge to the background worker: a child process of our own program started
// with the worker's internal argument, its record port on the child's standard input and output
// (IsoHost), a liveness probe every 15 s that replaces a silent worker, one request method per
// command and the dispatcher of everything the worker sends (proc_main_requests.cpp,
// proc_main_dispatch.cpp).
//
//   std::shared_ptr<ProcMain> proc = co_await ProcMain::create(dataDir);   // once the port is
//   known IsoInitResult init = co_await proc->getIsoInitResult(); qint64 dbid = co_await
//   proc->addChannel(channel); co_await proc->close();
//
// Never two workers on one data directory: a replacement starts only once the old child has
// exited. Every command carries an id of its own; a reply completes the request of its id when
// it is that request's reply type. When the worker is replaced, exits, breaks its port or is
// closed, every waiting request fails at once with a WorkerBridgeError naming the cause. Every
// delay and limit runs on UiRuntime's timers. Everything here runs on the UI thread.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <variant>

#include "tessamir/proc/proc_main_ui.h"
#include "tessamir/proc/worker_bridge.h"
#include "tessamir/ui_utilz/ui_timers.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/data/channel_data.h"
#include "tessamir_core/data/chat_profile_data.h"
#include "tessamir_core/data/relay_data.h"
#include "tessamir_core/data/relay_pool_data.h"
#include "tessamir_core/iso_records/iso_records.h"
#include "tessamir_core/proc/port/bg_worker_args.h"
#include "tessamir_core/proc/port/iso_host.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

struct ProcMainOptions {
  // The program holding the worker branch; empty: this program.
  QString program;
  // Its arguments for one worker; empty: BgWorkerArgs::toArguments.
  std::function<QStringList(const BgWorkerArgs&)> arguments;
  // Tests only: the worker keeps its data key in a key file here.
  QString testKeyFolder;
  // Tests only: the worker's share relay is the loopback relay on this port (0: none given).
  int testShareRelayPort = 0;
  // The UI context's handlers; empty: ProcMainUi's own.
  std::shared_ptr<ProcMainUi> ui;
  // Tests: every record of the current worker as it arrives, before it is dispatched.
  std::function<void(const IsoEnvelope&)> onRecord;
};

class ProcMain final : public WorkerBridge, public std::enable_shared_from_this<ProcMain> {
 public:
  static constexpr auto kHealthCheckInterval = std::chrono::seconds(15);
  static constexpr auto kHealthProbeLimit = std::chrono::seconds(3);
  static constexpr auto kResumeProbeLimit = std::chrono::seconds(2);
  static constexpr auto kCloseLimit = std::chrono::seconds(15);
  // A child that sends no ready record within this is ended as exited.
  static constexpr auto kReadyLimit = std::chrono::seconds(15);
  // Between asking a child to end and killing it.
  static constexpr auto kEndGrace = std::chrono::seconds(3);
  static constexpr int kRecentMessagesLimit = 20;
  static constexpr qint64 kMetaBackoffMinMs = 200;
  static constexpr qint64 kMetaBackoffMaxMs = 3000;

  // Starts the first worker (isReCreate false) and completes once its port is known. Fails with
  // WorkerBridgeError when it cannot be started or ends first.
  static QCoro::Task<std::shared_ptr<ProcMain>> create(QString dataDir, ProcMainOptions options);
  // The app's factory: create() with the default options and the program's
  // "--test-share-relay=" port (tests of the whole program; 0: none), which goes on to its worker.
  static QCoro::Task<std::shared_ptr<WorkerBridge>> createBridge(QString dataDir,
                                                                  int testShareRelayPort);

  ~ProcMain() override;
  ProcMain(const ProcMain&) = delete;
  ProcMain& operator=(const ProcMain&) = delete;

  // WorkerBridge.
  QCoro::Task<IsoInitResult> getIsoInitResult() override;
  QCoro::Task<> close() override;
  void pauseHealthCheck() override;
  void resumeHealthCheck() override;
  QCoro::Task<> appResumeDesktop() override;
  void cleanupTempAttachments() override;

  // Completes at the next KnockKnockResult; WorkerBridgeError when the worker goes first.
  QCoro::Task<> waitIsoReady();

  // Requests: each sends its command with a fresh id and gives what its reply carries.
  // WorkerBridgeError when no worker port is known, on a MiscError for its id, or when the
  // worker is replaced, exits or is closed first.
  QCoro::Task<qint64> addChannel(ChannelData channel) override;
  QCoro::Task<bool> updateChannel(qint64 channelDbid, QVariantMap changes) override;
  QCoro::Task<bool> deleteChannel(qint64 channelDbid, bool deleteForEveryone,
                                  bool notifyLeave) override;
  QCoro::Task<SendMsgAck> sendMessageWithAck(SendMsgData data) override;
  QCoro::Task<bool> sendMessage(SendMsgData data) override;
  // The record's id is replaced by a fresh one.
  QCoro::Task<bool> sendReactionCmd(SendReactionCmd cmd) override;
  QCoro::Task<qint64> addRelayOnly(RelayData relay) override;
  QCoro::Task<qint64> addRelayAddToPools(RelayData relay, QList<qint64> relayPoolDbids) override;
  QCoro::Task<bool> setRelayActive(qint64 relayDbid, bool isActive) override;
  QCoro::Task<bool> connectRelay(qint64 relayDbid) override;
  QCoro::Task<bool> disconnectRelay(qint64 relayDbid) override;
  // The stored pool (not connected); none when the reply is not ok.
  QCoro::Task<std::optional<RelayPoolUI>> addRelayPool(RelayPoolData pool) override;
  QCoro::Task<bool> updateRelayPool(RelayPoolData pool) override;
  QCoro::Task<bool> setDeveloperMode(bool isDeveloperMode) override;
  QCoro::Task<bool> storeUserSettings(QVariantMap userSettings) override;
  QCoro::Task<bool> resetApp() override;
  QCoro::Task<bool> debugCommands(QVariantMap command) override;
  QCoro::Task<bool> saveChatProfile(ChatProfileData profile) override;
  QCoro::Task<QList<ChatProfileData>> getUserChatProfiles() override;
  QCoro::Task<bool> deleteChatProfile(QString profileId) override;
  QCoro::Task<ClearChannelMessagesResult> clearChannelMessages(qint64 channelDbid,
                                                               bool deleteForAll) override;
  QCoro::Task<bool> reloadChannelMessages(qint64 channelDbid) override;
  QCoro::Task<UpdateChannelLifecycleResult> updateChannelLifecycle(
      qint64 channelDbid, std::optional<qint64> days) override;
  QCoro::Task<GetRecentMessagesResult> getRecentMessages(qint64 channelDbid) override;
  // The older page, newest first.
  QCoro::Task<QList<std::shared_ptr<MsgDataUI>>> getPrevMsgs(qint64 channelDbid,
                                                             qint64 limit) override;
  // Sends the member's alias2, else its alias, else its uuid, trimmed.
  QCoro::Task<bool> setDisplayAlias(qint64 channelDbid, QString uuid, std::optional<QString> alias,
                                    std::optional<QString> alias2) override;
  // (ok, error text).
  QCoro::Task<std::tuple<bool, QString>> shareChannel(qint64 channelDbid, QString inviteCode,
                                                      qint64 shareTypeIndex,
                                                      qint64 expirationMinutes) override;
  QCoro::Task<GetChannelDetailsResult> getChannelDetails(qint64 channelDbid) override;
  // The package's result and the view model of its first channel (null when the reply carries
  // none). Fails when the offered channel cannot be read.
  QCoro::Task<SharedChannelAnswer> getSharedChannel(
      QString inviteCode) override;
  // Completes once the IsoSharePkgResult has been applied, true when it held a chat space; calls
  // queue, one at a time.
  QCoro::Task<bool> setSharedChannelAccepted(bool accept, std::optional<QString> channelAlias = {},
                                             std::optional<bool> notifyAlias = {},
                                             std::optional<bool> notifyEnabled = {},
                                             std::optional<QString> notifyAliasText = {}) override;
  // (success, attachment key, error text).
  QCoro::Task<std::tuple<bool, std::optional<qint64>, std::optional<QString>>> sendAttachments(
      qint64 channelDbid, QStringList files, qint64 ts, qint64 modeIndex, qint64 resizeIndex,
      QString text, QStringList names, QString packageId, bool strip, QString transferId) override;

  QCoro::Task<std::optional<QByteArray>> loadAttachmentThumbnail(qint64 channelDbid,
                                                                 QString thumb) override;
  QCoro::Task<std::optional<QByteArray>> loadAttachmentFile(qint64 channelDbid,
                                                            QString file) override;
  // (success, package id, prepared item maps, error text).
  QCoro::Task<std::tuple<bool, QString, QList<QVariantMap>, std::optional<QString>>>
  prepareAttachments(qint64 channelDbid, QString packageId, QStringList files, qint64 modeIndex,
                     qint64 resizeIndex, QStringList names, bool stripMetadata) override;
  // None on success, else the error text.
  QCoro::Task<std::optional<QString>> removePreparedAttachment(qint64 channelDbid,
                                                               QString packageId,
                                                               QString sourcePath) override;
  QCoro::Task<std::optional<QString>> disposePreparedPackage(qint64 channelDbid,
                                                             QString packageId) override;
  QCoro::Task<std::optional<QString>> exportAttachmentToTemp(
      qint64 channelDbid, QString file, QString name,
      ImageExportChoice options) override;
  QCoro::Task<std::tuple<bool, std::optional<QString>>> deleteAttachmentMessage(
      qint64 channelDbid, qint64 key, std::optional<qint64> serial,
      std::optional<QString> transferId) override;
  QCoro::Task<std::tuple<bool, std::optional<QString>>> retryAttachmentTransfer(
      qint64 channelDbid, qint64 key, std::optional<QString> transferId) override;
  QCoro::Task<std::optional<QString>> cancelAttachmentTransfer(qint64 channelDbid,
                                                               QString transferId) override;

  // The attachment list of a message; null when there is none yet or while a back-off after an
  // empty answer runs. Concurrent calls for one key share a load.
  QCoro::Task<std::shared_ptr<MsgDataAttachments>> loadAttachments(qint64 channelDbid,
                                                                   qint64 key) override;
  void resetAttachmentMetaLoadBackoff(qint64 channelDbid, qint64 key) override;

  // Requests that wait for nothing. The first two give false without a worker port.
  bool setActiveViewingChannels(QSet<qint64> channelDbids) override;
  bool viewChannel(qint64 channelDbid, std::optional<QDateTime> lastSeenDate = {}) override;
  // WorkerBridgeError without a worker port.
  void storeAppSettings(QVariantMap settings) override;

  // Diagnostics and tests.
  [[nodiscard]] bool isConnected() const { return _port != nullptr; }
  [[nodiscard]] bool healthCheckRunning() const { return _healthCheckTimer != nullptr; }
  [[nodiscard]] qint64 requestCounter() const { return _requestCounter; }
  [[nodiscard]] qint64 workerProcessId() const;
  [[nodiscard]] int pendingRequests() const { return static_cast<int>(_pending.size()); }
  [[nodiscard]] std::optional<qint64> attachmentMetaBackoffMs(qint64 channelDbid, qint64 key) const;

  static LoggerPtr log();

 private:
  // What a request's waiter gets: the reply (with what the dispatcher made of it, for the
  // replies it turns into view models), or the error that ended it.
  struct Outcome {
    std::optional<IsoEnvelope> reply;
    QString error;
    std::any value;
  };
  struct Pending {
    QString replyType;
    OneShot<Outcome> done;
  };
  using Route = std::function<void(const IsoEnvelope&)>;

  ProcMain(QString dataDir, ProcMainOptions options);

  // Ends the worker there is (never two on one data directory), starts one and completes once
  // its ready record is in; then the health check runs.
  QCoro::Task<> _createIsolate(bool isReCreate);
  // Only once AppState::init has ended; one asked during another joins it.
  QCoro::Task<> _reCreateIsolate();
  QCoro::Task<> _reCreateSteps();
  QCoro::Task<bool> _isIsolateAlive(std::chrono::milliseconds timeout);
  QCoro::Task<bool> _isoKnockKnock(std::chrono::milliseconds limit);
  void _startHealthCheckTimer();
  void _stopHealthCheckTimer();
  QCoro::Task<> _healthTick(quint64 timerGeneration);
  QCoro::Task<> _closeSteps();
  void _startDetached(QCoro::Task<> task, const char* what);

  // The worker process: start one, detach its host from the dispatcher (failing every waiting
  // request with the cause), end it.
  IsoHost* _launch(bool isReCreate);
  void _detachHost(const QString& cause);
  // Ends a detached worker; the next worker starts only once every retired one has ended.
  void _retire(std::shared_ptr<IsoHost> host);
  static QCoro::Task<> _endWorker(std::shared_ptr<IsoHost> host, OneShot<bool> ended);
  void _onWorkerEnded(IsoHost* host, IsoHost::Exit exit);
  void _onPortFailed(IsoHost* host, const QString& error);
  void _onReadyLimit(IsoHost* host);
  void _onRecord(IsoHost* host, const IsoEnvelope& record);
  void _failAllPending(const QString& cause);

  // The dispatcher (proc_main_dispatch.cpp).
  void _buildRoutes();
  void _isoMsgRcv(const IsoEnvelope& record);
  void _isoExit();
  void _isoErrorNotice(const QStringList& notice);
  void _isoDone();
  void _isoError(const QString& error);
  template <class R>
  void _reply(std::function<QString(const R&)> logLine, LogLevel level = LogLevel::info);
  // A reply whose request gets `convert`'s value; a reply that cannot be converted fails it.
  template <class R>
  void _replyAs(std::function<QString(const R&)> logLine,
                std::function<std::any(const R&)> convert);
  template <class R>
  void _push(std::function<void(const R&)> handle);
  void _complete(const IsoEnvelope& record, std::any value = {});
  void _failInit(const QString& error);
  QCoro::Task<> _procUIForceRefreshFcmToken(qint64 relayDbid);

  // Sending (proc_main_requests.cpp).
  IsoHost& _requirePort() const;
  qint64 _nextId() { return _requestCounter++; }
  // Throws WorkerBridgeError when the request ends without its reply.
  QCoro::Task<Outcome> _requestOutcome(IsoEnvelope command, QString replyType);
  QCoro::Task<IsoEnvelope> _request(IsoEnvelope command, QString replyType);
  template <class Reply, class Cmd>
  QCoro::Task<Reply> _ask(Cmd command);
  // The value the dispatcher made of the reply.
  template <class Value, class Reply, class Cmd>
  QCoro::Task<Value> _askConverted(Cmd command);
  bool _sendNoWait(IsoEnvelope command);
  QCoro::Task<std::shared_ptr<MsgDataAttachments>> _loadAttachmentsMetaFromBg(qint64 channelDbid,
                                                                              qint64 key);
  static QString _metaKey(qint64 channelDbid, qint64 key);

  const QString _dataDir;
  const ProcMainOptions _options;
  std::shared_ptr<ProcMainUi> _ui;

  // The running worker's host; `_port` is set once its ready record arrived.
  std::shared_ptr<IsoHost> _host;
  IsoHost* _port = nullptr;
  UiTimerPtr _readyTimer;
  UiTimerPtr _healthCheckTimer;
  quint64 _healthTimerGeneration = 0;
  qint64 _requestCounter = 0;

  // The ready record of the worker being started: true, or false when it ended first.
  std::optional<OneShot<bool>> _sendPortSlot;
  // The start-up wait of a fresh start: the IsoInitResult, or the error that failed it.
  std::optional<OneShot<std::variant<IsoInitResult, QString>>> _initSlot;
  // Every probe and waitIsoReady: true at a KnockKnockResult, false when the worker went.
  OneShot<bool> _knockSlot;
  OneShot<bool> _closeSlot;
  std::optional<OneShot<bool>> _closing;
  std::optional<OneShot<bool>> _reCreating;
  bool _closed = false;
  // Why the worker being started went: the start-up wait's failure text.
  QString _lastEndText;
  QList<OneShot<bool>> _endingWorkers;

  QHash<qint64, Pending> _pending;
  // setSharedChannelAccepted: its reply carries id 0, so one is in flight at a time; each call
  // waits for the end of the one before it.
  OneShot<bool> _shareChain = OneShot<bool>::ready(true);
  std::optional<OneShot<Outcome>> _shareWaiter;
  struct MetaOutcome {
    std::shared_ptr<MsgDataAttachments> meta;
    std::optional<QString> error;
  };
  QHash<QString, OneShot<MetaOutcome>> _attachmentMetaInFlight;
  QHash<QString, qint64> _attachmentMetaBackoffMs;
  QHash<QString, qint64> _attachmentMetaRetryAt;  // ms since the epoch

  QHash<QString, Route> _routes;
};

}  // namespace tzm
