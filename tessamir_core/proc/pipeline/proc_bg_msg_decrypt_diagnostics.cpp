/*
 * Turns one failed decryption into error-level log lines and a decrypt-error item pushed to the
 * chat. The exception picks the item's title and decides whether the recovery hint comes first;
 * the job and up to two ratchet states fill in the rest. A caller that has just an error text goes
 * through failureFromText, which rebuilds an exception, so both kinds of call end in the same
 * code. The two outputs are independent: neither calls the other, and the states are read without
 * being changed.
 */
#include "tessamir_core/proc/pipeline/proc_bg_msg_decrypt_diagnostics.h"

#include <QStringList>
#include <stdexcept>

#include "tessamir_core/ccc/ratchet_engine.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

QString flag(bool b) {
  return b ? QStringLiteral("true") : QStringLiteral("false");
}

// An absent value prints as "null", so it cannot be mistaken for a real 0.
QString orNull(const std::optional<qint64>& value) {
  return value ? QString::number(*value) : QStringLiteral("null");
}

// The code of a bad-ratchet-material failure; none for any other failure.
std::optional<RatchetTransitionErrorCode> transitionCodeOf(std::exception_ptr failure) {
  // std::rethrow_exception must not be given a null pointer, so a missing failure is answered
  // first.
  if (!failure) return std::nullopt;
  try {
    // An exception_ptr does not reveal its type, so it is rethrown and caught here. Catching the
    // base by reference also matches the text-only subclass below, which is how a rebuilt failure
    // still yields its code.
    std::rethrow_exception(failure);
  } catch (const RatchetTransitionException& e) {
    return e.code;
  } catch (...) {
    return std::nullopt;
  }
}

// The five counters and flags of a state, labelled for the summary.
QString stateLines(const RatchetState& state) {
  // The closing newline ends the section, so a following heading, which starts with its own
  // newline, is set off by a blank line.
  return QStringLiteral("lastSentCounter: ") + QString::number(state.lastSentCounter) +
         QStringLiteral("\nlastReceivedCounter: ") + QString::number(state.lastReceivedCounter) +
         QStringLiteral("\nlastAsymRatchetCounter: ") +
         QString::number(state.lastAsymmetricRatchetCounter) + QStringLiteral("\ncheckpoints: ") +
         ratchetCheckpointCounters(state) + QStringLiteral("\nhasRemoteDhPubKey: ") +
         flag(state.remoteDhPublicKey.has_value()) + QLatin1Char('\n');
}

// The same for a log line.
QString stateFields(const RatchetState& state) {
  // Starts with two spaces and has no newline, so it can follow the colon of a log prefix and stay
  // on that line.
  return QStringLiteral("  lastSent=") + QString::number(state.lastSentCounter) +
         QStringLiteral("  lastRecv=") + QString::number(state.lastReceivedCounter) +
         QStringLiteral("  lastAsymRatchet=") +
         QString::number(state.lastAsymmetricRatchetCounter) + QStringLiteral("  checkpoints=") +
         ratchetCheckpointCounters(state) + QStringLiteral("  hasRemoteDhPubKey=") +
         flag(state.remoteDhPublicKey.has_value());
}

}  // namespace

QString ratchetCheckpointCounters(const RatchetState& state) {
  QStringList out;
  // Just the counter goes into the list; the key bound beside it must stay out, because the result
  // reaches both the log and the person. Checkpoints at 0 and 50 give "[0, 50]", none give "[]".
  for (const auto& [counter, key] : state.checkpoints) out << QString::number(counter);
  return QLatin1Char('[') + out.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString ProcBgMsgDecryptDiagnostics::decryptErrorTitle(std::exception_ptr failure) {
  const auto code = transitionCodeOf(failure);
  // A null failure ends here too, with the plain title.
  if (!code) return QStringLiteral("Message could not be decrypted");
  return *code == RatchetTransitionErrorCode::missingRatchetState
             ? QStringLiteral("Ratchet transition failed")
             : QStringLiteral("Ratchet transition rejected");
}

// Any link from the store to the user may be missing; the result is then empty and the log line
// shows myUuid="" instead of failing.
QString ProcBgMsgDecryptDiagnostics::_myUuid() const {
  const auto& settings = _store ? _store->appSettings : nullptr;
  if (!settings || !settings->myself || !settings->myself->user) return QString();
  return settings->myself->user->uuid;
}

// Labels are written even when their value is missing, so the part above the states has the same
// layout for every failure.
QString ProcBgMsgDecryptDiagnostics::buildDecryptDiagnosticSummary(
    std::exception_ptr failure, const InMsgData& job,
    const std::shared_ptr<RatchetState>& stateAfterStep, bool rolledBack,
    const std::shared_ptr<RatchetState>& snapshot) const {
  const auto channel = job.channelState ? job.channelState->channelData : nullptr;
  QString text =
      QStringLiteral("Decryption failed: ") + errorText(failure) + QStringLiteral("\n\n");
  text += QStringLiteral("Channel: ") + (channel ? channel->name : QString()) + QLatin1Char('\n');
  text += QStringLiteral("Channel UUID: ") +
          (channel ? Zlog::fingerprint(channel->uuid) : QString()) + QLatin1Char('\n');
  // The sender comes from the message, so it goes through peerTextForLog: a value such as
  // "x\nRolled back: true" must not add a line of its own.
  text += QStringLiteral("Sender: ") + peerTextForLog(job.senderUuid) + QLatin1Char('\n');
  text += QStringLiteral("Relay sender id: ") + QString::number(job.fromRelayUserId) +
          QLatin1Char('\n');
  text +=
      QStringLiteral("Sender counter: ") + QString::number(job.senderCounter) + QLatin1Char('\n');
  text += QStringLiteral("Relay: ") + job.relayName + QLatin1Char('\n');
  text += QStringLiteral("Relay seq: ") + orNull(job.relaySequence) + QLatin1Char('\n');
  // A 0 also stands for a job without a channel or ccc.
  text += QStringLiteral("CCC combo: ") +
          (channel && channel->ccc ? QString::number(channel->ccc->combo) : QStringLiteral("0")) +
          QLatin1Char('\n');
  text += QStringLiteral("Rolled back: ") + flag(rolledBack) + QLatin1Char('\n');
  // Each state is optional by itself, and a null one drops its heading as well. Both sections use
  // the same labels, so a step reads as a difference, for example lastReceivedCounter 49 and then
  // 50.
  if (snapshot) {
    text += QStringLiteral("\n--- Pre-advance ratchet state ---\n") + stateLines(*snapshot);
  }
  if (stateAfterStep) {
    text += QStringLiteral("\n--- Post-advance ratchet state ---\n") + stateLines(*stateAfterStep);
  }
  return text;
}

void ProcBgMsgDecryptDiagnostics::logDecryptFailureDiagnostics(
    std::exception_ptr failure, const InMsgData& job,
    const std::shared_ptr<RatchetState>& stateAfterStep, bool rolledBack,
    const std::shared_ptr<RatchetState>& snapshot) const {
  const auto channel = job.channelState ? job.channelState->channelData : nullptr;
  const auto ccc = channel ? channel->ccc : nullptr;
  // Without a ccc the combo reads 0 but iterations and KDF read "null", which tells a missing ccc
  // from a real setting. Of the encrypted data, just the size is written.
  _log->error(QStringLiteral("[PMSG][DIAG] _procMsgIn DECRYPT FAILED  channel=\"") +
              (channel ? peerTextForLog(channel->name) : QString()) + QStringLiteral("\"  uuid=") +
              (channel ? Zlog::fingerprint(channel->uuid) : QStringLiteral("unknown")) +
              QStringLiteral("  channelDbid=") + QString::number(job.channelDbid()) +
              QStringLiteral("  cccCombo=") +
              (ccc ? QString::number(ccc->combo) : QStringLiteral("0")) +
              QStringLiteral("  cccIterations=") +
              (ccc ? QString::number(ccc->iterrations) : QStringLiteral("null")) +
              QStringLiteral("  cccKdfFunction=") +
              (ccc ? QString::number(ccc->kdfFunction) : QStringLiteral("null")) +
              QStringLiteral("  senderUuid=\"") + peerTextForLog(job.senderUuid) +
              QStringLiteral("\"  senderCounter=") + QString::number(job.senderCounter) +
              QStringLiteral("  encLen=") + QString::number(job.encData.size()) +
              QStringLiteral("  relay=") + peerTextForLog(job.relayName) +
              QStringLiteral("  relaySeq=") + orNull(job.relaySequence) +
              QStringLiteral("  myUuid=\"") + _myUuid() + QStringLiteral("\"  rolledBack=") +
              flag(rolledBack) + QStringLiteral("  exception=") + errorText(failure));
  if (snapshot) {
    _log->error(QStringLiteral("[PMSG][DIAG] _procMsgIn SNAPSHOT (pre-advance):") +
                stateFields(*snapshot));
  }
  if (stateAfterStep) {
    _log->error(QStringLiteral("[PMSG][DIAG] _procMsgIn POST-ADVANCE (before rollback):") +
                stateFields(*stateAfterStep));
  }
}

namespace {

// A bad-ratchet-material failure known by its text only: what() stays that text.
class TextRatchetTransitionException : public RatchetTransitionException {
 public:
  // Only the code and the text are known, so the base gets empty values for the rest; do not read
  // those fields from a rebuilt failure.
  TextRatchetTransitionException(RatchetTransitionErrorCode code, const QString& text)
      : RatchetTransitionException(code, std::nullopt, 0, std::nullopt, QString()),
        _text(text.toStdString()) {}
  // The pointer leads into _text and is valid only while this exception object lives.
  const char* what() const noexcept override { return _text.c_str(); }

 private:
  std::string _text;
};

}  // namespace

std::exception_ptr ProcBgMsgDecryptDiagnostics::failureFromText(const QString& error) {
  // The loop needs codes numbered from 0 without gaps and missingRatchetState as the last one. A
  // code added after it would not be recognised and would become a plain failure.
  for (int i = 0; i <= static_cast<int>(RatchetTransitionErrorCode::missingRatchetState); ++i) {
    const auto code = static_cast<RatchetTransitionErrorCode>(i);
    // The closing bracket and space are part of the match, so a code whose name is the start of
    // another's cannot match by mistake.
    if (error.startsWith(QLatin1Char('[') + ratchetTransitionErrorCodeName(code) +
                         QStringLiteral("] "))) {
      // make_exception_ptr copies the static type, so the subclass must be passed as itself; as
      // its base it would be sliced and lose the text.
      return std::make_exception_ptr(TextRatchetTransitionException(code, error));
    }
  }
  return std::make_exception_ptr(std::runtime_error(error.toStdString()));
}

void ProcBgMsgDecryptDiagnostics::logDecryptFailureDiagnostics(const QString& error,
                                                               const InMsgData& job,
                                                               bool rolledBack) const {
  logDecryptFailureDiagnostics(failureFromText(error), job, nullptr, rolledBack, nullptr);
}

QCoro::Task<> ProcBgMsgDecryptDiagnostics::sendDecryptErrorToUi(QString error, InMsgData job,
                                                                bool rolledBack) {
  co_await sendDecryptErrorToUi(failureFromText(error), std::move(job), nullptr, rolledBack,
                                nullptr);
}

// The arguments are taken by value because a coroutine keeps them in its frame across suspension,
// where a reference could dangle.
QCoro::Task<> ProcBgMsgDecryptDiagnostics::sendDecryptErrorToUi(
    std::exception_ptr failure, InMsgData job, std::shared_ptr<RatchetState> stateAfterStep,
    bool rolledBack, std::shared_ptr<RatchetState> snapshot) {
  if (job.senderUuid.isEmpty()) {
    _log->warning(
        QStringLiteral("[PMSG] _procMsgIn: decrypt error of a message without a sender not shown"));
    co_return;
  }
  // The success path returns inside the try, so the last log line is reached only after an
  // exception.
  QString error;
  try {
    QString details =
        buildDecryptDiagnosticSummary(failure, job, stateAfterStep, rolledBack, snapshot);
    // The hint goes with bad ratchet material alone; a tag mismatch starts directly with
    // "Decryption failed: ".
    if (transitionCodeOf(failure)) {
      details = QString::fromLatin1(kRecoveryHint) + QStringLiteral("\n\n") + details;
    }
    MsgData item(decryptErrorTitle(failure), MsgType::decrypt_error, job.senderUuid);
    item.content2 = details;
    // Awaiting inside the try lets an exception from the push reach the handler below.
    co_await _uiSend.sendUI(job.channelDbid(), MsgDataUI(std::move(item)));
    co_return;
  } catch (const std::exception& e) {
    error = errorText(e);
  }
  _log->error(QStringLiteral("[PMSG] _procMsgIn: failed to send decrypt error to UI: ") + error);
}

}  // namespace tzm
