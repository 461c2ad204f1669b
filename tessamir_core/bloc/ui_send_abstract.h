// The worker's push side to the UI context as the pipeline and the connection registry hold it
// (the background actions). Only sendUI waits: it may store the channel's raised unread count.
#pragma once

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <optional>

#include "tessamir_core/iso_records/relay_connection_status.h"
#include "tessamir_core/view_models/msg_data_ui.h"

namespace tzm {

class UISendAbstract {
 public:
  virtual ~UISendAbstract() = default;

  // A decrypted incoming message or a decrypt-error item of the channel.
  virtual QCoro::Task<> sendUI(qint64 channelDbid, MsgDataUI msg) = 0;
  // The outcome of an outgoing message, by its time in milliseconds.
  virtual void sendUISentStatus(qint64 channelDbid, qint64 timestampMs, bool success) = 0;
  // A relay went online, offline or into error.
  virtual void relayConnectionStateUI(qint64 relayDbid, RelayConnectionStatus status,
                                      std::optional<QDateTime> lastConnected) = 0;
  // A relay started delivering `count` stored messages.
  virtual void sendUIRelaySyncStart(qint64 relayDbid, qint64 count) = 0;
  // Relay -1 with count 0: a relay announced none.
  virtual void sendUITotalMsgCount(qint64 relayDbid, qint64 count) = 0;
  // A relay that was delivering its backlog is done and its parked messages went out.
  virtual void sendUIRelaySyncDone(qint64 relayDbid) = 0;
};

}  // namespace tzm
