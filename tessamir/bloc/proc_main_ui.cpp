// The bridge's default handlers. The bridge lies below the state it hands on to, so they are
// defined here, beside their handlers, not beside the interface.
#include "tessamir/proc/proc_main_ui.h"

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/bloc/proc_msg_ui.h"
#include "tessamir/notifications/fcm.h"
#include "tessamir/ui_utilz/app_init_prefs.h"
#include "tessamir/widgetz/global_ui_alert.h"

namespace tzm {

// The existence check comes first, so a query made before AppState is created or after it is
// destroyed answers false without reaching for the instance.
bool ProcMainUi::isAppInitialized() const {
  return AppState::exists() && AppState::instance().isAppInitialized;
}

void ProcMainUi::showError(const QString& text) {
  GlobalUIAlert::showError(text);
}

void ProcMainUi::resetUI() {
  AppActionsUI::resetUI();
}

// The pointer is taken by value and moved on, so the handler receives this reference instead of a
// further copy. ProcMsgUI then looks up the chat space and sender by the ids.
void ProcMainUi::inMessageProc(qint64 channelDbid, std::shared_ptr<MsgDataUI> message) {
  ProcMsgUI::inMessageProc(channelDbid, std::move(message));
}

// Counts of new messages are keyed by chat space, while the totals and sync notices below are
// keyed by relay; the two ids are not interchangeable.
void ProcMainUi::procNewMsgCount(const UINewMsgCountCmd& push) {
  AppActionsUI::procNewMsgCount(push.channelDbid, push.newMsgCount);
}

// The chat space id and message id together name the message whose outcome is reported; success
// carries that outcome, so failures come through here too.
void ProcMainUi::procSentStatus(const UISentStatusCmd& push) {
  AppActionsUI::procSentStatus(push.channelDbid, push.messageId, push.success);
}

void ProcMainUi::procTotalMsgCount(const UITotalMsgCountCmd& push) {
  AppActionsUI::procTotalMsgCount(push.relayDbid, push.totalMsgCount);
}

// The start notice brings the relay's message total along; the matching done notice carries only
// the relay id.
void ProcMainUi::procRelaySyncStart(const UIRelaySyncStartCmd& push) {
  AppActionsUI::procRelaySyncStart(push.relayDbid, push.totalMsgCount);
}

void ProcMainUi::procRelaySyncDone(const UIRelaySyncDoneCmd& push) {
  AppActionsUI::procRelaySyncDone(push.relayDbid);
}

void ProcMainUi::procSomebodyAliasUpdate(const UISomebodyAliasUpdateCmd& push) {
  AppActionsUI::procSomebodyAliasUpdate(push);
}

void ProcMainUi::procUIChannelReaction(const UIChannelReactionCmd& push) {
  AppActionsUI::procUIChannelReaction(push);
}

void ProcMainUi::procUIAttachmentProgress(const UIAttachmentProgressCmd& push) {
  AppActionsUI::procUIAttachmentProgress(push);
}

void ProcMainUi::procUIAttachmentReceived(const UIAttachmentReceivedCmd& push) {
  AppActionsUI::procUIAttachmentReceived(push);
}

void ProcMainUi::procClearChannelMessagesCmd(const UIClearChannelMessagesCmd& push) {
  AppActionsUI::procClearChannelMessagesCmd(push);
}

void ProcMainUi::procChannelReadOnlyCmd(const UIChannelReadOnlyCmd& push) {
  AppActionsUI::procChannelReadOnlyCmd(push);
}

// Connection state, relay state and share-package results go to the ConnectionStateUI singleton,
// not to AppActionsUI like the pushes above.
void ProcMainUi::procRelayConnectionState(const RelayConnectionStateResult& push) {
  ConnectionStateUI::instance().procRelayConnectionState(push);
}

void ProcMainUi::procIsoRelayState(const IsoRelayState& push) {
  ConnectionStateUI::instance().procIsoRelayState(push);
}

void ProcMainUi::procIsoSharePkgResult(const IsoSharePkgResult& push) {
  ConnectionStateUI::instance().procIsoSharePkgResult(push);
}

// Both token questions are answered from the stored start-up preferences; neither starts a
// refresh.
bool ProcMainUi::canForceRefreshFcmToken() {
  return AppInitPrefs::instance().canForceRefreshFcmToken();
}

qint64 ProcMainUi::getFcmTokenLastRefreshed() {
  return AppInitPrefs::instance().getFcmTokenLastRefreshed();
}

// Awaiting here passes the outcome on unchanged: an empty optional stays empty, and an exception
// from the refresh surfaces at whoever awaits this task.
QCoro::Task<std::optional<QString>> ProcMainUi::forceRefreshFcmToken() {
  co_return co_await FCM::forceRefreshToken();
}

}  // namespace tzm
