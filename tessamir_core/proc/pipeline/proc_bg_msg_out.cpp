// Outgoing messages: one job encrypted under one sending step (with the Lamport clock and the
// ratchet material in its payload), kept in the channel's history when its kind is one a chat
// keeps, handed to the relays and cached for a resend when none takes it; the resend of a
// cached message; and the two sending steps that run from outside the loop.
#include <algorithm>

#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_ratchet_sync_service.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

// The kinds that make up a channel's history; the control kinds are only sent.
bool isStoredKind(MsgType type) {
  return msgTypeIndex(type) > msgTypeIndex(MsgType::end_special_message_types);
}

void addRatchetMaterial(OrderedVariantMap& payload, const CryptoContextResult& step) {
  if (!step.newPublicKey) return;
  payload.insert(QStringLiteral("rkc"), step.senderCounter);
  payload.insert(QStringLiteral("rk"), CccKeySchedule::_toBase64UrlNoPad(*step.newPublicKey));
}

// Puts a roll-back's outcome in the log under `tag`.
QCoro::Task<> rollBack(ProcBgMsg& pipe, CryptoContextResult step, QString tag) {
  QString failure;
  try {
    if (co_await pipe._restoreRatchetStep(std::move(step))) {
      Zlog::log()->warning(tag + QStringLiteral(": ratchet rolled back after encrypt failure"));
    }
    co_return;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  Zlog::log()->error(tag + QStringLiteral(": ROLLBACK FAILED: ") + failure);
}

}  // namespace

QCoro::Task<CryptoContextResult> ProcBgMsg::_encryptOutMsg(OutMsgData& job) {
  return _encryptOutStep(job, {.clock = true,
                               .ratchetMaterial = true,
                               .diagnosticsSource = QStringLiteral("_encryptOutMsg")});
}

QCoro::Task<CryptoContextResult> ProcBgMsg::_encryptOutStep(OutMsgData& job, OutStepParts parts) {
  CryptoContextResult step = co_await _buildCryptoContext(job.channelDbid, true);
  try {
    // One own identity on the wire: receivers bind a payload's sender to the envelope's.
    job.msgData.userUuid = _myIdentifier();
    OrderedVariantMap payload = job.msgData.toMap();
    const auto channel = parts.clock ? _myStowbin->channels().value(job.channelDbid) : nullptr;
    if (channel) {
      const qint64 lc = std::min(channel->maxSeenClock, kMaxLogicalClock - 1) + 1;
      payload.insert(QStringLiteral("lc"), lc);
      job.msgData.logicalClock = lc;
      channel->maxSeenClock = lc;
      requireStored(co_await _myStowbin->storeChannel(channel), "the channel");
    }
    if (parts.ratchetMaterial) addRatchetMaterial(payload, step);
    QByteArray encData = co_await _crypto->encrypt(payload, step.context);
    // Saved once encrypted, so the counter is never used again for another message.
    if (step.ratchetState) co_await _ratchetManager->save(step.ratchetState);
    job.senderUuid = _myIdentifier();
    job.senderCounter = step.senderCounter;
    job.encData = std::move(encData);
    // Developer mode only: asked first, as every message would otherwise copy its step and job
    // into the log's coroutine for nothing.
    const auto& settings = _myStowbin->appSettings;
    if (!parts.diagnosticsSource.isEmpty() && settings && settings->isDeveloperMode) {
      co_await _logOutgoingCccDiagnostics(step, job, std::move(payload), parts.diagnosticsSource);
    }
    co_return step;
  } catch (const std::exception& e) {
    throw OutMsgEncryptError(step, e.what());
  }
}

QCoro::Task<QByteArray> ProcBgMsg::_bytesToStore(MsgData msg, QByteArray sent,
                                                 std::optional<CryptoContext> context) {
  if (msg.type != MsgType::attachment || !msg.attachmentData || !context) co_return sent;
  // The attachment box keeps the notification bytes; the history keeps the message without.
  co_return co_await _crypto->encrypt(msg.toStorage().toMap(), *context);
}

QCoro::Task<OutMsgProcessResult> ProcBgMsg::_procMsgOut(OutMsgData job) {
  std::optional<CryptoContextResult> step;
  bool stepCommitted = false;  // once the message is stored or sent its step stays
  QString failure;
  try {
    // A drained draft was encrypted when it was parked.
    if (!job.encData) step = co_await _encryptOutMsg(job);
    const bool stored = isStoredKind(job.msgData.type);
    std::optional<qint64> serial;
    if (stored) {
      // Only an attachment keeps other bytes than it sends: no copies for a text.
      QByteArray bytes = *job.encData;
      if (job.msgData.type == MsgType::attachment) {
        bytes = co_await _bytesToStore(
            job.msgData, bytes, step ? std::optional<CryptoContext>(step->context) : std::nullopt);
      }
      serial = co_await _msgBoxManager->storeMessage({.channelDbid = job.channelDbid,
                                                      .data = bytes,
                                                      .senderCounter = job.senderCounter,
                                                      .senderUuid = job.senderUuid});
      if (!serial) {
        Zlog::log()->error(
            QStringLiteral("[PMSG] _procMsgOut failed to store outgoing message for channelDbid=") +
            QString::number(job.channelDbid));
        co_return OutMsgProcessResult::failure();
      }
    }
    stepCommitted = true;
    const bool taken = co_await _networkSend->sendOut(relayMsgDataFromOutMsgData(job));
    settleSent(job, taken);
    const qint64 ts = job.msgData.timestampMs;
    if (!taken) {
      if (stored) {
        co_await _myStowbin->storeMsgOut(job.channelDbid, msgOptionsIndex(MsgOptions::none),
                                         *job.encData, ts, job.senderCounter, job.senderUuid);
      }
      _uiSend->sendUISentStatus(job.channelDbid, ts, false);
    } else {
      if (step && step->newPublicKey) {
        // Members who missed the boundary message can still follow the new key.
        bool synced = false;
        try {
          synced = co_await _ratchetSyncService->sendRatchetSync(job.channelDbid, -1);
        } catch (const std::exception&) {
        }
        Zlog::log()->info(
            QStringLiteral("[PMSG] _procMsgOut: ratchet sync after new asymmetric key counter=%1 "
                           "channelDbid=%2 sent=%3")
                .arg(job.senderCounter)
                .arg(job.channelDbid)
                .arg(synced ? QStringLiteral("true") : QStringLiteral("false")));
      }
      // A waiting caller learns the outcome from the reply.
      if (!job.completer) _uiSend->sendUISentStatus(job.channelDbid, ts, true);
    }
    co_return OutMsgProcessResult{true, serial, false};
  } catch (const OutMsgEncryptError& e) {
    step = e.step;
    failure = errorText(e);
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  if (step && !stepCommitted) co_await rollBack(*this, *step, QStringLiteral("[PMSG] _procMsgOut"));
  Zlog::log()->error(QStringLiteral("[PMSG] _procMsgOut Exception: ") + failure);
  co_return OutMsgProcessResult::failure();
}

QCoro::Task<> ProcBgMsg::_procMsgOutRetry(std::shared_ptr<MsgDataOutCache> record) {
  QString failure;
  try {
    if (co_await _networkSend->sendOut(RelayMsgData::fromMsgDataCache(*record))) {
      co_await _myStowbin->deleteMsgOut(record);
      _uiSend->sendUISentStatus(record->channelDbid, record->timestamp, true);
      Zlog::log()->info(
          QStringLiteral("[PMSG] _procMsgOutRetry: cached message sent successfully, notified "
                         "UI: channelDbid=%1, timestamp=%2")
              .arg(record->channelDbid)
              .arg(record->timestamp));
    } else {
      // Waits for the next relay of its pool to come online.
      co_await _myStowbin->addMsgOutToQueue(record);
    }
    co_return;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  // Out of the in-memory list, still in the outgoing-cache box: handed back after a restart.
  Zlog::log()->error(QStringLiteral("[PMSG] _procMsgOutRetry Exception incrementing retryCount: ") +
                     failure);
}

// ---- from outside the loop

QCoro::Task<std::optional<RelayMsgData>> ProcBgMsg::buildRelayMsgForOut(OutMsgData job) {
  auto out = std::make_shared<std::optional<RelayMsgData>>();
  co_await _runInLoop([this, job, out]() -> QCoro::Task<> {
    return [](ProcBgMsg* self, OutMsgData j,
              std::shared_ptr<std::optional<RelayMsgData>> o) -> QCoro::Task<> {
      *o = co_await self->_buildRelayMsgForOutNow(std::move(j));
    }(this, job, out);
  });
  co_return *out;
}

QCoro::Task<std::optional<qint64>> ProcBgMsg::encryptAndStoreTestMessage(qint64 channelDbid,
                                                                         MsgData msg) {
  auto out = std::make_shared<std::optional<qint64>>();
  co_await _runInLoop([this, channelDbid, msg, out]() -> QCoro::Task<> {
    return [](ProcBgMsg* self, qint64 dbid, MsgData m,
              std::shared_ptr<std::optional<qint64>> o) -> QCoro::Task<> {
      *o = co_await self->_encryptAndStoreTestMessageNow(dbid, std::move(m));
    }(this, channelDbid, msg, out);
  });
  co_return *out;
}

QCoro::Task<std::optional<RelayMsgData>> ProcBgMsg::_buildRelayMsgForOutNow(OutMsgData job) {
  std::optional<CryptoContextResult> step;
  QString failure;
  try {
    // No clock: the channel is not touched.
    step =
        co_await _encryptOutStep(job, {.clock = false,
                                       .ratchetMaterial = true,
                                       .diagnosticsSource = QStringLiteral("buildRelayMsgForOut")});
    if (isStoredKind(job.msgData.type)) {
      const QByteArray bytes = co_await _bytesToStore(job.msgData, *job.encData, step->context);
      // The caller sends it whether or not the history took it.
      co_await _msgBoxManager->storeMessage({.channelDbid = job.channelDbid,
                                             .data = bytes,
                                             .senderCounter = job.senderCounter,
                                             .senderUuid = job.senderUuid});
    }
    co_return relayMsgDataFromOutMsgData(job);
  } catch (const OutMsgEncryptError& e) {
    step = e.step;
    failure = errorText(e);
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  if (step) co_await rollBack(*this, *step, QStringLiteral("[PMSG] buildRelayMsgForOut"));
  Zlog::log()->error(QStringLiteral("[PMSG] buildRelayMsgForOut() Exception: ") + failure);
  co_return std::nullopt;
}

QCoro::Task<std::optional<qint64>> ProcBgMsg::_encryptAndStoreTestMessageNow(qint64 channelDbid,
                                                                             MsgData msg) {
  std::optional<CryptoContextResult> step;
  QString failure;
  try {
    OutMsgData job(channelDbid, std::move(msg));
    // Stored only, never sent: nobody follows its ratchet material.
    step = co_await _encryptOutStep(job, {.clock = false, .ratchetMaterial = false});
    co_return co_await _msgBoxManager->storeMessage({.channelDbid = channelDbid,
                                                     .data = *job.encData,
                                                     .senderCounter = job.senderCounter,
                                                     .senderUuid = job.senderUuid});
  } catch (const OutMsgEncryptError& e) {
    step = e.step;
    failure = errorText(e);
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  if (step) co_await rollBack(*this, *step, QStringLiteral("[PMSG] encryptAndStoreTestMessage"));
  Zlog::log()->error(QStringLiteral("[PMSG] encryptAndStoreTestMessage() Exception: ") + failure);
  co_return std::nullopt;
}

}  // namespace tzm
