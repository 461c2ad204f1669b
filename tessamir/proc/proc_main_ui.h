// What the worker bridge hands on inside the UI context: the alert and view reset of a worker
// replacement, every push of the worker, and the push-token refresh. By default each goes to its
// handler (ProcMsgUI, AppActionsUI, ConnectionStateUI); tests override them to record the calls.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "tessamir_core/iso_records/iso_records.h"
#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm {

class ProcMainUi {
 public:
  virtual ~ProcMainUi() = default;

  // AppState::init has finished, with or without a fatal error.
  virtual bool isAppInitialized() const;
  // GlobalUIAlert::showError with the default duration.
  virtual void showError(const QString& text);
  // AppActionsUI::resetUI: every chat space's shown and buffered messages dropped.
  virtual void resetUI();

  // ProcMsgUI::inMessageProc: the message the dispatcher read from the push's map.
  virtual void inMessageProc(qint64 channelDbid, std::shared_ptr<MsgDataUI> message);
  // AppActionsUI's push handlers.
  virtual void procNewMsgCount(const UINewMsgCountCmd& push);
  virtual void procSentStatus(const UISentStatusCmd& push);
  virtual void procTotalMsgCount(const UITotalMsgCountCmd& push);
  virtual void procRelaySyncStart(const UIRelaySyncStartCmd& push);
  virtual void procRelaySyncDone(const UIRelaySyncDoneCmd& push);
  virtual void procSomebodyAliasUpdate(const UISomebodyAliasUpdateCmd& push);
  virtual void procUIChannelReaction(const UIChannelReactionCmd& push);
  virtual void procUIAttachmentProgress(const UIAttachmentProgressCmd& push);
  virtual void procUIAttachmentReceived(const UIAttachmentReceivedCmd& push);
  virtual void procClearChannelMessagesCmd(const UIClearChannelMessagesCmd& push);
  virtual void procChannelReadOnlyCmd(const UIChannelReadOnlyCmd& push);
  // ConnectionStateUI's.
  virtual void procRelayConnectionState(const RelayConnectionStateResult& push);
  virtual void procIsoRelayState(const IsoRelayState& push);
  virtual void procIsoSharePkgResult(const IsoSharePkgResult& push);

  // The push-token cool-down (AppInitPrefs) and the token service (FCM), which gives no token
  // on this platform.
  virtual bool canForceRefreshFcmToken();
  virtual qint64 getFcmTokenLastRefreshed();
  virtual QCoro::Task<std::optional<QString>> forceRefreshFcmToken();
};

}  // namespace tzm
