// Stand-in for the incoming step's processing of a decrypted message, which the automatic
// resync reuses: the ratchet material applied, the state saved, the message stored and shown.
// The full incoming step (proc_bg_msg_in.cpp: Lamport clock, special kinds, the sender check)
// defines it; this file goes when it does.
#include "tessamir_core/proc/proc_bg_msg.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

QCoro::Task<bool> ProcBgMsg::_processDecryptedInMessage(InMsgData job, QVariantMap payload,
                                                        CryptoContextResult step,
                                                        QString senderUuid) {
  const auto channel = job.channelState->channelData;
  const CCCData ccc = channel->ccc ? *channel->ccc : CCCData();
  co_await _ratchetLogic.applyRemoteRatchetKeyIfPresent(ccc, payload, job.senderCounter,
                                                        step.ratchetState);
  if (step.ratchetState) co_await _ratchetManager->save(step.ratchetState);
  const MsgData msg = MsgData::fromMap(payload);
  const auto serial = co_await _msgBoxManager->storeMessage({.channelDbid = channel->dbid,
                                                             .data = job.encData,
                                                             .senderCounter = job.senderCounter,
                                                             .senderUuid = senderUuid,
                                                             .relayDbid = job.relayDbid,
                                                             .relaySequence = job.relaySequence});
  if (!serial) {
    Zlog::log()->error(
        QStringLiteral("[PMSG] _processDecryptedInMessage: store failed channelDbid=%1")
            .arg(channel->dbid));
    co_return false;
  }
  co_await _uiSend->sendUI(channel->dbid, MsgDataUI(msg.withOrderingMetadata(
                                              *serial, job.relaySequence, job.relayDbid)));
  co_return true;
}

}  // namespace tzm
