// What the screens call when a person acts on a chat space, a relay, a pool or an attachment, and
// what the worker's pushes change: the UI's copy is changed first wherever the change cannot fail
// locally, then the request goes to the worker (AppState::proc) and its answer is applied.
// notifyUI hands a chat space's one sorted row list to every view of it.
//
// Static operations only; all state belongs to AppState, ConnectionStateUI and the view models.
// Everything runs on the UI thread; a coroutine here may be left running (not awaited) and then
// catches its own failures. Log lines carry no message content and escape peer texts.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "tessamir/bloc/attachment_export_options.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "tessamir_core/bloc/relay_state_ui.h"
#include "tessamir_core/iso_records/iso_records.h"

namespace tzm {

class WorkerBridge;

class AppActionsUI {
 public:
  using ChannelPtr = std::shared_ptr<ChannelStateUI>;
  using MsgPtr = std::shared_ptr<MsgDataUI>;
  using MsgList = QList<MsgPtr>;
  // (success, message key, error text) of an attachment send.
  using SendAttachmentsOutcome = std::tuple<bool, std::optional<qint64>, std::optional<QString>>;

  static constexpr auto kRecentMessagesLimit = std::chrono::seconds(5);
  static constexpr auto kResetExitDelay = std::chrono::seconds(5);
  static constexpr auto kRelayCountAlertDuration = std::chrono::seconds(4);
  static constexpr qint64 kPrevPageLimit = 20;
  static inline const QString kStarredTag = QStringLiteral("Starred");

  AppActionsUI() = delete;

  // ---- views of a chat space
  // Every column and the single view showing the channel get its sorted rows (one list object);
  // while its batch deferral is open only the app-wide notifier fires, unless bypassed.
  static void notifyUI(const ChannelPtr& channel, bool bypassDefer = false);
  // Reaction-only refresh: notified, rows and dividers kept.
  static void _notifyReactionUpdate(const ChannelPtr& channel);

  // ---- messages
  // The message is on screen before the worker sees it; true when the worker took it.
  static QCoro::Task<bool> sendMessageOut(ChannelPtr channel, MsgPtr message);
  static void viewChannel(const ChannelPtr& channel);
  static void viewChannelListPage();
  static QCoro::Task<> ensureChannelMessagesLoaded(ChannelPtr channel);
  static void syncActiveViewingChannels();
  // Asks for the next older page; it arrives later. A request that fails ends like an empty
  // answer would not: the deferral closes and the buffered messages appear.
  static void getPrevMsgs(qint64 channelDbid, qint64 limit = kPrevPageLimit);
  static void procGetPrevMessages(qint64 channelDbid, const MsgList& page);
  static void procGetRecentMessages(qint64 channelDbid, const MsgList& page);
  // Attaches each message's sender; the channel, or null when the store has none.
  static ChannelPtr _handleNewMessage(const MsgList& messages, qint64 channelDbid);
  static QCoro::Task<bool> sendReactionMessage(MsgPtr message, ChannelPtr channel, QString emoji);

  // ---- members
  static void setDisplayAlias(const ChannelPtr& channel, const SomebodyStateUI& member);
  static QCoro::Task<> setChannelAlias(ChannelPtr channel, SomebodyStateUI newMe);
  static void sendAliasMessage(const ChannelPtr& channel, const QString& newAlias,
                               const std::optional<QString>& oldAlias);

  // ---- channels
  static QCoro::Task<ClearChannelMessagesResult> clearChannelMessages(qint64 channelDbid,
                                                                      bool deleteForAll);
  static void _clearChannelMessagesUI(qint64 channelDbid);
  static QCoro::Task<bool> reloadChannelMessages(qint64 channelDbid);
  // (deletedCount, success)
  static QCoro::Task<std::pair<qint64, bool>> updateChannelLifecycle(qint64 channelDbid,
                                                                     std::optional<qint64> days);
  static QCoro::Task<ChannelPtr> addChannel(ChannelData channel);
  // A failure (a false reply too) shows an alert and is passed on; the local change stays.
  // `shareEnabled` (none: unchanged) is whether the chat space may be shared further.
  static QCoro::Task<> updateChannelSettings(ChannelPtr channel, std::optional<QString> alias,
                                             QString name, std::optional<QString> notifyAlias,
                                             bool notifyEnabledUser,
                                             std::optional<bool> shareEnabled = std::nullopt);
  static QCoro::Task<bool> deleteChannel(qint64 channelDbid, bool deleteForEveryone,
                                         bool notifyMembersOnLeave);
  static QCoro::Task<> saveChannelTags(ChannelPtr channel, QString tags);
  // True when starred now.
  static QCoro::Task<bool> toggleStarredTag(ChannelPtr channel);

  // ---- the app
  // After a true reply: preferences cleared, the warning alert, and after 5 s the worker closed
  // and exit 0. A false reply or a failure shows "App reset failed" and the app runs on.
  static QCoro::Task<> resetApp();
  // Before a worker re-creation: every shown and buffered message dropped.
  static void resetUI();

  // ---- relays and pools
  static QCoro::Task<std::shared_ptr<RelayStateUI>> addRelayOnly(RelayData relay);
  static QCoro::Task<std::shared_ptr<RelayStateUI>> addRelayAddToPools(RelayData relay,
                                                                       QList<qint64> poolDbids);
  static QCoro::Task<std::shared_ptr<RelayPoolUI>> addRelayPool(RelayPoolData pool);
  // A true answer also gives the store's pool the record that was sent.
  static QCoro::Task<bool> updateRelayPool(RelayPoolData pool);
  // Sent without waiting (the relay card's menu): what changes comes back in relay pushes; a
  // request that cannot be delivered is logged.
  static void connectRelay(qint64 relayDbid);
  static void disconnectRelay(qint64 relayDbid);
  // No push carries the active flag, so a true answer sets it on the store's relay record.
  static void setRelayActive(qint64 relayDbid, bool isActive);

  // ---- attachments
  static QCoro::Task<SendAttachmentsOutcome> sendAttachmentsOut(
      ChannelPtr channel, QStringList paths, QStringList names, std::optional<QString> caption,
      AttachmentExportOptions options, std::optional<QString> packageId);
  static QCoro::Task<> deleteAttachmentMessage(ChannelPtr channel, MsgPtr message);
  static QCoro::Task<> retryAttachmentTransfer(ChannelPtr channel, MsgPtr message);
  static QCoro::Task<> cancelAttachmentTransfer(ChannelPtr channel, QString transferKey);
  // The placeholders of a send, one per name: "pending_<i>", pending, size 0.
  static std::shared_ptr<MsgDataAttachments> pendingAttachments(const QStringList& names);

  // ---- the worker's pushes
  static void procSentStatus(qint64 channelDbid, qint64 messageKey, bool success);
  static void procNewMsgCount(qint64 channelDbid, qint64 count);
  static void procTotalMsgCount(qint64 relayDbid, qint64 count);
  static void procRelaySyncStart(qint64 relayDbid, qint64 count);
  static void procRelaySyncDone(qint64 relayDbid);
  static void procUIChannelReaction(const UIChannelReactionCmd& push);
  static void procSomebodyAliasUpdate(const UISomebodyAliasUpdateCmd& push);
  static void procChannelReadOnlyCmd(const UIChannelReadOnlyCmd& push);
  static void procClearChannelMessagesCmd(const UIClearChannelMessagesCmd& push);
  static void procUIAttachmentProgress(const UIAttachmentProgressCmd& push);
  static void procUIAttachmentReceived(const UIAttachmentReceivedCmd& push);

  // ---- helpers
  // The message key: the timestamp in whole milliseconds since the epoch.
  static qint64 messageKey(const MsgDataUI& message) { return message.timestampMs(); }
  // The views of a channel refreshed without replacing their rows (progress, reactions).
  static void _notifyViews(const ChannelPtr& channel);

 private:
  static std::shared_ptr<WorkerBridge> _proc();
  static QCoro::Task<> _getPrevMsgsRequest(ChannelPtr channel, qint64 limit);
  static QCoro::Task<> _relayRequest(QString what, qint64 relayDbid, std::optional<bool> isActive);
  static QCoro::Task<> _setDisplayAliasRequest(qint64 channelDbid, SomebodyStateUI member);
  static void _markAttachments(const MsgDataUI& message, qint64 status);
};

}  // namespace tzm
