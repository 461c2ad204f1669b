/*
 * Builds the outgoing message record and guards its two relay ids. Both start at -1, the getters
 * throw while an id is negative, and the setters accept zero or more, so an id once set cannot
 * become unset again.
 */
#include "tessamir_core/relay/relay_msg_data.h"

#include <utility>

namespace tzm {

RelayMsgData::RelayMsgData(qint64 channelDbid, QByteArray encData, qint64 msgOptions,
                           qint64 toRelayUserId, qint64 senderCounter, QString senderUuid)
    : channelDbid(channelDbid),
      encData(std::move(encData)),
      msgOptions(msgOptions),
      toRelayUserId(toRelayUserId),
      senderCounter(senderCounter),
      senderUuid(std::move(senderUuid)) {}

// Passes -1 as the recipient, and leaves both relay ids unset: they have to be set before they can
// be read.
RelayMsgData RelayMsgData::fromMsgDataCache(const MsgDataOutCache& cached) {
  return RelayMsgData(cached.channelDbid, cached.data, cached.msgOptions, -1, cached.senderCounter,
                      cached.senderUuid);
}

qint64 RelayMsgData::relayUserId() const {
  if (_relayUserId < 0) throw RelayMsgDataError("RelayMsgData: relayUserId is not set");
  return _relayUserId;
}

qint64 RelayMsgData::relayChanId() const {
  if (_relayChanId < 0) throw RelayMsgDataError("RelayMsgData: relayChanId is not set");
  return _relayChanId;
}

void RelayMsgData::setRelayUserId(qint64 id) {
  // The check comes before the assignment, so a refused value leaves the earlier id in place.
  if (id < 0) throw RelayMsgDataError("RelayMsgData: relayUserId cannot be negative");
  _relayUserId = id;
}

void RelayMsgData::setRelayChanId(qint64 id) {
  if (id < 0) throw RelayMsgDataError("RelayMsgData: relayChanId cannot be negative");
  _relayChanId = id;
}

QString RelayMsgData::toString() const {
  // Reads the id fields directly, because the getters would throw for a record that is not
  // completed yet; an unset id prints as -1.
  return QStringLiteral(
             "[RMD]  channelDbid: %1, relayChanId: %2, relayUserId: %3, msgOptions: %4, "
             "toRelayUserId: %5, encData length: %6")
      .arg(channelDbid)
      .arg(_relayChanId)
      .arg(_relayUserId)
      .arg(msgOptions)
      .arg(toRelayUserId)
      .arg(encData.size());
}

}  // namespace tzm
