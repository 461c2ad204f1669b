/*
 * Puts a sender's ratchet state back after a failed receiving step and, where a fresh start can
 * help, reads the failed message once more from a rebuilt state. Rollback has to come before the
 * resync, which expects its snapshot to be restored already, and resyncMayHelp decides whether a
 * resync is worth trying. The ratchet manager, cipher and UI sender used here belong to ProcBgMsg.
 * Because the resync overwrites the sender's stored state early, its later failure paths save the
 * snapshot again.
 */
#include "tessamir_core/proc/pipeline/proc_bg_msg_resync_service.h"

#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/ccc/ratchet_engine.h"
#include "tessamir_core/ccc/ratchet_walk_budget.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

QCoro::Task<bool> ProcBgMsgResyncService::rollbackRatchetState(CryptoContextResult step) {
  QString failure;
  try {
    co_return co_await _procMsg._restoreRatchetStep(std::move(step));
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  Zlog::log()->error(QStringLiteral("[PMSG][DIAG] _procMsgIn ROLLBACK FAILED: ") + failure);
  co_return false;
}

// Rethrows the stored exception to sort it by type, since an exception_ptr cannot be inspected
// directly. A null pointer must not be rethrown, so it is answered first.
bool ProcBgMsgResyncService::resyncMayHelp(std::exception_ptr failure) {
  if (!failure) return true;
  try {
    std::rethrow_exception(failure);
  } catch (const RatchetTransitionException&) {
    return false;
  } catch (const RatchetWalkLimitError&) {
    return false;
  } catch (const RatchetWalkBudgetError&) {
    return false;
  } catch (...) {
    return true;
  }
}

QCoro::Task<bool> ProcBgMsgResyncService::tryResyncAfterDecryptFailure(
    InMsgData job, std::shared_ptr<RatchetState> snapshot) {
  const auto channelData = job.channelState ? job.channelState->channelData : nullptr;
  // Combo 0 has no ratchet, and without a snapshot there would be nothing to go back to. No state
  // has been touched yet, so leaving here needs no restore.
  if (!snapshot || !channelData || !channelData->ccc || channelData->ccc->combo == 0) {
    co_return false;
  }
  const CCCData ccc = *channelData->ccc;
  const QString channelUuid = snapshot->channel;
  const QString channel = Zlog::fingerprint(channelUuid);
  const QString sender = peerTextForLog(job.senderUuid);
  Zlog::log()->info(QStringLiteral("[PMSG][RESYNC] Attempting ratchet resync  channel=%1 "
                                   "sender=%2  senderCounter=%3  lastRecv=%4")
                        .arg(channel, sender, QString::number(job.senderCounter),
                             QString::number(snapshot->lastReceivedCounter)));

  // C++ does not allow co_await inside a catch handler, so the handler only records the failure
  // and the snapshot is saved after the try block.
  bool failed = false;
  QString failure;
  try {
    const ByteValuesMap keptKeys = snapshot->asymmetricRatchetPublicKeys;

    // The sender's state starts again from the channel root. The live object takes the fresh
    // state's fields (it stays the one object every holder shares), and the walk up to the
    // counter below runs, and is budgeted, like any first message of a sender.
    const QByteArray rootKey = co_await CccKeySchedule::deriveRootKey(ccc, channelUuid);
    const auto fresh =
        co_await RatchetEngine::initializeFromRoot(ccc, channelUuid, rootKey, job.senderUuid);
    // Saved before the context is built: buildCryptoContext is given only ids, settings and the
    // counter, so it has to find the fresh state through the manager.
    co_await _procMsg._ratchetManager->save(fresh);

    const CryptoContextResult step = co_await _procMsg.buildCryptoContext(
        channelData->dbid, ccc, job.senderCounter, job.senderUuid);
    const std::shared_ptr<CryptoAbstract> crypto = _procMsg._crypto;
    QVariantMap payload = co_await crypto->decrypt(job.encData, step.context);
    const bool stored =
        co_await _procMsg._processDecryptedInMessage(job, std::move(payload), step, job.senderUuid);

    // Keys the rebuilt state already has win; a kept key fills only a missing counter. With kept
    // keys at 10 and 20 and a rebuilt one at 20, only 10 is added.
    if (!keptKeys.isEmpty() && step.ratchetState) {
      for (const auto& [counter, publicKey] : keptKeys) {
        if (!step.ratchetState->asymmetricRatchetPublicKeys.contains(counter)) {
          step.ratchetState->asymmetricRatchetPublicKeys.insert(counter, publicKey);
        }
      }
      co_await _procMsg._ratchetManager->save(step.ratchetState);
      Zlog::log()->debug(QStringLiteral("[PMSG][RESYNC] Restored %1 asymmetric keys after resync")
                             .arg(keptKeys.size()));
    }
    if (!stored) {
      Zlog::log()->warning(QStringLiteral("[PMSG][RESYNC] Resync decrypt ok but storage failed  "
                                          "channel=%1 - restoring snapshot")
                               .arg(channel));
      // Comes after the save with the restored keys, so the snapshot is what stays. If this save
      // throws, the handler below leads to a second attempt.
      co_await _procMsg._ratchetManager->save(snapshot);
      co_return false;
    }
  } catch (const std::exception& e) {
    failed = true;
    failure = errorText(e);
  }

  if (failed) {
    Zlog::log()->warning(QStringLiteral("[PMSG][RESYNC] Resync attempt failed: ") + failure +
                         QStringLiteral("  channel=") + channel +
                         QStringLiteral(" - restoring snapshot"));
    try {
      co_await _procMsg._ratchetManager->save(snapshot);
    } catch (const std::exception&) {
      // Nothing more to do: the next message of the sender fails and asks for a sync.
    }
    co_return false;
  }

  // Has its own try, outside the one above, so a failing notice neither restores the snapshot nor
  // changes the result.
  try {
    MsgData notice(QStringLiteral("Encryption ratchet resynced"), MsgType::decrypt_error,
                   job.senderUuid);
    co_await _procMsg._uiSend->sendUI(channelData->dbid, MsgDataUI(std::move(notice)));
  } catch (const std::exception&) {
    // Only a notice: the message itself is stored and shown.
  }
  Zlog::log()->info(QStringLiteral("[PMSG][RESYNC] Ratchet resync succeeded  channel=%1 sender=%2")
                        .arg(channel, sender));
  co_return true;
}

}  // namespace tzm
