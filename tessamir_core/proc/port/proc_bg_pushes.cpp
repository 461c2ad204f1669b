/*
 * Turns the worker's events into typed records for the UI context. A sender fills a record from
 * its arguments, or takes a finished one, and passes it to push, which sets the id to 0 on its own
 * copy and hands it to the port. Where a sender logs, it does so before the push. Message,
 * new-message-count and relay-state or share-package pushes write no log line here. The object's
 * only state is its port, so the senders are const.
 */
#include "tessamir_core/proc/port/proc_bg_pushes.h"

#include "tessamir_core/iso_records/iso_text.h"
#include "tessamir_core/relay/relay_transfer_id.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

using isotext::of;

void ProcBgPushes::sendUIMsg(const UISendMsgData& data) const {
  UISendMsgCmd cmd;
  cmd.data = data;
  push(cmd);
}

// Only one of the two callbacks is used: data is not called where the port takes frames, which
// spares building the record. The frame path bypasses push, so the writer itself must put id 0
// into the frame. On its loop thread StdioPort runs the writer with its write mutex locked, so a
// writer that logs or sends through the same port would deadlock.
void ProcBgPushes::sendUIMsg(const IsoSendPort::FrameWriter& frame,
                             const std::function<UISendMsgData()>& data) const {
  if (_port.takesFrames()) {
    _port.sendFrame(frame);
  } else {
    sendUIMsg(data());
  }
}

void ProcBgPushes::sendUINewMsgCount(qint64 channelDbid, qint64 count) const {
  UINewMsgCountCmd cmd;
  cmd.channelDbid = channelDbid;
  cmd.newMsgCount = count;
  push(cmd);
}

// The message's timestamp in milliseconds serves as its messageId, in the log line as in the
// record.
void ProcBgPushes::sendUISentStatus(qint64 channelDbid, qint64 messageTimestampMs,
                                    bool success) const {
  Zlog::log()->info(QStringLiteral("[PBGi] sendUISentStatus: messageId=") + of(messageTimestampMs) +
                    QStringLiteral(" success=") + of(success));
  UISentStatusCmd cmd;
  cmd.channelDbid = channelDbid;
  cmd.messageId = messageTimestampMs;
  cmd.success = success;
  push(cmd);
}

// A Result by type, but sent as a push: it carries id 0, not the id of a command. An empty
// lastConnected is passed on as empty.
void ProcBgPushes::sendRelayConnectionState(qint64 relayDbid, RelayConnectionStatus status,
                                            const QMap<qint64, bool>& relayPoolConnected,
                                            const std::optional<QDateTime>& lastConnected) const {
  Zlog::log()->info(QStringLiteral("[PBGi] sendRelayConnectionState: ") + of(relayDbid) +
                    QStringLiteral("  ") + toString(status) + QStringLiteral("  ") +
                    of(relayPoolConnected) + QStringLiteral("  lastConnected: ") +
                    of(lastConnected));
  RelayConnectionStateResult cmd;
  cmd.relayDbid = relayDbid;
  cmd.state = status;
  cmd.relayPoolConnected = relayPoolConnected;
  cmd.lastConnected = lastConnected;
  push(cmd);
}

void ProcBgPushes::sendUITotalMsgCount(qint64 relayDbid, qint64 count) const {
  Zlog::log()->info(QStringLiteral("[PBGi] sendUITotalMsgCount: relayDbid=") + of(relayDbid) +
                    QStringLiteral(" totalMsgCount=") + of(count));
  UITotalMsgCountCmd cmd;
  cmd.relayDbid = relayDbid;
  cmd.totalMsgCount = count;
  push(cmd);
}

// The count travels as totalMsgCount, the same field sendUITotalMsgCount fills; only the record
// type tells the two apart.
void ProcBgPushes::sendUIRelaySyncStart(qint64 relayDbid, qint64 count) const {
  Zlog::log()->info(QStringLiteral("[PBGi] sendUIRelaySyncStart: relayDbid=") + of(relayDbid) +
                    QStringLiteral(" totalMsgCount=") + of(count));
  UIRelaySyncStartCmd cmd;
  cmd.relayDbid = relayDbid;
  cmd.totalMsgCount = count;
  push(cmd);
}

void ProcBgPushes::sendUIRelaySyncDone(qint64 relayDbid) const {
  Zlog::log()->info(QStringLiteral("[PBGi] sendUIRelaySyncDone: relayDbid=") + of(relayDbid));
  UIRelaySyncDoneCmd cmd;
  cmd.relayDbid = relayDbid;
  push(cmd);
}

// The record names the relay only; no token travels with it.
void ProcBgPushes::sendUIForceRefreshFcmToken(qint64 relayDbid) const {
  Zlog::log()->info(QStringLiteral("[PBGi] sendUIForceRefreshFcmToken: relayDbid=") +
                    of(relayDbid));
  UIForceRefreshFCMTokenCmd cmd;
  cmd.relayDbid = relayDbid;
  push(cmd);
}

void ProcBgPushes::sendUISomebodyAliasUpdateCmd(qint64 channelDbid, const QString& uuid,
                                                const QString& newAlias, const QString& oldAlias,
                                                bool aliasResponse) const {
  // The uuid and both aliases pass through isotext::peer for the log only; the record carries uuid
  // and newAlias as given.
  Zlog::log()->trace(QStringLiteral("[PBGi] sendUISomebodyAliasUpdateCmd: channelDbid=") +
                     of(channelDbid) + QStringLiteral(" uuid=") + isotext::peer(uuid) +
                     QStringLiteral(" newAlias=") + isotext::peer(newAlias) +
                     QStringLiteral(" oldAlias=") + isotext::peer(oldAlias) +
                     QStringLiteral(", aliasResponse=") + of(aliasResponse));
  UISomebodyAliasUpdateCmd cmd;
  cmd.channelDbid = channelDbid;
  cmd.uuid = uuid;
  cmd.newAlias = newAlias;
  cmd.aliasResponse = aliasResponse;
  push(cmd);
}

// push takes its record by value, so setting the id to 0 leaves the caller's cmd unchanged.
void ProcBgPushes::sendUIReactionCmd(const UIChannelReactionCmd& cmd) const {
  Zlog::log()->trace(QStringLiteral("[PBGi] sendUIReactionCmd: emoji=") + isotext::peer(cmd.emoji) +
                     QStringLiteral(", target=") + of(cmd.target) + QStringLiteral(", added=") +
                     of(cmd.added));
  push(cmd);
}

// This sender can only announce read-only: both the field and the text of the log line are fixed
// to true, so a change to one needs the other.
void ProcBgPushes::sendUIChannelReadOnlyCmd(qint64 channelDbid) const {
  Zlog::log()->info(QStringLiteral("[PBGi] sendUIChannelReadOnlyCmd: channelDbid=") +
                    of(channelDbid) + QStringLiteral(" isReadOnly=true"));
  UIChannelReadOnlyCmd cmd;
  cmd.channelDbid = channelDbid;
  cmd.isReadOnly = true;
  push(cmd);
}

void ProcBgPushes::sendUIClearChannelMessagesCmd(qint64 channelDbid) const {
  Zlog::log()->info(QStringLiteral("[PBGi] sendUIClearChannelMessagesCmd: channelDbid=") +
                    of(channelDbid));
  UIClearChannelMessagesCmd cmd;
  cmd.channelDbid = channelDbid;
  push(cmd);
}

void ProcBgPushes::sendUIAttachmentProgressCmd(const UIAttachmentProgressCmd& cmd) const {
  // A transfer id holds the channel uuid: the relay's form of it is shown.
  const bool transfer = cmd.file == cmd.transferKey && cmd.file.contains(u'_');
  // Only the log text is changed, the record keeps cmd.file. With file and transferKey both "a_b",
  // the relay's form is logged; a file that differs from its transferKey, or has no underscore, is
  // logged as it is.
  Zlog::log()->trace(QStringLiteral("[PBGi] sendUIAttachmentProgressCmd: file=") +
                     (transfer ? relayTransferId(cmd.file) : cmd.file) +
                     QStringLiteral(", progress=") + cmd.progressText() + QLatin1Char('%'));
  push(cmd);
}

void ProcBgPushes::sendUIAttachmentReceivedCmd(const UIAttachmentReceivedCmd& cmd) const {
  Zlog::log()->info(QStringLiteral("[PBGi] sendUIAttachmentReceivedCmd: channel=") +
                    of(cmd.channel) + QStringLiteral(", key=") + of(cmd.key));
  push(cmd);
}

// The argument's type picks the overload, and push keeps that type, so relay states and
// share-package results leave as different records under one method name.
void ProcBgPushes::sendRelayStateResult(const IsoRelayState& state) const {
  push(state);
}

void ProcBgPushes::sendRelayStateResult(const IsoSharePkgResult& result) const {
  push(result);
}

}  // namespace tzm
