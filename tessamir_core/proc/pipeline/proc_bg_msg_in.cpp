// Incoming messages: the sender's crypto context, decryption, the ratchet material, the Lamport
// clock, the stored record, the special-kind handler and the push to the UI. A failure rolls
// the ratchet step back, tries one automatic resync, and else is reported in the log and the
// chat and answered with a ratchet sync request to the sender.
//
// Members share the channel's root key, so the sender a payload names is checked against the
// sender whose ratchet decrypted it: that stops casual spoofing, not a member who forges the
// envelope's sender as well.
#include <QStringBuilder>
#include <algorithm>
#include <limits>

#include "tessamir_core/ccc/ratchet_engine.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/pipeline/channel_fingerprint.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_decrypt_diagnostics.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_ratchet_sync_service.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_resync_service.h"
#include "tessamir_core/utilz/log_digits.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

// A payload that names another member than the sender whose ratchet decrypted it.
class PayloadSenderMismatch : public std::runtime_error {
 public:
  PayloadSenderMismatch()
      : std::runtime_error("the payload names another sender than its ratchet's") {}
};

QString flag(bool b) {
  return b ? QStringLiteral("true") : QStringLiteral("false");
}

// The sender a payload names, as the message reader takes it; none when it names none.
std::optional<QString> namedSender(const QVariantMap& payload) {
  QVariant user = payload.value(QStringLiteral("userUuid"));
  if (!user.isValid() || user.isNull()) user = payload.value(QStringLiteral("userId"));
  if (user.metaType().id() != QMetaType::QString) return std::nullopt;
  return user.toString();
}

// Failures after which rebuilding the sender's state from the root would not help: bad ratchet
// material, and a counter gap the ratchet or the channel's walk budget refused (a resync would
// only walk further).
enum class FailureKind { other, ratchetTransition, walkRefused };

FailureKind kindOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const RatchetTransitionException&) {
    return FailureKind::ratchetTransition;
  } catch (const RatchetWalkLimitError&) {
    return FailureKind::walkRefused;
  } catch (const RatchetWalkBudgetError&) {
    return FailureKind::walkRefused;
  } catch (...) {
    return FailureKind::other;
  }
}

}  // namespace

QCoro::Task<bool> ProcBgMsg::_procMsgIn(InMsgData job) {
  const auto channel = job.channelState ? job.channelState->channelData : nullptr;
  if (!channel) {
    Zlog::log()->error(QStringLiteral("[PMSG] _procMsgIn: message without a channel dropped"));
    co_return true;
  }
  const std::optional<CCCData> ccc =
      channel->ccc ? std::optional<CCCData>(*channel->ccc) : std::nullopt;
  const QString channelFp = channelFingerprint(channel->uuid);
  const QString senderText = peerTextForLog(job.senderUuid);
  // Joined in one allocation (%): this line comes with every message.
  Zlog::log()->debug(
      QStringLiteral("[PMSG][DIAG] _procMsgIn START  channel=") % peerTextForLog(channel->name) %
      QLatin1StringView("  uuid=") % channelFp % QLatin1StringView("  channelDbid=") %
      Digits(channel->dbid).view() % QLatin1StringView("  cccCombo=") %
      Digits(ccc ? ccc->combo : 0).view() % QLatin1StringView("  senderUuid=\"") % senderText %
      QLatin1StringView("\"  fromRelayUserId=") % Digits(job.fromRelayUserId).view() %
      QLatin1StringView("  senderCounter=") % Digits(job.senderCounter).view() %
      QLatin1StringView("  encLen=") % Digits(job.encData.size()).view() %
      QLatin1StringView("  relay=") % peerTextForLog(job.relayName) %
      QLatin1StringView("  relaySeq=") %
      (job.relaySequence ? Digits(*job.relaySequence).view() : QLatin1StringView("null")));

  // A relay registered twice, or a hostile one, can hand an own message back: stepping a
  // receiving ratchet under the own uuid would corrupt the own sending state.
  const auto& settings = _myStowbin->appSettings;
  const bool settingsLoaded = settings && settings->myself && settings->myself->user;
  if (settingsLoaded && !job.senderUuid.isEmpty() && job.senderUuid == _myIdentifier()) {
    Zlog::log()->warning(
        QStringLiteral("[PMSG] _procMsgIn: own message handed back dropped  "
                       "channel=%1  senderCounter=%2  relay=%3")
            .arg(channelFp, QString::number(job.senderCounter), peerTextForLog(job.relayName)));
    co_return true;
  }

  // A relay that missed an acknowledgement hands a stored message on again: it is not stored,
  // shown or counted twice.
  if (ccc && ccc->combo > 0 && job.senderCounter > 0 && !job.senderUuid.isEmpty() &&
      co_await _wasStoredBefore(channel->uuid, channel->dbid, job.senderUuid, job.senderCounter)) {
    Zlog::log()->info(QStringLiteral("[PMSG] _procMsgIn: message handed on again dropped  "
                                     "channel=%1  sender=\"%2\"  senderCounter=%3  relay=%4")
                          .arg(channelFp, senderText, QString::number(job.senderCounter),
                               peerTextForLog(job.relayName)));
    co_return true;
  }

  std::optional<CryptoContextResult> step;
  std::exception_ptr failure;
  bool spoofed = false;
  try {
    step = co_await _buildCryptoContext(
        channel->dbid, false,
        {.cccData = ccc, .senderCounter = job.senderCounter, .senderIdentifier = job.senderUuid});
    QVariantMap payload = co_await _crypto->decrypt(job.encData, step->context);
    // A store failure was logged there; the ratchet step stays saved.
    co_return co_await _processDecryptedInMessage(job, std::move(payload), *step, job.senderUuid);
  } catch (const PayloadSenderMismatch&) {
    spoofed = true;
  } catch (...) {
    failure = std::current_exception();
  }

  // What the batch holds is written before the roll-back and the reports.
  co_await _commitInBatch();
  // The roll-back restores the live state in place: the diagnostics need the stepped one.
  const std::shared_ptr<RatchetState> stateAfterStep =
      step && step->ratchetState ? step->ratchetState->snapshot() : nullptr;
  const bool rolledBack = step ? co_await _rollbackRatchetState(*step) : false;
  if (spoofed) {
    Zlog::log()->error(
        QStringLiteral("[PMSG] _procMsgIn: payload names another sender than the "
                       "envelope — message rejected  channel=%1  sender=\"%2\"  "
                       "senderCounter=%3  rolledBack=%4")
            .arg(channelFp, senderText, QString::number(job.senderCounter), flag(rolledBack)));
    co_return true;
  }

  const QString failureText = errorText(failure);
  if (rolledBack && settings && settings->isDeveloperMode) {
    Zlog::log()->debug(QStringLiteral("[PMSG][DIAG] Legacy compatibility fallbacks disabled  "
                                      "channel=%1  sender=\"%2\"  senderCounter=%3")
                           .arg(channelFp, senderText, QString::number(job.senderCounter)));
  }
  const FailureKind kind = kindOf(failure);
  if (kind == FailureKind::ratchetTransition) {
    Zlog::log()->warning(QStringLiteral("[PMSG][RATCHET] ") + failureText +
                         QStringLiteral(" autoResync=false"));
  } else if (kind == FailureKind::walkRefused) {
    Zlog::log()->warning(QStringLiteral("[PMSG] _procMsgIn: counter walk refused, no automatic "
                                        "resync  channel=%1  sender=\"%2\"  senderCounter=%3")
                             .arg(channelFp, senderText, QString::number(job.senderCounter)));
  }

  if (rolledBack && step->preStepSnapshot && kind == FailureKind::other) {
    bool resynced = false;
    try {
      resynced = co_await _resyncService->tryResyncAfterDecryptFailure(job, step->preStepSnapshot);
    } catch (const std::exception& e) {
      Zlog::log()->warning(QStringLiteral("[PMSG] _procMsgIn: automatic resync error: ") +
                           errorText(e));
    }
    if (resynced) co_return true;
  }

  const std::shared_ptr<RatchetState> snapshot = step ? step->preStepSnapshot : nullptr;
  _decryptDiagnostics->logDecryptFailureDiagnostics(failure, job, stateAfterStep, rolledBack,
                                                    snapshot);
  if (!_takeDecryptReport(channel->dbid, channelFp)) co_return true;
  try {
    co_await _decryptDiagnostics->sendDecryptErrorToUi(failure, job, stateAfterStep, rolledBack,
                                                       snapshot);
  } catch (const std::exception& e) {
    Zlog::log()->error(QStringLiteral("[PMSG] _procMsgIn: failed to send decrypt error to UI: ") +
                       errorText(e));
  }
  // A sync message itself (counter 0) that fails is not answered with a request: two members
  // whose counter-0 keys disagree would otherwise ask each other for ever.
  if (job.senderCounter == 0) co_return true;
  try {
    co_await _ratchetSyncService->sendRatchetSyncRequest(channel->dbid, job.fromRelayUserId);
  } catch (const std::exception&) {
    // Asking again comes with the sender's next failed message.
  }
  co_return true;
}

bool ProcBgMsg::_takeDecryptReport(qint64 channelDbid, const QString& channelFp) {
  const auto now = std::chrono::steady_clock::now();
  DecryptReports& reports = _decryptReports[channelDbid];
  if (reports.count == 0 || now - reports.windowStart >= kDecryptReportWindow) {
    reports = {now, 0};
  }
  if (++reports.count <= kDecryptReportsPerWindow) return true;
  if (reports.count == kDecryptReportsPerWindow + 1) {
    Zlog::log()->warning(
        QStringLiteral("[PMSG] _procMsgIn: more than %1 decrypt failures within %2 s  "
                       "channel=%3: further ones are logged only, neither shown nor answered "
                       "with a sync request")
            .arg(kDecryptReportsPerWindow)
            .arg(kDecryptReportWindow.count())
            .arg(channelFp));
  }
  return false;
}

QCoro::Task<bool> ProcBgMsg::_processDecryptedInMessage(InMsgData job, QVariantMap payload,
                                                        CryptoContextResult step,
                                                        QString senderUuid) {
  const auto channel = job.channelState ? job.channelState->channelData : nullptr;
  if (!channel) throw std::invalid_argument("an incoming message without a channel");
  const std::optional<CCCData> ccc =
      channel->ccc ? std::optional<CCCData>(*channel->ccc) : std::nullopt;
  // Checked before the payload's ratchet material can touch the sender's state. Under the
  // static schedule no sender's key is involved, so there is nothing to hold it against.
  if (ccc && ccc->combo > 0) {
    const std::optional<QString> named = namedSender(payload);
    if (named && *named != senderUuid) throw PayloadSenderMismatch();
  }

  co_await _ratchetLogic.applyRemoteRatchetKeyIfPresent(ccc.value_or(CCCData()), payload,
                                                        job.senderCounter, step.ratchetState);
  if (step.ratchetState) co_await _saveRatchetState(step.ratchetState);

  MsgData msg = MsgData::fromMap(payload);
  // Ordering fields are the receiver's own: whatever the payload said is dropped, and the
  // counter is the one whose key opened the message.
  msg.ingestOrderLocal.reset();
  msg.relaySequence.reset();
  msg.relayDbid.reset();
  msg.senderCounter = job.senderCounter;

  if (msg.logicalClock && *msg.logicalClock > channel->maxSeenClock &&
      channel->maxSeenClock < kMaxLogicalClock) {
    channel->maxSeenClock = std::min(*msg.logicalClock, kMaxLogicalClock);
    co_await _saveChannelClock(channel);
  }

  // A content message waits for the batch's write; any other kind acts on the store or the
  // screen, so what came before it is written first.
  const bool content =
      msg.type != MsgType::attachment && msgTypeIndex(msg.type) >= msgTypeIndex(MsgType::text);
  const auto storeFields = [&] {
    return MsgBoxStoreFields{.channelDbid = channel->dbid,
                             .data = job.encData,
                             .senderCounter = job.senderCounter,
                             .senderUuid = senderUuid,
                             .relayDbid = job.relayDbid,
                             .relaySequence = job.relaySequence};
  };
  if (_inBatchOpen && content) {
    const bool counted = ccc && ccc->combo > 0 && job.senderCounter > 0;
    if (counted) _noteStoredIn(channel->uuid, senderUuid, job.senderCounter);
    _stageInMsg(job, *channel, storeFields(), std::move(msg), counted,
                MsgXtraProcessResult::send_ui);
    co_return true;
  }
  // A sync response only adds its sender's public keys to the sender's ratchet state, which may
  // be written ahead of the messages it opens: it is handled now and its copy goes with the
  // batch, stored and deleted again there, so a key rotation does not end the batch.
  if (_inBatchOpen && msg.type == MsgType::ratchet_sync_response) {
    const MsgXtraProcessResult handled =
        co_await _procBgMsgXtra->processExtraMessageTypes(job, msg);
    _stageInMsg(job, *channel, storeFields(), std::move(msg), false, handled);
    co_return true;
  }
  co_await _commitInBatch();

  // Shown as it stands when called; a received message is never the person's own.
  const auto show = [&] {
    MsgDataUI shown(msg);
    shown.me = false;
    return _uiSend->sendUI(channel->dbid, std::move(shown));
  };
  std::optional<MsgXtraProcessResult> handled;
  QByteArray bytes = job.encData;
  if (msg.type == MsgType::attachment) {
    // The handler takes the notification bytes; the history keeps the message without them.
    handled = co_await _procBgMsgXtra->processExtraMessageTypes(job, msg);
    bytes = co_await _bytesToStore(msg, job.encData, step.context);
  } else if (msg.type == MsgType::clear_messages) {
    // Applying it empties the history the copy would go into, so it is handled first and its
    // copy stored only when the handler keeps it.
    handled = co_await _procBgMsgXtra->processExtraMessageTypes(job, msg);
    if (*handled == MsgXtraProcessResult::remove_message) co_return true;
    if (*handled == MsgXtraProcessResult::remove_message_send_ui) {
      co_await show();
      co_return true;
    }
  }
  const std::optional<qint64> serial =
      co_await _msgBoxManager->storeMessage({.channelDbid = channel->dbid,
                                             .data = bytes,
                                             .senderCounter = job.senderCounter,
                                             .senderUuid = senderUuid,
                                             .relayDbid = job.relayDbid,
                                             .relaySequence = job.relaySequence});
  if (!serial) {
    Zlog::log()->error(
        QStringLiteral("[PMSG] _processDecryptedInMessage: store failed channelDbid=") +
        QString::number(channel->dbid));
    co_return false;
  }
  if (ccc && ccc->combo > 0 && job.senderCounter > 0) {
    _noteStoredIn(channel->uuid, senderUuid, job.senderCounter);
  }
  msg.ingestOrderLocal = *serial;
  msg.relaySequence = job.relaySequence;
  msg.relayDbid = job.relayDbid;

  if (!handled && msgTypeIndex(msg.type) < msgTypeIndex(MsgType::text)) {
    handled = co_await _procBgMsgXtra->processExtraMessageTypes(job, msg);
  }
  const bool remove = handled && (*handled == MsgXtraProcessResult::remove_message ||
                                  *handled == MsgXtraProcessResult::remove_message_send_ui);
  if (remove) {
    if (co_await _msgBoxManager->deleteMessage(channel->dbid, *serial)) {
      Zlog::log()->info(
          QStringLiteral("[PMSG] _processDecryptedInMessage: message deleted from DB"));
    } else {
      Zlog::log()->error(
          QStringLiteral("[PMSG] _processDecryptedInMessage: failed to delete from DB"));
    }
  }
  if (!handled || *handled != MsgXtraProcessResult::remove_message) co_await show();
  co_return true;
}

QCoro::Task<bool> ProcBgMsg::_wasStoredBefore(QString channelUuid, qint64 channelDbid,
                                              QString sender, qint64 senderCounter) {
  // A counter the sender's ratchet has not passed cannot have been stored.
  const auto state = _ratchetManager->loadNow(channelUuid, sender);
  if (!state) co_return false;
  // The first look in this run sees the state as stored before it (looks come before steps).
  // States are written before the messages they opened, so a copy from an earlier run has a
  // counter at or below that one; above it, what this run stored tells alone.
  QHash<QString, qint64>& firstLooks = _storedInBefore[channelUuid];
  auto first = firstLooks.find(sender);
  if (first == firstLooks.end()) first = firstLooks.insert(sender, state->lastReceivedCounter);
  const qint64 storedBefore = *first;
  if (senderCounter > state->lastReceivedCounter) co_return false;
  if (senderCounter <= storedBefore && !_storedInLoaded.contains(channelUuid)) {
    const auto history =
        co_await _msgBoxManager->getMsgsRangeEnc(channelDbid, std::numeric_limits<qint64>::max());
    auto& senders = _storedInCounters[channelUuid];
    for (const auto& record : history) {
      if (record && record->senderUuid && record->senderCounter && *record->senderCounter > 0) {
        senders[*record->senderUuid].insert(*record->senderCounter);
      }
    }
    _storedInLoaded.insert(channelUuid);
  }
  co_return _storedInCounters.value(channelUuid).value(sender).contains(senderCounter);
}

void ProcBgMsg::_noteStoredIn(const QString& channelUuid, const QString& sender,
                              qint64 senderCounter) {
  _storedInCounters[channelUuid][sender].insert(senderCounter);
}

void ProcBgMsg::_forgetStoredIn(const QString& channelUuid) {
  _storedInCounters.remove(channelUuid);
  _storedInLoaded.remove(channelUuid);
  _storedInBefore.remove(channelUuid);
}

}  // namespace tzm
