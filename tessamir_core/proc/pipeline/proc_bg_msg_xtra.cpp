/*
 * Sends a decrypted message of a special kind to the member function for that kind and passes back
 * that function's verdict on the stored copy and on showing it. The ratchet sync pair is
 * implemented here: a request triggers a send of the own keys, and a response is parsed, filtered
 * and merged into the sender's ratchet state. Both reach the ratchet code through the owning
 * ProcBgMsg, and both end in remove_message whatever happens. In the merge, new keys are gathered
 * in a separate list first, then inserted into the state, then saved.
 */
#include "tessamir_core/proc/pipeline/proc_bg_msg_xtra.h"

#include <QList>
#include <charconv>
#include <string_view>
#include <utility>

#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg.h"
#include "tessamir_core/utilz/json_text.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

// A public key as a sync response carries it: base64url, "=" padding optional, the standard
// alphabet accepted too. Throws std::invalid_argument when it does not decode.
QByteArray decodePublicKey(QString text) {
  // Both alphabets are folded into the URL one, because the strict decode below rejects "+" and
  // "/". Padding then fills the last group of four: a 32-byte key written as 43 characters gets
  // one "=" to make 44.
  text.replace(QLatin1Char('+'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('_'));
  while (text.size() % 4 != 0) text.append(QLatin1Char('='));
  // Without the abort flag Qt skips invalid characters and would return different bytes instead of
  // an error.
  auto decoded = QByteArray::fromBase64Encoding(
      text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw std::invalid_argument("public key is not valid base64url");
  return std::move(*decoded);
}

}  // namespace

QString msgXtraProcessResultText(MsgXtraProcessResult result) {
  switch (result) {
    case MsgXtraProcessResult::send_ui:
      return QStringLiteral("MsgXtraProcessResult.send_ui");
    case MsgXtraProcessResult::remove_message:
      return QStringLiteral("MsgXtraProcessResult.remove_message");
    case MsgXtraProcessResult::remove_message_send_ui:
      return QStringLiteral("MsgXtraProcessResult.remove_message_send_ui");
  }
  // Reached only by a value outside the cases above; it reads as send_ui, the same result an
  // unhandled kind gets.
  return QStringLiteral("MsgXtraProcessResult.send_ui");
}

ProcBgMsgXtra::Handler ProcBgMsgXtra::_handlerOf(MsgType type) {
  switch (type) {
    case MsgType::alias_response:
      return &ProcBgMsgXtra::_processAliasMessageResponse;
    case MsgType::testBurstMsg:
      return &ProcBgMsgXtra::_processTestBurstMessage;
    case MsgType::alias:
      return &ProcBgMsgXtra::_processAliasMessage;
    case MsgType::reaction:
      return &ProcBgMsgXtra::_processReactionMessage;
    case MsgType::ratchet_sync_request:
      return &ProcBgMsgXtra::_processRatchetSyncRequestMessage;
    case MsgType::ratchet_sync_response:
      return &ProcBgMsgXtra::_processRatchetSyncMessage;
    case MsgType::attachment:
      return &ProcBgMsgXtra::_processAttachmentMessage;
    case MsgType::deleted:
      return &ProcBgMsgXtra::_processDeletedMessage;
    case MsgType::clear_messages:
      return &ProcBgMsgXtra::_processClearMessagesMessage;
    default:
      return nullptr;
  }
}

QCoro::Task<MsgXtraProcessResult> ProcBgMsgXtra::processExtraMessageTypes(InMsgData job,
                                                                          MsgData msg) {
  const Handler handler = _handlerOf(msg.type);
  if (!handler) co_return MsgXtraProcessResult::send_ui;
  // Handlers take both arguments by value, so their coroutine frames own the data across every
  // suspension.
  co_return co_await (this->*handler)(std::move(job), std::move(msg));
}

QCoro::Task<MsgXtraProcessResult> ProcBgMsgXtra::_processRatchetSyncRequestMessage(InMsgData job,
                                                                                   MsgData msg) {
  QString failure;
  try {
    const auto channel = job.channelState ? job.channelState->channelData : nullptr;
    if (!channel) throw std::invalid_argument("message without a channel");
    Zlog::log()->info(
        QStringLiteral("[PMSGXTRA] _processRatchetSyncRequestMessage: from=%1 channel=%2")
            .arg(peerTextForLog(msg.userUuid), Zlog::fingerprint(channel->uuid)));
    // Awaited inside the try, so an exception from the send is logged below and does not reach the
    // caller.
    co_await _procMsg.sendRatchetSync(channel->dbid, job.fromRelayUserId);
    co_return MsgXtraProcessResult::remove_message;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  Zlog::log()->error(QStringLiteral("[PMSGXTRA] _processRatchetSyncRequestMessage error: ") +
                     failure);
  co_return MsgXtraProcessResult::remove_message;
}

QCoro::Task<MsgXtraProcessResult> ProcBgMsgXtra::_processRatchetSyncMessage(InMsgData job,
                                                                            MsgData msg) {
  constexpr auto done = MsgXtraProcessResult::remove_message;
  const QString sender = peerTextForLog(msg.userUuid);
  QString failure;
  try {
    // A missing channel is not an error yet: the state stays null, and the content is still parsed
    // so that malformed or empty content gets its own log line first.
    const auto channel = job.channelState ? job.channelState->channelData : nullptr;
    // A response carries every key its sender has made, nearly all of them known here: those
    // are checked as JSON but not kept.
    const std::shared_ptr<RatchetState> state =
        channel ? co_await _procMsg._ratchetManager->load(channel->uuid, msg.userUuid) : nullptr;
    // Matches only when the whole name is a counter: "12" can match, while "12a" and an empty name
    // cannot. With no state nothing counts as known, so every entry is kept.
    const auto known = [&state](std::string_view name) {
      qint64 counter = 0;
      const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), counter);
      return state && error == std::errc() && end == name.data() + name.size() && counter >= 1 &&
             state->asymmetricRatchetPublicKeys.contains(counter);
    };
    QVariantMap keys;
    qsizetype members = 0;  // distinct names, known ones included
    bool parsed = true;
    try {
      keys = jsontext::decodeObject(msg.content.toUtf8(), known, members);
    } catch (const std::exception& e) {
      parsed = false;
      failure = errorText(e);
    }
    if (!parsed) {
      Zlog::log()->error(
          QStringLiteral("[PMSGXTRA] _processRatchetSyncMessage: invalid JSON in content: ") +
          failure);
      co_return done;
    }
    // Tests the count of names, not the kept map. If 40 names arrive and all are known, keys is
    // empty but members is 40, and the run ends at the "no new keys" message instead.
    if (members == 0) {
      Zlog::log()->debug(
          QStringLiteral("[PMSGXTRA] _processRatchetSyncMessage: empty keys map from ") + sender);
      co_return done;
    }

    if (!channel) throw std::invalid_argument("message without a channel");
    // The own sending state shares its keys; nobody else's keys belong in it.
    if (const auto& settings = _procMsg._myStowbin->appSettings;
        settings && settings->myself && settings->myself->user &&
        settings->myself->user->uuid == msg.userUuid) {
      Zlog::log()->warning(
          QStringLiteral("[PMSGXTRA] _processRatchetSyncMessage: own uuid as sender, ignored"));
      co_return done;
    }
    // A response only extends an existing state and never creates one, so its keys are dropped
    // here.
    if (!state) {
      Zlog::log()->debug(
          QStringLiteral("[PMSGXTRA] _processRatchetSyncMessage: no ratchet state for sender=") +
          sender + QStringLiteral(", skipping (will be initialized on first real message)"));
      co_return done;
    }

    // Checked in full before the live state changes, so a failure leaves it as it was.
    QList<std::pair<qint64, QByteArray>> added;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
      bool isInteger = false;
      const qint64 counter = it.key().toLongLong(&isInteger);
      // isInteger is also false when the number overflows 64 bits. Names such as "0", "-3" or
      // "abc" cost only their own entry.
      if (!isInteger || counter < 1) {
        Zlog::log()->warning(
            QStringLiteral("[PMSGXTRA] _processRatchetSyncMessage: invalid counter key: ") +
            peerTextForLog(it.key()));
        continue;
      }
      // A known key is never replaced.
      if (state->asymmetricRatchetPublicKeys.contains(counter)) continue;
      // Undecodable text throws and ends the whole merge, dropping even the good keys already
      // gathered, whereas a wrong length below skips just one entry.
      const QByteArray publicKey = decodePublicKey(it.value().toString());
      if (publicKey.size() != 32) {
        Zlog::log()->warning(
            QStringLiteral("[PMSGXTRA] _processRatchetSyncMessage: invalid key length %1 at "
                           "counter=%2")
                .arg(publicKey.size())
                .arg(counter));
        continue;
      }
      added.append({counter, publicKey});
    }
    if (added.isEmpty()) {
      Zlog::log()->debug(
          QStringLiteral("[PMSGXTRA] _processRatchetSyncMessage: no new keys to merge from ") +
          sender + QStringLiteral(" (already had all ") + QString::number(members) +
          QStringLiteral(" keys)"));
      co_return done;
    }
    // Nothing is awaited between loading the state and the end of this loop, so no other coroutine
    // on this thread can run between the checks above and these inserts.
    for (const auto& [counter, publicKey] : added) {
      state->asymmetricRatchetPublicKeys.insert(counter, ByteValues(publicKey));
    }
    // Saving comes after the inserts; if it throws, the keys stay in the state object in memory
    // and the error is logged below.
    co_await _procMsg._ratchetManager->save(state);
    // The sender's content2 value is only logged, with "null" when absent; it plays no part in
    // choosing keys.
    Zlog::log()->info(
        QStringLiteral("[PMSGXTRA] _processRatchetSyncMessage: merged ") +
        QString::number(added.size()) + QStringLiteral(" asymmetric keys from ") + sender +
        QStringLiteral(" for channel=") + Zlog::fingerprint(channel->uuid) +
        QStringLiteral(" (total=") + QString::number(state->asymmetricRatchetPublicKeys.size()) +
        QStringLiteral(", senderLastSent=") +
        peerTextForLog(msg.content2.value_or(QStringLiteral("null"))) + QLatin1Char(')'));
    co_return done;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  Zlog::log()->error(QStringLiteral("[PMSGXTRA] _processRatchetSyncMessage error: ") + failure);
  // A failed merge gives the same result as a successful one, so the response is not kept for
  // another try.
  co_return done;
}

}  // namespace tzm
