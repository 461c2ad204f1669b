// Outgoing jobs: the encryption under one sending step (with the Lamport clock and the ratchet
// material in the payload), and for now a plain send of the job and of a cached message. The
// full outgoing step (history, outgoing cache, ratchet sync after a new key) replaces the two
// sends.
#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/proc_bg_msg.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

QCoro::Task<CryptoContextResult> ProcBgMsg::_encryptOutMsg(OutMsgData& job) {
  // Stands outside the try: if building the context throws, there is no step to undo, and the
  // exception leaves without being wrapped in OutMsgEncryptError.
  CryptoContextResult step = co_await _buildCryptoContext(job.channelDbid, true);
  try {
    OrderedVariantMap payload = job.msgData.toMap();
    if (const auto channel = _myStowbin->channels().value(job.channelDbid)) {
      // With maxSeenClock at 41 the message carries lc 42, and 42 is stored before encryption. The
      // catch below does not put the clock back.
      const qint64 lc = channel->maxSeenClock + 1;
      payload.insert(QStringLiteral("lc"), lc);
      channel->maxSeenClock = lc;
      co_await _myStowbin->storeChannel(channel);
    }
    // Added before encrypt, so the new key and its counter travel inside the encrypted payload.
    if (step.newPublicKey) {
      payload.insert(QStringLiteral("rkc"), step.senderCounter);
      payload.insert(QStringLiteral("rk"), CccKeySchedule::_toBase64UrlNoPad(*step.newPublicKey));
    }
    QByteArray encData = co_await _crypto->encrypt(std::move(payload), step.context);
    // The state is saved only once encrypt has succeeded, and the job's fields are set after that,
    // so a throw from either leaves the job unchanged.
    if (step.ratchetState) co_await _ratchetManager->save(step.ratchetState);
    job.senderUuid = _myIdentifier();
    job.senderCounter = step.senderCounter;
    job.encData = std::move(encData);
    co_return step;
  } catch (const std::exception& e) {
    // Carries the step along, so that _procMsgOut can restore the ratchet.
    throw OutMsgEncryptError(step, e.what());
  }
}

QCoro::Task<OutMsgProcessResult> ProcBgMsg::_procMsgOut(OutMsgData job) {
  std::optional<CryptoContextResult> step;
  QString failure;
  try {
    // A job that already has encData is sent as it is and takes no new sending step.
    if (!job.encData) co_await _encryptOutMsg(job);
    const bool taken = co_await _networkSend->sendOut(relayMsgDataFromOutMsgData(job));
    const qint64 timestampMs = job.msgData.timestamp.toMSecsSinceEpoch();
    if (!taken) {
      _uiSend->sendUISentStatus(job.channelDbid, timestampMs, false);
    } else if (!job.completer) {
      // A taken job with a completer gets no status from here, while a refused one gets false
      // either way.
      _uiSend->sendUISentStatus(job.channelDbid, timestampMs, true);
    }
    co_return OutMsgProcessResult{true, std::nullopt, false};
  } catch (const OutMsgEncryptError& e) {
    step = e.step;
    failure = errorText(e);
  } catch (const std::exception& e) {
    // No step is kept here, for instance when sendOut throws, so no rollback follows.
    failure = errorText(e);
  }
  // C++ forbids co_await inside a catch handler, so the handlers only keep the step and the text,
  // and the rollback runs here.
  if (step) {
    try {
      if (co_await _restoreRatchetStep(*step)) {
        Zlog::log()->warning(
            QStringLiteral("[PMSG] _procMsgOut: ratchet rolled back after encrypt failure"));
      }
    } catch (const std::exception& e) {
      // A failed rollback is only logged; the original failure is still reported below.
      Zlog::log()->error(QStringLiteral("[PMSG] _procMsgOut: ROLLBACK FAILED: ") + errorText(e));
    }
  }
  Zlog::log()->error(QStringLiteral("[PMSG] _procMsgOut Exception: ") + failure);
  co_return OutMsgProcessResult::failure();
}

QCoro::Task<> ProcBgMsg::_procMsgOutRetry(std::shared_ptr<MsgDataOutCache> record) {
  // The cached record is deleted only after sendOut has returned true; a refused one goes back to
  // the queue.
  if (co_await _networkSend->sendOut(RelayMsgData::fromMsgDataCache(*record))) {
    co_await _myStowbin->deleteMsgOut(record);
    _uiSend->sendUISentStatus(record->channelDbid, record->timestamp, true);
  } else {
    co_await _myStowbin->addMsgOutToQueue(record);
  }
}

}  // namespace tzm
