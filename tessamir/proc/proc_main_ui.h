// What the worker bridge hands on inside the UI context: the alert and view reset of a worker
// replacement, every push of the worker, and the push-token refresh. The app binds the
// handlers as their screens and stores come to exist; until then a push is dropped here.
// Tests record the calls.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QVariantMap>
#include <optional>

#include "tessamir_core/iso_records/iso_records.h"

namespace tzm {

class ProcMainUi {
 public:
  virtual ~ProcMainUi() = default;

  // AppState::init has finished, with or without a fatal error.
  virtual bool isAppInitialized() const;
  // GlobalUIAlert::showError with the default duration.
  virtual void showError(const QString& text);
  // AppActionsUI::resetUI: every chat space's shown and buffered messages dropped.
  virtual void resetUI() {}

  // ProcMsgUI::inMessageProc: the channel and the message's MsgDataUI map.
  virtual void inMessageProc(qint64 /*channelDbid*/, const QVariantMap& /*msgMap*/) {}
  // AppActionsUI's push handlers.
  virtual void procNewMsgCount(const UINewMsgCountCmd&) {}
  virtual void procSentStatus(const UISentStatusCmd&) {}
  virtual void procTotalMsgCount(const UITotalMsgCountCmd&) {}
  virtual void procRelaySyncStart(const UIRelaySyncStartCmd&) {}
  virtual void procRelaySyncDone(const UIRelaySyncDoneCmd&) {}
  virtual void procSomebodyAliasUpdate(const UISomebodyAliasUpdateCmd&) {}
  virtual void procUIChannelReaction(const UIChannelReactionCmd&) {}
  virtual void procUIAttachmentProgress(const UIAttachmentProgressCmd&) {}
  virtual void procUIAttachmentReceived(const UIAttachmentReceivedCmd&) {}
  virtual void procClearChannelMessagesCmd(const UIClearChannelMessagesCmd&) {}
  virtual void procChannelReadOnlyCmd(const UIChannelReadOnlyCmd&) {}
  // ConnectionStateUI's.
  virtual void procRelayConnectionState(const RelayConnectionStateResult&) {}
  virtual void procIsoRelayState(const IsoRelayState&) {}
  virtual void procIsoSharePkgResult(const IsoSharePkgResult&) {}

  // The push-token cool-down (AppInitPrefs) and the token service (FCM), which gives no token
  // on this platform.
  virtual bool canForceRefreshFcmToken();
  virtual qint64 getFcmTokenLastRefreshed();
  virtual QCoro::Task<std::optional<QString>> forceRefreshFcmToken();
};

}  // namespace tzm
