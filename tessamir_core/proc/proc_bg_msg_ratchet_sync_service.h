// Ratchet synchronisation messages: a sender's asymmetric public keys to the channel or one
// member, and a receiver's request for them. For now a stand-in that sends nothing.
#pragma once

#include <qcoro/qcorotask.h>

namespace tzm {

class ProcBgMsg;

class ProcBgMsgRatchetSyncService {
 public:
  // `procMsg` owns the service.
  explicit ProcBgMsgRatchetSyncService(ProcBgMsg& procMsg) : _procMsg(procMsg) {}

  // True when a relay took the message.
  QCoro::Task<bool> sendRatchetSyncRequest(qint64 channelDbid, qint64 toRelayUserId);
  QCoro::Task<bool> sendRatchetSync(qint64 channelDbid, qint64 toRelayUserId = -1);

 private:
  [[maybe_unused]] ProcBgMsg& _procMsg;
};

}  // namespace tzm
