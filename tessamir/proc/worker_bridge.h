// The UI context's way to the background worker: start it, wait for its first reply, follow the
// window's focus, close it, and one request per command the screens and UI actions send. The
// bridge (ProcMain) implements it; tests script a fake (testing/ui/fake_worker_bridge.h).
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/data/attachment_records.h"
#include "tessamir_core/data/media_settings_data.h"
#include "tessamir_core/data/channel_data.h"
#include "tessamir_core/data/chat_profile_data.h"
#include "tessamir_core/data/relay_data.h"
#include "tessamir_core/data/relay_pool_data.h"
#include "tessamir_core/iso_records/iso_records.h"

namespace tzm {

// The worker's answer to an invite code: the package's result, the view model of its first chat
// space (null when the reply carries none), and for a failure what went wrong and what to do, in
// the invitee's words (empty when the worker gave none).
struct SharedChannelAnswer {
  SharePkgResult result = SharePkgResult::error;
  std::shared_ptr<ChannelStateUI> channel;
  QString problem;
};

// How a bridge call fails; the text is what the person sees on the fatal error page.
class WorkerBridgeError : public std::runtime_error {
 public:
  explicit WorkerBridgeError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Why the worker wrote no export of a file, in words for the person (it names the file).
class AttachmentExportRefused : public std::runtime_error {
 public:
  explicit AttachmentExportRefused(const QString& text) : std::runtime_error(text.toStdString()) {}
};

class WorkerBridge {
 public:
  virtual ~WorkerBridge() = default;

  // The worker's first reply after a fresh start. Fails with WorkerBridgeError when the worker
  // exits ("Background isolate exited unexpectedly during startup"), reports an error
  // ("Background isolate crashed: " and the error) or answers with a MiscError (its text) first.
  virtual QCoro::Task<IsoInitResult> getIsoInitResult() = 0;
  // Sends the close command, waits at most 15 s for its answer and ends the worker.
  virtual QCoro::Task<> close() = 0;
  // The liveness check stops while the application is inactive and restarts on resume.
  virtual void pauseHealthCheck() = 0;
  virtual void resumeHealthCheck() = 0;
  // One immediate probe on resume; a silent worker is replaced.
  virtual QCoro::Task<> appResumeDesktop() = 0;
  // Asks the worker to delete its temporary attachment files; no answer.
  virtual void cleanupTempAttachments() = 0;

  // Requests: each sends its command with a fresh id and gives what its reply carries.
  // WorkerBridgeError when no worker port is known, on a MiscError for its id, or when the
  // worker is replaced, exits or is closed first.
  virtual QCoro::Task<qint64> addChannel(ChannelData channel) = 0;
  virtual QCoro::Task<bool> updateChannel(qint64 channelDbid, QVariantMap changes) = 0;
  virtual QCoro::Task<bool> deleteChannel(qint64 channelDbid, bool deleteForEveryone,
                                          bool notifyLeave) = 0;
  virtual QCoro::Task<SendMsgAck> sendMessageWithAck(SendMsgData data) = 0;
  virtual QCoro::Task<bool> sendMessage(SendMsgData data) = 0;
  // The record's id is replaced by a fresh one.
  virtual QCoro::Task<bool> sendReactionCmd(SendReactionCmd cmd) = 0;
  virtual QCoro::Task<qint64> addRelayOnly(RelayData relay) = 0;
  virtual QCoro::Task<qint64> addRelayAddToPools(RelayData relay, QList<qint64> relayPoolDbids) = 0;
  virtual QCoro::Task<bool> setRelayActive(qint64 relayDbid, bool isActive) = 0;
  virtual QCoro::Task<bool> connectRelay(qint64 relayDbid) = 0;
  virtual QCoro::Task<bool> disconnectRelay(qint64 relayDbid) = 0;
  // The stored pool (not connected); none when the reply is not ok.
  virtual QCoro::Task<std::optional<RelayPoolUI>> addRelayPool(RelayPoolData pool) = 0;
  virtual QCoro::Task<bool> updateRelayPool(RelayPoolData pool) = 0;
  virtual QCoro::Task<bool> setDeveloperMode(bool isDeveloperMode) = 0;
  virtual QCoro::Task<bool> storeUserSettings(QVariantMap userSettings) = 0;
  virtual QCoro::Task<bool> resetApp() = 0;
  virtual QCoro::Task<bool> debugCommands(QVariantMap command) = 0;
  virtual QCoro::Task<bool> saveChatProfile(ChatProfileData profile) = 0;
  virtual QCoro::Task<QList<ChatProfileData>> getUserChatProfiles() = 0;
  virtual QCoro::Task<bool> deleteChatProfile(QString profileId) = 0;
  virtual QCoro::Task<ClearChannelMessagesResult> clearChannelMessages(qint64 channelDbid,
                                                                       bool deleteForAll) = 0;
  virtual QCoro::Task<bool> reloadChannelMessages(qint64 channelDbid) = 0;
  virtual QCoro::Task<UpdateChannelLifecycleResult> updateChannelLifecycle(
      qint64 channelDbid, std::optional<qint64> days) = 0;
  virtual QCoro::Task<GetRecentMessagesResult> getRecentMessages(qint64 channelDbid) = 0;
  // The older page, newest first.
  virtual QCoro::Task<QList<std::shared_ptr<MsgDataUI>>> getPrevMsgs(qint64 channelDbid,
                                                                     qint64 limit) = 0;
  // Sends the member's alias2, else its alias, else its uuid, trimmed.
  virtual QCoro::Task<bool> setDisplayAlias(qint64 channelDbid, QString uuid,
                                            std::optional<QString> alias,
                                            std::optional<QString> alias2) = 0;
  // (ok, error text).
  virtual QCoro::Task<std::tuple<bool, QString>> shareChannel(qint64 channelDbid,
                                                              QString inviteCode,
                                                              qint64 shareTypeIndex,
                                                              qint64 expirationMinutes) = 0;
  virtual QCoro::Task<GetChannelDetailsResult> getChannelDetails(qint64 channelDbid) = 0;
  // Fails when the offered channel cannot be read.
  virtual QCoro::Task<SharedChannelAnswer> getSharedChannel(QString inviteCode) = 0;
  // Completes once the IsoSharePkgResult has been applied, true when it held a chat space (an
  // accept whose package was no longer pending is answered by an empty one); calls queue, one
  // at a time.
  // `notifyAliasText`: the notification alias as typed (with `notifyAlias` set); none takes the
  // chat space's alias.
  virtual QCoro::Task<bool> setSharedChannelAccepted(bool accept,
                                                     std::optional<QString> channelAlias = {},
                                                     std::optional<bool> notifyAlias = {},
                                                     std::optional<bool> notifyEnabled = {},
                                                     std::optional<QString> notifyAliasText = {}) = 0;
  // (success, attachment key, error text).
  virtual QCoro::Task<std::tuple<bool, std::optional<qint64>, std::optional<QString>>>
  sendAttachments(qint64 channelDbid, QStringList files, qint64 ts, qint64 modeIndex,
                  qint64 resizeIndex, QString text, QStringList names, QString packageId,
                  bool strip, QString transferId) = 0;

  virtual QCoro::Task<std::optional<QByteArray>> loadAttachmentThumbnail(qint64 channelDbid,
                                                                         QString thumb) = 0;
  virtual QCoro::Task<std::optional<QByteArray>> loadAttachmentFile(qint64 channelDbid,
                                                                    QString file) = 0;
  // (success, package id, prepared item maps, error text).
  virtual QCoro::Task<std::tuple<bool, QString, QList<QVariantMap>, std::optional<QString>>>
  prepareAttachments(qint64 channelDbid, QString packageId, QStringList files, qint64 modeIndex,
                     qint64 resizeIndex, QStringList names, bool stripMetadata) = 0;
  // None on success, else the error text.
  virtual QCoro::Task<std::optional<QString>> removePreparedAttachment(qint64 channelDbid,
                                                                       QString packageId,
                                                                       QString sourcePath) = 0;
  virtual QCoro::Task<std::optional<QString>> disposePreparedPackage(qint64 channelDbid,
                                                                     QString packageId) = 0;
  // A picture is bounded and stripped as `options` ask, keeping its format and name. Throws
  // AttachmentExportRefused when a picture could not be converted.
  virtual QCoro::Task<std::optional<QString>> exportAttachmentToTemp(
      qint64 channelDbid, QString file, QString name, ImageExportChoice options) = 0;
  virtual QCoro::Task<std::tuple<bool, std::optional<QString>>> deleteAttachmentMessage(
      qint64 channelDbid, qint64 key, std::optional<qint64> serial,
      std::optional<QString> transferId) = 0;
  virtual QCoro::Task<std::tuple<bool, std::optional<QString>>> retryAttachmentTransfer(
      qint64 channelDbid, qint64 key, std::optional<QString> transferId) = 0;
  virtual QCoro::Task<std::optional<QString>> cancelAttachmentTransfer(qint64 channelDbid,
                                                                       QString transferId) = 0;

  // The attachment list of a message; null when there is none yet or while a back-off after an
  // empty answer runs. Concurrent calls for one key share a load.
  virtual QCoro::Task<std::shared_ptr<MsgDataAttachments>> loadAttachments(qint64 channelDbid,
                                                                           qint64 key) = 0;
  virtual void resetAttachmentMetaLoadBackoff(qint64 channelDbid, qint64 key) = 0;

  // Requests that wait for nothing. The first two give false without a worker port.
  virtual bool setActiveViewingChannels(QSet<qint64> channelDbids) = 0;
  virtual bool viewChannel(qint64 channelDbid, std::optional<QDateTime> lastSeenDate = {}) = 0;
  // WorkerBridgeError without a worker port.
  virtual void storeAppSettings(QVariantMap settings) = 0;
};

// Starts a worker on a data directory and gives its bridge once the worker's port is known
// (ProcMain::create). Fails when the worker cannot be started.
using WorkerBridgeFactory =
    std::function<QCoro::Task<std::shared_ptr<WorkerBridge>>(QString dataDir)>;

}  // namespace tzm
