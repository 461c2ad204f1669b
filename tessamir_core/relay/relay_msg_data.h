// One encrypted message on its way to a relay: built by the message pipeline (or from a cached
// outgoing message), completed with the relay's two ids by the relay state just before sending.
// Its text form never shows the payload.
#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

#include "tessamir_core/data/msg_records.h"

namespace tzm {

// A relay id read before it was set, or set to a negative value.
class RelayMsgDataError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class RelayMsgData {
 public:
  RelayMsgData(qint64 channelDbid, QByteArray encData, qint64 msgOptions, qint64 toRelayUserId,
               qint64 senderCounter, QString senderUuid);

  // A cached message always goes to the whole channel.
  static RelayMsgData fromMsgDataCache(const MsgDataOutCache& cached);

  qint64 channelDbid = 0;
  QByteArray encData;
  qint64 msgOptions = 0;      // a MsgOptions index: 0 none, 1 noNotify
  qint64 toRelayUserId = -1;  // the single recipient; -1 for the whole channel
  qint64 senderCounter = 0;   // 0 for ratchet synchronisation messages
  QString senderUuid;

  // Throw RelayMsgDataError while unset ("RelayMsgData: relayUserId is not set").
  [[nodiscard]] qint64 relayUserId() const;
  [[nodiscard]] qint64 relayChanId() const;
  // Throw RelayMsgDataError on a negative value and leave the id as it was.
  void setRelayUserId(qint64 id);
  void setRelayChanId(qint64 id);

  // "[RMD]  channelDbid: 3, relayChanId: 9, relayUserId: 4, msgOptions: 0, toRelayUserId: -1,
  // encData length: 120"
  [[nodiscard]] QString toString() const;

 private:
  qint64 _relayUserId = -1;
  qint64 _relayChanId = -1;
};

}  // namespace tzm
