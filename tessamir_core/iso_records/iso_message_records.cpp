/*
 * Converts between the send records and the plain message and ack types, and writes the text forms
 * of an outgoing message and a reaction.
 */
#include "tessamir_core/iso_records/iso_message_records.h"

#include "tessamir_core/iso_records/iso_text.h"

namespace tzm {

SendMsgData SendMsgData::fromObject(qint64 channelDbid, const MsgData& msg) {
  SendMsgData data;
  data.channelDbid = channelDbid;
  data.msgMap = toVariantMap(msg.toMap());
  return data;
}

QString SendMsgData::toString() const {
  QString msg;
  // msgData() reads msgMap anew on each call and can throw on a malformed map; the placeholder
  // still lets the text show the channel id.
  try {
    msg = msgData().toString();
  } catch (const std::exception&) {
    msg = QStringLiteral("<unreadable>");
  }
  return QStringLiteral("SendMsgData{channelDbid: ") + isotext::of(channelDbid) +
         QStringLiteral(", msg: ") + msg + QLatin1Char('}');
}

SendMsgResult SendMsgResult::fromAck(const SendMsgAck& ack, qint64 id) {
  SendMsgResult result;
  result.id = id;
  result.success = ack.success;
  result.localSerial = ack.localSerial;
  result.queued = ack.queued;
  return result;
}

// The ack has no id member, so the id is dropped here; take it from the result first if it is
// still needed.
SendMsgAck SendMsgResult::toAck() const {
  SendMsgAck ack;
  ack.success = success;
  ack.localSerial = localSerial;
  ack.queued = queued;
  return ack;
}

QString SendReactionCmd::toString() const {
  return QStringLiteral("SendReactionCmd{channelDbid: ") + isotext::of(channelDbid) +
         QStringLiteral(", targetTimestamp: ") + isotext::of(targetTimestamp) +
         QStringLiteral(", emoji: ") + emoji + QStringLiteral(", user: ") + user + QLatin1Char('}');
}

}  // namespace tzm
