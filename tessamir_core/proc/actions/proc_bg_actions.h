// The worker's action object, AppActionsBG: every command handler calls it, and it is the
// worker's push side to the UI (UISendAbstract) for the pipeline and the connection registry.
// It owns the worker's long-lived parts: the store, the connection registry, the message
// pipeline and the reconnect scheduler, wired once by create.
//
// Here: the start-up and its wiring, the UI sender role, the start-up snapshots (channels and
// relay state), the suspend, and attachment preparation (attachment_preparation.h). Each other
// area has a file of its own: proc_bg_actions_<area>.cpp for relays, settings, send (the
// person's messages with the channels on screen), history (reactions, history pages, the
// lifecycle purge), members, channels, share, attachments_send and attachments_load.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/user_data_protection.h"
#include "tessamir_core/bloc/attachment_transfer_models.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/bloc/conn_state.h"
#include "tessamir_core/bloc/ui_send_abstract.h"
#include "tessamir_core/iso_records/iso_message_records.h"
#include "tessamir_core/iso_records/share_pkg_result.h"
#include "tessamir_core/proc/actions/debug_command_result.h"
#include "tessamir_core/proc/attachments/attachment_export_conversion.h"
#include "tessamir_core/proc/attachments/attachment_preparation.h"
#include "tessamir_core/proc/conn/proc_bg_conn.h"
#include "tessamir_core/proc/pipeline/proc_bg_actions_abstract.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg.h"
#include "tessamir_core/proc/port/proc_bg_pushes.h"
#include "tessamir_core/share/share_pkg.h"
#include "tessamir_core/stores/my_stowbin.h"
#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm {

class AppActionsBG final : public UISendAbstract, public ProcBgActionsAbstract {
 public:
  struct Options {
    IsoSendPort logPort;              // where the log file's lines are forwarded as BgLogMessage
    ProcBgPushes pushes;              // the senders to the UI context
    QString testKeyFolder;            // tests only: the data key in a key file here, no keyring
    GrpcServiceTimings relayTimings;  // the relay clients'
    // Tests only: the box database (null: the process's), so one process can start several.
    stowbin::StowbinImpl* testDatabase = nullptr;
  };

  // Makes the object and runs _initialize: the worker's log file "tzm_bg.log", the store, the
  // connection registry, the pipeline and the scheduler, connecting every pool without waiting,
  // and the store's second load step. A failure ends the start-up with it.
  static QCoro::Task<std::shared_ptr<AppActionsBG>> create(QString dataDir, Options options);
  // The one initialised object; throws std::logic_error before create finished.
  static AppActionsBG& instance();

  ~AppActionsBG() override;
  AppActionsBG(const AppActionsBG&) = delete;
  AppActionsBG& operator=(const AppActionsBG&) = delete;

  // ---- UI sender role
  // Forwards the message when its channel is viewed or on screen, or it is a decrypt error;
  // raises, stores and pushes the unread count when the channel is not on screen.
  QCoro::Task<> sendUI(qint64 channelDbid, MsgDataUI msg) override;
  void sendUISentStatus(qint64 channelDbid, qint64 timestampMs, bool success) override;
  void relayConnectionStateUI(qint64 relayDbid, RelayConnectionStatus status,
                              std::optional<QDateTime> lastConnected) override;
  void sendUIRelaySyncStart(qint64 relayDbid, qint64 count) override;
  void sendUITotalMsgCount(qint64 relayDbid, qint64 count) override;
  // Also hands the relay's deferred cached messages back to the registry.
  void sendUIRelaySyncDone(qint64 relayDbid) override;

  // ---- snapshots for the UI
  // The ChannelStateUI map of every channel; a channel that cannot be converted is logged and
  // left out.
  QCoro::Task<QList<QVariantMap>> getAllChannels();
  // Pushes IsoRelayState: every relay, every pool and each channel's pool connection.
  void sendRelayDataToUI();
  // Null (logged) when the record cannot be converted.
  std::shared_ptr<ChannelStateUI> _channelState2UI(const ChannelData& channel) const;

  // ---- lifecycle
  // Drains the pipeline (2 s at most), stops reconnecting, closes every relay and every box.
  QCoro::Task<> isolateSuspend();
  // The worker's end when its port closed without a close command: the relay clients are closed
  // and settled (at most `limit`) while the loop still runs, so no gRPC call outlives the worker.
  QCoro::Task<> settleRelaysForExit(std::chrono::milliseconds limit);
  // Closes every relay, deletes every box, attachment and key file of the store, then the log
  // files (the file logger is closed first). False, logged, when a step failed; the steps done
  // stay done.
  QCoro::Task<bool> resetApp();

  // ---- messages, history pages and the lifecycle purge (proc_bg_actions_history.cpp)
  // Toggles the reaction locally, then queues its message without waiting; false (logged) when
  // the channel is unknown or a step failed (a toggle made stays).
  QCoro::Task<bool> sendReactionMessageFromUI(SendReactionCmd cmd);
  // Queues a message the worker makes; its outcome is not awaited.
  QCoro::Task<bool> sendMessageFromBG(OutMsgData job) override;
  // The channel's next older page, decrypted; empty (logged) for an unknown channel or a failure.
  QCoro::Task<QList<MsgDataUI>> getChannelPrevMsgs(qint64 channelDbid, qint64 pageSize);
  // The channel's newest page, decrypted; restarts its paging.
  QCoro::Task<QList<MsgDataUI>> getChannelRecentMsgs(qint64 channelDbid);
  // Deletes the channel's messages older than its lifetime; the deleted count, 0 without a
  // lifetime, -1 for an unknown channel or a failure.
  QCoro::Task<qint64> purgeExpiredMessages(qint64 channelDbid);
  // Every channel with a lifetime, one after another; never fails.
  QCoro::Task<> purgeAllExpiredMessages();
  // The page's messages as the UI shows them, with their reactions and attachments.
  QCoro::Task<QList<MsgDataUI>> _procMsgs(std::shared_ptr<ChannelState> channel,
                                          QList<MsgData> messages);

  // Attachment preparation; never throws (the answer or the error's text).
  QCoro::Task<PrepareAttachmentsAnswer> prepareAttachmentsForPackage(PrepareAttachmentsCmd cmd);
  QCoro::Task<std::optional<QString>> removePreparedAttachment(qint64 channelDbid,
                                                               QString packageId,
                                                               QString sourcePath);
  QCoro::Task<std::optional<QString>> disposePreparedPackage(qint64 channelDbid, QString packageId);
  AttachmentPreparation& attachmentPreparation() const { return *_attachmentPreparation; }

  // ---- attachment sending, retry and cancel (proc_bg_actions_attachments_send.cpp)
  // The three values SendAttachmentsResult carries.
  struct SendAttachmentsAnswer {
    bool success = false;
    std::optional<qint64> key;  // the message key (its time in ms)
    std::optional<QString> error;
  };
  // The send command's time limit (relaylimits::transferAllowance of the picked files' bytes
  // plus 5 s per picked path) and the size it counted.
  struct AttachmentSendLimit {
    std::chrono::milliseconds limit{0};
    double sizeMiB = 0;
  };
  static AttachmentSendLimit attachmentSendLimit(const SendAttachmentsCmd& cmd);
  // Encrypts the picked files into the channel's folder, stores their metadata, uploads them and
  // sends the attachment message on the relay that holds them. Never throws.
  QCoro::Task<SendAttachmentsAnswer> sendAttachmentsFromUI(SendAttachmentsCmd cmd);
  // Uploads the stored files again under the transfer id; none on success, else the error.
  QCoro::Task<std::optional<QString>> retryAttachmentTransfer(qint64 channelDbid, qint64 key,
                                                              std::optional<QString> transferId);
  // Stops the transfer here and asks its relay to drop it; none when the relay confirmed.
  QCoro::Task<std::optional<QString>> cancelAttachmentTransfer(qint64 channelDbid,
                                                               QString transferId);
  // The transfer's token, made when there is none; shared with the receiving side's pull.
  AttachmentTransferCancelToken _getCancelToken(const QString& transferId) override;
  void _clearCancelToken(const QString& transferId);
  void _trackTransferRelay(const QString& transferId, const std::shared_ptr<RelayState>& relay);
  // Forgets the transfer's token and relay.
  void _clearTransferState(const QString& transferId);
  std::shared_ptr<RelayState> _selectRelayForAttachment(
      const std::shared_ptr<ChannelState>& channel) const;
  // The pool's choice now, among its relays whose connection is not going; none when that is
  // none or `failed` itself.
  std::shared_ptr<RelayState> _reselectRelayForAttachment(
      const std::shared_ptr<ChannelState>& channel,
      const std::shared_ptr<RelayState>& failed) const;
  // The recorded relay of the transfer when it is in the channel's pool and connected.
  std::shared_ptr<RelayState> _getTrackedRelay(const std::shared_ptr<ChannelState>& channel,
                                               const QString& transferId) const;
  // Every item of the stored message gets the status (stored and pushed); nothing stored,
  // nothing happens.
  QCoro::Task<> _markAttachmentsStatus(qint64 channelDbid, QString boxName, qint64 key,
                                       AttachmentStatus status);
  // The message key at the end of "<channel uuid>_<ms>"; none without "_" or a number there.
  [[nodiscard]] static std::optional<qint64> _attachmentKeyFromTransferId(
      const QString& transferId);

  // ---- relays, pools, settings, chat profiles and debug commands (proc_bg_actions_relays.cpp,
  // proc_bg_actions_settings.cpp). Each logs its failure and answers -1, false, null or an empty
  // list; none throws.
  // A new relay under the next relay id, registered but not connected; its dbid.
  QCoro::Task<qint64> addRelayToDBOnly(RelayData relay);
  // The same, then added to each pool (a pool that fails does not stop the others).
  QCoro::Task<qint64> addRelayAddPools(RelayData relay, QList<qint64> poolDbids);
  // Stores the pool with the relay and starts connecting it without waiting.
  QCoro::Task<bool> addRelayToPool(qint64 relayDbid, qint64 poolDbid);
  // A new pool under the next pool id, registered, without relays and not connected.
  QCoro::Task<std::shared_ptr<RelayPoolState>> addRelayPool(RelayPoolData pool);
  // The live pool takes the record's name, mode, mode data and relay list; stored.
  QCoro::Task<bool> updateRelayPool(RelayPoolData pool);
  // On: marked active, then connected. Off: disconnected, then marked inactive. Stored.
  QCoro::Task<bool> setRelayActive(qint64 relayDbid, bool isActive);
  // True when the relay is connected afterwards.
  QCoro::Task<bool> connectRelay(qint64 relayDbid);
  // Disconnects without a reconnect being queued.
  QCoro::Task<bool> disconnectRelay(qint64 relayDbid);

  // Any of "pendingMsgsFilename", "pendingMsgSerial", "isFirstRun", "isDeveloperMode"; a value
  // of the wrong kind stores nothing.
  QCoro::Task<bool> storeAppSettings(QVariantMap settings);
  // The keys present change; a value of the wrong kind stores nothing.
  QCoro::Task<bool> storeUserSettings(QVariantMap settings);
  QCoro::Task<bool> saveChatProfile(ChatProfileData profile);
  // The person's own profiles, by name.
  QCoro::Task<QList<std::shared_ptr<ChatProfileData>>> getUserChatProfiles();
  // False for a built-in profile, which stays.
  QCoro::Task<bool> deleteChatProfile(QString id);
  // The admin page's commands: the map's "command" and its parameters. Never throws.
  QCoro::Task<DebugCommandResult> debugCommand(QVariantMap command);
  // Imports the developer test package; the failure's text, none when it was imported.
  QCoro::Task<std::optional<QString>> _beta1SeedData();

  // ---- share packages: inviting into a channel and joining one (proc_bg_actions_share.cpp)
  struct ShareChannelAnswer {
    bool ok = false;
    QString error;  // empty on success
  };
  struct SharedChannelOffer {
    std::shared_ptr<ChannelData> channel;  // the package's first channel; null on a failure
    SharePkgResult result = SharePkgResult::error;
    QString error;  // empty on success
  };
  struct SharePkgDedupAnswer {
    std::optional<SharePkgData> pkg;  // adjusted to what exists here; none for a duplicate
    SharePkgResult result = SharePkgResult::error;
  };
  // Parks the channel's package on the share relay under the code, then records the invite on
  // the channel without waiting. Never throws.
  QCoro::Task<ShareChannelAnswer> shareChannel(qint64 channelDbid, QDateTime createdAt,
                                               qint64 expirationMinutes, qint64 shareTypeIndex,
                                               QString inviteCode);
  // Fetches the package parked under the code; on success it is pendingSharePkg. Never throws.
  QCoro::Task<SharedChannelOffer> getSharedChannel(QString inviteCode);
  QCoro::Task<SharePkgDedupAnswer> _procSharedPkgDedup(SharePkgData pkg);
  // Imports pendingSharePkg (or declines it); the outcome is pushed as IsoSharePkgResult. Throws
  // when the import failed, leaving the package pending unless some of it was imported.
  // `notifyAliasText` is the notification alias as typed; without it a chosen notification alias
  // is the channel alias.
  QCoro::Task<> setSharedChannelAccept(bool accept, std::optional<QString> channelAlias,
                                       std::optional<bool> notifyAlias,
                                       std::optional<bool> notifyEnabled,
                                       std::optional<QString> notifyAliasText = {});
  // Gives the package's first channel a fresh own member and the person's choices, imports the
  // package and makes the channel's own ratchet.
  QCoro::Task<> _acceptSharePkg(SharePkgData pkg, std::optional<QString> channelAlias,
                                std::optional<bool> notifyAlias, std::optional<bool> notifyEnabled,
                                std::optional<QString> notifyAliasText);
  // Stores, registers and connects the package, then pushes it. Throws TzmWtfException when it
  // could not be stored (nothing of it stays), std::invalid_argument when a channel's cipher
  // settings are out of bounds (nothing stored).
  QCoro::Task<> _procSharePkgComplete(SharePkgData pkg);
  // Registers the stored package's states and sets its relayPoolState; false (logged) on a
  // failure.
  QCoro::Task<bool> _procSharePkgState(std::shared_ptr<SharePkgData> pkg, bool isNewPool);
  // Pushes the imported package; false (logged) on a failure.
  QCoro::Task<bool> _procSharePkgUI(std::shared_ptr<SharePkgData> pkg);
  // Appends the invite to the live channel's list, dropping expired ones, and stores the channel;
  // a failure is only logged.
  QCoro::Task<> _persistShareInvite(std::shared_ptr<ChannelData> channel, qint64 channelDbid,
                                    QDateTime createdAt, qint64 expirationMinutes,
                                    qint64 shareTypeIndex, QString inviteCode);
  // The fetched package waiting for the person's confirmation.
  std::optional<SharePkgData> pendingSharePkg;

  // ---- the person's messages and the channels on screen (proc_bg_actions_send.cpp)
  // Queues the message and waits for the pipeline's outcome; no limit of its own.
  QCoro::Task<SendMsgAck> sendMessageFromUI(SendMsgCmd cmd);
  // -1: no channel on screen (viewed channels stay viewed). Otherwise the one channel on screen,
  // viewed from now on, its unread count reset and its last-seen date set when given. False,
  // logged, on a failure.
  QCoro::Task<bool> viewChannel(qint64 channelDbid, std::optional<QDateTime> lastSeenDate);
  // The channels on screen; only those entering the set become viewed and have their unread
  // count reset. False, logged, on a failure.
  QCoro::Task<bool> setActiveViewingChannels(QSet<qint64> channelDbids);

  // ---- attachment loading, export and deletion (proc_bg_actions_attachments_load.cpp). The
  // loaders and the export log every failure and answer none; none of them throws.
  // The message's stored attachment list.
  QCoro::Task<std::shared_ptr<MsgDataAttachments>> loadAttachmentsMeta(qint64 channelDbid,
                                                                       qint64 key);
  // Decrypted with the channel's attachment context.
  QCoro::Task<std::optional<QByteArray>> loadAttachmentFile(qint64 channelDbid, QString fileId);
  QCoro::Task<std::optional<QByteArray>> loadAttachmentThumbnail(qint64 channelDbid,
                                                                 QString thumbId);
  struct TempExport {
    std::optional<QString> path;
    std::optional<QString> error;  // why nothing was written, for the person
  };
  // A plain copy in the temporary folder (readable by the user only) under `name`; its path. An
  // empty file is not exported. A picture is bounded and stripped as `choice` asks
  // (attachment_export_conversion.h).
  QCoro::Task<TempExport> exportAttachmentToTemp(qint64 channelDbid, QString fileId, QString name,
                                                 ImageExportChoice choice = {});
  // Deletes the temporary folder with every export in it; never fails (logged). Runs at start
  // (asked by the UI) and at close.
  QCoro::Task<> cleanupTempAttachments();
  // On this device only: the transfer stopped, the files, thumbnails and list deleted, then the
  // message record when its serial is given. None on success, else the error's text.
  QCoro::Task<std::optional<QString>> deleteAttachmentMessage(qint64 channelDbid, qint64 key,
                                                              std::optional<qint64> serial,
                                                              std::optional<QString> transferId);
  // "<data directory>/tmp"
  QString _tempAttachmentsDir() const;
  // A new user-only file in the temporary folder holding `bytes`, complete or absent; its path.
  std::optional<QString> _writeTempExport(const QString& name, const QByteArray& bytes,
                                          const QString& fileId);
  using AttachmentRead = QCoro::Task<QByteArray> (AttachmentFileManager::*)(qint64, QString,
                                                                            QString,
                                                                            OrderedVariantMap,
                                                                            QList<int>);
  // One stored piece (a file or a thumbnail) read with `read` and decrypted; `operation` names
  // the caller in the log lines.
  QCoro::Task<std::optional<QByteArray>> _loadDecrypted(qint64 channelDbid, QString id,
                                                        AttachmentRead read, const char* operation);

  // ---- channel members and their local display names (proc_bg_actions_members.cpp)
  // Members a channel record keeps inline; further ones are records of their own.
  static constexpr qsizetype kMaxInlineMembers = 20;
  // Gives the member the alias, adding the member when unknown (inline up to kMaxInlineMembers,
  // then as a record of its own). The own uuid changes nothing and answers `updated`; a failure
  // is logged and answers `error`.
  QCoro::Task<UpdateSomebodyResult> addUpdateSomebodyToChannel(
      std::shared_ptr<ChannelState> channel, QString uuid, QString alias) override;
  // The person's own name for a member (alias2), kept locally only; false (logged) when the
  // channel or the member is unknown or storing failed.
  QCoro::Task<bool> setDisplayAlias(qint64 channelDbid, QString uuid, QString alias2);
  QCoro::Task<bool> _updateSomebodyAlias2(std::shared_ptr<ChannelData> channel, QString uuid,
                                          QString alias2);

  // ---- channels: add, change, delete, clear, reload and the notices to every member
  // (proc_bg_actions_channels.cpp)
  // Stored, registered in the worker and on the pool's relays (not waited for), with the own
  // sending ratchet; the new dbid, or -1 (logged).
  QCoro::Task<qint64> addChannel(ChannelData channel);
  // The keys present change; the store's answer. The relays learn a new notification setting.
  // Throws what the store or the record throws.
  QCoro::Task<bool> updateChannel(qint64 channelDbid, QVariantMap changes);
  // Local removal: the worker's and the pipeline's memory of it, its pool entry, the starred and
  // top lists, its ratchet states, boxes and files. No relay call. False (logged) for an unknown
  // channel or pool, or a failure (the steps done stay done).
  QCoro::Task<bool> deleteChannel(qint64 channelDbid);
  // Removed on every relay of the pool first (failures logged), then deleteChannel.
  QCoro::Task<bool> deleteChannelIncludRelay(qint64 channelDbid);
  // The notices to every member; each completes once its job is queued. `sent`, when given, is
  // set once the notice has left or was given up (false at once when nothing was queued).
  QCoro::Task<> sendLeaveNotification(qint64 channelDbid,
                                      std::optional<OneShot<bool>> sent = std::nullopt);
  QCoro::Task<> sendDeletedMessage(qint64 channelDbid,
                                   std::optional<OneShot<bool>> sent = std::nullopt);
  QCoro::Task<> sendClearMessagesMessage(qint64 channelDbid,
                                         std::optional<OneShot<bool>> sent = std::nullopt);
  using ClearChannelMessagesAnswer = tzm::ClearChannelMessagesAnswer;
  // Empties the channel's history, reactions, attachments, ratchet states and stored queues,
  // resets its unread count and tells the UI; the counts from before. The failed answer (all 0,
  // logged) for an unknown channel or a failure (the steps done stay done).
  QCoro::Task<ClearChannelMessagesAnswer> clearChannelMessages(qint64 channelDbid);
  // The same from inside the pipeline's loop (a received clear notice): its ratchet states are
  // deleted at once, not as a job of the loop, which would wait for itself.
  QCoro::Task<ClearChannelMessagesAnswer> clearChannelMessagesInLoop(qint64 channelDbid) override;
  // Restarts the channel's paging and asks the UI to load its newest page again.
  QCoro::Task<bool> reloadChannelMessages(qint64 channelDbid);

  const ProcBgPushes& pushes() const override { return _options.pushes; }

  // The relay pools' random relay choice draws from it.
  QRandomGenerator random = QRandomGenerator::securelySeeded();
  QSet<qint64> activeViewingChannels;  // on screen now
  QHash<qint64, bool> viewedChannels;  // opened during this run; only ever added to
  std::shared_ptr<ProcBgMsg> procMsg;
  std::shared_ptr<ProcBgConn> procConn;
  QString appDataDir;

 private:
  friend class AppActionsBGTestPeer;

  explicit AppActionsBG(Options options);

  QCoro::Task<> _initialize(QString dataDir);
  QCoro::Task<qint64> _incNewMsgCount(qint64 channelDbid);
  QCoro::Task<> _deleteResetArtifacts();
  QCoro::Task<> _sendChannelNotice(qint64 channelDbid, MsgType kind, QString prefix,
                                   QString sentText, std::optional<OneShot<bool>> sent);
  QCoro::Task<ClearChannelMessagesAnswer> _clearChannelMessages(qint64 channelDbid, bool inLoop);
  // Waits, at most `limit`, until no relay client has a call or stream open.
  QCoro::Task<> _awaitRelaysSettled(std::chrono::milliseconds limit);
  template <class T>
  static void _setOnce(std::shared_ptr<T>& field, std::shared_ptr<T> value, const char* name);

  // Uploads through `relay`, and once more through a replacement when it fails (not after a
  // cancel); the error of the last attempt and the relay that holds the transfer.
  struct UploadOutcome {
    std::optional<QString> error;
    std::shared_ptr<RelayState> relay;
  };
  QCoro::Task<UploadOutcome> _uploadWithReplacement(std::shared_ptr<ChannelState> channel,
                                                    std::shared_ptr<RelayState> relay,
                                                    AttachmentUploadData upload);
  QCoro::Task<SendAttachmentsAnswer> _sendAttachments(SendAttachmentsCmd cmd,
                                                      std::shared_ptr<QSet<QString>> reused);

  // Per transfer id (which holds the channel uuid: never logged as it is).
  QHash<QString, AttachmentTransferCancelToken> _cancelTokens;
  QHash<QString, qint64> _transferRelays;  // the dbid of the relay that carries the transfer

  Options _options;
  std::unique_ptr<UserDataProtection> _protection;  // before the store, which uses it
  std::unique_ptr<AttachmentPreparation> _attachmentPreparation;
};

}  // namespace tzm
