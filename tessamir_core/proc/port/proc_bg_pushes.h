// The worker's pushes to the UI context: one sender per push, each building its record with
// id 0, writing its log line and sending it at once. No queue, no batching: pushes arrive in
// the order of the calls. The decision to push lies with the callers.
#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>
#include <type_traits>

#include "tessamir_core/iso_records/iso_records.h"

namespace tzm {

class ProcBgPushes {
 public:
  ProcBgPushes() = default;
  explicit ProcBgPushes(IsoSendPort mainSendPort) : _port(std::move(mainSendPort)) {}

  void sendUIMsg(const UISendMsgData& data) const;
  // The same push written by `frame` (a UISendMsgCmd frame, id 0) where the port takes frames,
  // else the record `data` makes.
  void sendUIMsg(const IsoSendPort::FrameWriter& frame,
                 const std::function<UISendMsgData()>& data) const;
  void sendUINewMsgCount(qint64 channelDbid, qint64 count) const;
  void sendUISentStatus(qint64 channelDbid, qint64 messageTimestampMs, bool success) const;
  void sendRelayConnectionState(qint64 relayDbid, RelayConnectionStatus status,
                                const QMap<qint64, bool>& relayPoolConnected,
                                const std::optional<QDateTime>& lastConnected) const;
  void sendUITotalMsgCount(qint64 relayDbid, qint64 count) const;
  void sendUIRelaySyncStart(qint64 relayDbid, qint64 count) const;
  void sendUIRelaySyncDone(qint64 relayDbid) const;
  void sendUIForceRefreshFcmToken(qint64 relayDbid) const;
  // The old alias is only logged.
  void sendUISomebodyAliasUpdateCmd(qint64 channelDbid, const QString& uuid,
                                    const QString& newAlias, const QString& oldAlias,
                                    bool aliasResponse) const;
  void sendUIReactionCmd(const UIChannelReactionCmd& cmd) const;
  void sendUIChannelReadOnlyCmd(qint64 channelDbid) const;
  void sendUIClearChannelMessagesCmd(qint64 channelDbid) const;
  void sendUIAttachmentProgressCmd(const UIAttachmentProgressCmd& cmd) const;
  void sendUIAttachmentReceivedCmd(const UIAttachmentReceivedCmd& cmd) const;
  void sendRelayStateResult(const IsoRelayState& state) const;
  void sendRelayStateResult(const IsoSharePkgResult& result) const;

 private:
  template <class R>
  void push(R record) const {
    record.id = 0;
    _port.send(record);
  }

  IsoSendPort _port;
};

// The worker file logger's forwarding of each line as a BgLogMessage push (id 0). Fits the
// logger's port whether it hands over the line or the ready record.
inline BgLogMessage asBgLogMessage(const QString& line) {
  BgLogMessage msg;
  msg.line = line;
  return msg;
}
inline BgLogMessage asBgLogMessage(const BgLogMessage& msg) {
  return msg;
}
inline auto bgLogForwarder(IsoSendPort port) {
  return [port = std::move(port)](const auto& line) {
    if constexpr (std::is_convertible_v<decltype(line), const QString&>) {
      if (port.takesLines()) {
        port.sendLine(line);
        return;
      }
    }
    port.send(asBgLogMessage(line));
  };
}

}  // namespace tzm
