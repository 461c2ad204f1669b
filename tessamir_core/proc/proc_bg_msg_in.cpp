// Incoming jobs, for now the core of the step: the sender's crypto context, decryption, the
// ratchet material, the state saved and the message stored; a failure rolls the step back and
// drops the message. The full incoming step (Lamport clock, special kinds, the push to the UI,
// resync and the decrypt-error item) replaces it.
#include "tessamir_core/ccc/ratchet_engine.h"
#include "tessamir_core/proc/proc_bg_msg.h"
#include "tessamir_core/proc/proc_bg_msg_decrypt_diagnostics.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

QCoro::Task<bool> ProcBgMsg::_procMsgIn(InMsgData job) {
  const auto channel = job.channelState ? job.channelState->channelData : nullptr;
  if (!channel) {
    Zlog::log()->error(QStringLiteral("[PMSG] _procMsgIn: message without a channel dropped"));
    co_return true;
  }
  const std::optional<CCCData> ccc =
      channel->ccc ? std::optional<CCCData>(*channel->ccc) : std::nullopt;
  std::optional<CryptoContextResult> step;
  QString failure;
  try {
    step = co_await _buildCryptoContext(
        channel->dbid, false,
        {.cccData = ccc, .senderCounter = job.senderCounter, .senderIdentifier = job.senderUuid});
    QVariantMap payload = co_await _crypto->decrypt(job.encData, step->context);
    co_await _ratchetLogic.applyRemoteRatchetKeyIfPresent(ccc.value_or(CCCData()), payload,
                                                          job.senderCounter, step->ratchetState);
    if (step->ratchetState) co_await _ratchetManager->save(step->ratchetState);
    MsgData::fromMap(payload);  // a payload that is no message fails here
    const auto serial = co_await _msgBoxManager->storeMessage({.channelDbid = channel->dbid,
                                                               .data = job.encData,
                                                               .senderCounter = job.senderCounter,
                                                               .senderUuid = job.senderUuid,
                                                               .relayDbid = job.relayDbid,
                                                               .relaySequence = job.relaySequence});
    if (!serial) {
      Zlog::log()->error(
          QStringLiteral("[PMSG] _processDecryptedInMessage: store failed channelDbid=%1")
              .arg(channel->dbid));
      co_return false;
    }
    co_return true;
  } catch (const RatchetTransitionException& e) {
    failure = e.summary();
    Zlog::log()->warning(QStringLiteral("[PMSG][RATCHET] ") + e.summary() +
                         QStringLiteral(" autoResync=false"));
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  const bool rolledBack = step ? co_await _rollbackRatchetState(*step) : false;
  _decryptDiagnostics->logDecryptFailureDiagnostics(failure, job, rolledBack);
  co_return true;
}

}  // namespace tzm
