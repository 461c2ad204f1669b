// Ratchet synchronisation messages: a sender's asymmetric public keys to the channel or one
// member (ratchet_sync_response), and a receiver's request for them (ratchet_sync_request).
// Both travel outside the ratchet, under the sender's fixed counter-0 key, which any member
// derives from the channel root key and the sender's uuid alone: they can be read whatever
// state the ratchets are in. They are sent directly (not queued, not stored, no "lc", no
// ratchet step), so one may leave before outgoing jobs queued earlier.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include "tessamir_core/ccc/crypto_abstract.h"
#include "tessamir_core/data/ccc_data.h"
#include "tessamir_core/data/msg_data.h"

namespace tzm {

class ProcBgMsg;

class ProcBgMsgRatchetSyncService {
 public:
  // `procMsg` owns the service.
  explicit ProcBgMsgRatchetSyncService(ProcBgMsg& procMsg) : _procMsg(procMsg) {}

  // True when a relay took the message. False, without sending, on a plaintext channel or
  // while the own uuid is unknown; every failure is logged and gives false.
  QCoro::Task<bool> sendRatchetSyncRequest(qint64 channelDbid, qint64 toRelayUserId);
  // The own sending state's public keys, by counter, with its last sent counter. Also false
  // when there is no own state or it has made no asymmetric step yet. -1: every member.
  QCoro::Task<bool> sendRatchetSync(qint64 channelDbid, qint64 toRelayUserId = -1);

  // The context of an own counter-0 message: the channel's route, sequence 0, urgent.
  static QCoro::Task<CryptoContext> _buildCounter0CryptoContext(CCCData ccc, QString channelUuid,
                                                                QString myUuid);

 private:
  // Encrypts the message under the own counter-0 key and hands it to the relay side.
  QCoro::Task<bool> _send(qint64 channelDbid, CCCData ccc, QString channelUuid, QString myUuid,
                          MsgData msg, qint64 toRelayUserId);

  ProcBgMsg& _procMsg;
};

}  // namespace tzm
