/*
 * Sends the two ratchet synchronisation messages, a request for keys and the own public keys,
 * encrypted under the counter-0 key. The ProcBgMsg entries forward to the service, which reaches
 * back into the same ProcBgMsg for the channel uuid, the cached configuration, the own uuid, the
 * ratchet states, the cipher and the network side. Both send methods check that the channel is
 * encrypted and the own uuid known, build a message and pass it to _send, which derives the key,
 * encrypts and hands over. An exception on the way is logged and becomes false. Nothing here steps
 * or saves a ratchet state.
 */
#include "tessamir_core/proc/pipeline/proc_bg_msg_ratchet_sync_service.h"

#include <optional>

#include "tessamir_core/ccc/ccc_channel_profile.h"
#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/ccc/ratchet_engine.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg.h"
#include "tessamir_core/utilz/json_text.h"
#include "tessamir_core/utilz/secret_wipe.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

// The cached channel's configuration; none for a channel without one.
std::optional<CCCData> cccOf(const MyStowbin& store, qint64 channelDbid) {
  // An unknown id yields a null channel and so no configuration. The result is a copy, so a caller
  // can hold it across its waits whatever happens to the cached channel.
  const auto channel = store.channels().value(channelDbid);
  if (!channel || !channel->ccc) return std::nullopt;
  return *channel->ccc;
}

}  // namespace

// The pipeline's entries, forwarded.
QCoro::Task<bool> ProcBgMsg::sendRatchetSyncRequest(qint64 channelDbid, qint64 toRelayUserId) {
  co_return co_await _ratchetSyncService->sendRatchetSyncRequest(channelDbid, toRelayUserId);
}

QCoro::Task<bool> ProcBgMsg::sendRatchetSync(qint64 channelDbid, qint64 toRelayUserId) {
  co_return co_await _ratchetSyncService->sendRatchetSync(channelDbid, toRelayUserId);
}

// Unlike sendRatchetSync, this returns false without a log line on a plaintext channel or without
// an own uuid.
QCoro::Task<bool> ProcBgMsgRatchetSyncService::sendRatchetSyncRequest(qint64 channelDbid,
                                                                      qint64 toRelayUserId) {
  QString failure;
  try {
    // Resolved before the configuration is looked up, so an unknown channel id throws and is
    // logged as an error instead of ending in the silent false below.
    const QString channelUuid = co_await _procMsg._resolveChannelUuid(channelDbid);
    const std::optional<CCCData> ccc = cccOf(*_procMsg._myStowbin, channelDbid);
    if (!ccc || ccc->combo == 0) co_return false;
    const QString me = _procMsg._myIdentifier();
    if (me.isEmpty()) co_return false;

    // The body is empty because the type says it all. The answer goes to the relay user id the
    // request arrived from.
    MsgData request(QStringLiteral(""), MsgType::ratchet_sync_request, me);
    const bool sent = co_await _send(channelDbid, *ccc, channelUuid, me, request, toRelayUserId);
    Zlog::log()->info(QStringLiteral("[PMSG] sendRatchetSyncRequest: sent=%1 channel=%2 to=%3")
                          .arg(sent ? QStringLiteral("true") : QStringLiteral("false"),
                               Zlog::fingerprint(channelUuid), QString::number(toRelayUserId)));
    co_return sent;
  } catch (const std::exception& e) {
    // The text is copied out because the exception is gone once the handler ends; the log call
    // follows below.
    failure = errorText(e);
  }
  Zlog::log()->error(QStringLiteral("[PMSG] sendRatchetSyncRequest: error: ") + failure);
  co_return false;
}

QCoro::Task<bool> ProcBgMsgRatchetSyncService::sendRatchetSync(qint64 channelDbid,
                                                               qint64 toRelayUserId) {
  QString failure;
  try {
    const QString channelUuid = co_await _procMsg._resolveChannelUuid(channelDbid);
    const QString channel = Zlog::fingerprint(channelUuid);
    const std::optional<CCCData> ccc = cccOf(*_procMsg._myStowbin, channelDbid);
    if (!ccc || ccc->combo == 0) {
      Zlog::log()->debug(QStringLiteral("[PMSG] sendRatchetSync: skipped — plaintext channel"));
      co_return false;
    }
    const QString me = _procMsg._myIdentifier();
    if (me.isEmpty()) {
      Zlog::log()->warning(QStringLiteral("[PMSG] sendRatchetSync: skipped — no user UUID"));
      co_return false;
    }
    // The sending state is the one stored under the own uuid. It is missing until something has
    // stepped it, and it is not created here.
    const auto state = co_await _procMsg._ratchetManager->load(channelUuid, me);
    if (!state) {
      Zlog::log()->warning(
          QStringLiteral("[PMSG] sendRatchetSync: skipped — no ratchet state for channel=%1 "
                         "sender=%2")
              .arg(channel, me));
      co_return false;
    }
    // Keys come into being at boundaries only: with frequency 50 and three messages sent there are
    // none yet, and the log shows lastSent=3.
    if (state->asymmetricRatchetPublicKeys.isEmpty()) {
      Zlog::log()->debug(
          QStringLiteral("[PMSG] sendRatchetSync: skipped — no asymmetric keys to share "
                         "(lastSent=%1)")
              .arg(state->lastSentCounter));
      co_return false;
    }

    // Read before the first wait: the loop may step the state meanwhile.
    OrderedVariantMap keys;
    // JSON keys are text, so each counter becomes its decimal form. The ordered map keeps the
    // numeric order 50, 100, 150, where a QVariantMap would sort by text and put "100" before
    // "50".
    for (const auto& [counter, publicKey] : state->asymmetricRatchetPublicKeys) {
      keys.insert(QString::number(counter), CccKeySchedule::_toBase64UrlNoPad(publicKey));
    }
    const qint64 lastSent = state->lastSentCounter;
    MsgData response(QString::fromUtf8(jsontext::encode(keys)), MsgType::ratchet_sync_response, me);
    // Tells the receiver how far the sender has got, for instance "152" beside the keys at 50, 100
    // and 150.
    response.content2 = QString::number(lastSent);

    const bool sent = co_await _send(channelDbid, *ccc, channelUuid, me, response, toRelayUserId);
    Zlog::log()->info(
        QStringLiteral("[PMSG] sendRatchetSync: sent=%1 channel=%2 to=%3 keys=%4 lastSent=%5")
            .arg(sent ? QStringLiteral("true") : QStringLiteral("false"), channel,
                 QString::number(toRelayUserId), QString::number(keys.size()),
                 QString::number(lastSent)));
    co_return sent;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  Zlog::log()->error(QStringLiteral("[PMSG] sendRatchetSync: error: ") + failure);
  co_return false;
}

// Reads no ratchet state: the root key comes from the configuration and channel uuid, the message
// key from that root and the own uuid. The parameters are taken by value so that they live in the
// coroutine across its waits.
QCoro::Task<CryptoContext> ProcBgMsgRatchetSyncService::_buildCounter0CryptoContext(
    CCCData ccc, QString channelUuid, QString myUuid) {
  QByteArray rootKey = co_await CccKeySchedule::deriveRootKey(ccc, channelUuid);
  QByteArray key =
      co_await RatchetEngine::deriveCounter0MessageKey(ccc, channelUuid, rootKey, myUuid);
  // The message key is derived by now, so the root key has no further use here.
  wipeIfSole(rootKey);
  const ChannelCccProfile profile = ChannelCccProfile::fromCccData(ccc);
  CryptoContext context = ratchetMessageContext(profile, ccc, channelUuid, 0, true, key);
  // Must come after the context is built from the key. QByteArray copies share one buffer, so the
  // context may still be using these bytes.
  wipeIfSole(key);
  co_return context;
}

QCoro::Task<bool> ProcBgMsgRatchetSyncService::_send(qint64 channelDbid, CCCData ccc,
                                                     QString channelUuid, QString myUuid,
                                                     MsgData msg, qint64 toRelayUserId) {
  CryptoContext context = co_await _buildCounter0CryptoContext(ccc, channelUuid, myUuid);
  // Held here: a provider change meanwhile must not free the one at work.
  const std::shared_ptr<CryptoAbstract> crypto = _procMsg._crypto;
  // The context carries the key and is not needed again, so it is moved into the cipher instead of
  // copied.
  QByteArray encData = co_await crypto->encrypt(msg.toMap(), std::move(context));
  // The 0 is the sender counter, which tells a receiver to use the counter-0 key and not to walk
  // its ratchet. A message with this counter that fails to open is also not answered with a sync
  // request, so two members cannot keep asking each other.
  co_return co_await _procMsg._networkSend->sendOut(
      RelayMsgData(channelDbid, std::move(encData), msgOptionsIndex(MsgOptions::noNotify),
                   toRelayUserId, 0, myUuid));
}

}  // namespace tzm
