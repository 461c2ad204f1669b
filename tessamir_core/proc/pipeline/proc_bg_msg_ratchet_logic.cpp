/*
 * Takes the ratchet fields `rkc` and `rk` out of an incoming message's payload, checks them
 * against the message's counter and the channel's ratchet state, and passes an accepted key to
 * `RatchetEngine`. Every check comes before that call, so a refused or repeated key leaves the
 * state as it was. A refusal is thrown as a `RatchetTransitionException` with a code for its
 * cause; a message with nothing to apply simply returns.
 */
#include "tessamir_core/proc/pipeline/proc_bg_msg_ratchet_logic.h"

#include <optional>

#include "tessamir_core/ccc/ratchet_engine.h"
#include "tessamir_core/utilz/map_reader.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

using Code = RatchetTransitionErrorCode;

QString typeNameOf(const QVariant& v) {
  return v.isValid() ? QString::fromLatin1(v.typeName()) : QStringLiteral("null");
}

// Absent and null read alike.
std::optional<QVariant> take(QVariantMap& payload, const QString& key) {
  // The key is removed even when its value is null, so the caller's map loses it either way.
  const QVariant v = payload.take(key);
  if (!v.isValid() || v.isNull()) return std::nullopt;
  return v;
}

}  // namespace

QCoro::Task<> ProcBgMsgRatchetLogic::applyRemoteRatchetKeyIfPresent(
    CCCData ccc, QVariantMap& payload, qint64 incomingCounter,
    std::shared_ptr<RatchetState> state) const {
  std::optional<qint64> rkc;
  // Captures `rkc` by reference: a refusal raised after parsing carries the number, an earlier one
  // carries none.
  const auto fail = [&](Code code, const QString& detail) {
    return RatchetTransitionException(code,
                                      state ? std::optional<QString>(state->channel) : std::nullopt,
                                      incomingCounter, rkc, detail);
  };

  // Both leave the payload whatever follows.
  const std::optional<QVariant> rawRkc = take(payload, QStringLiteral("rkc"));
  const std::optional<QVariant> rawRk = take(payload, QStringLiteral("rk"));
  if (const auto& raw = rawRkc) {
    // Both forms end up as the same number: integer 12 and string "12" give 12, while "12a" is
    // refused.
    if (mapread::isIntegerValue(*raw)) {
      rkc = raw->toLongLong();
    } else if (raw->metaType().id() == QMetaType::QString) {
      bool ok = false;
      const qint64 parsed = raw->toString().toLongLong(&ok);
      if (!ok) {
        // The sender's text: the refusal reaches the log.
        throw fail(Code::invalidRkcType, QStringLiteral("rkc string is not an integer: \"") +
                                             peerTextForLog(raw->toString()) + QLatin1Char('"'));
      }
      rkc = parsed;
    } else {
      throw fail(Code::invalidRkcType, QStringLiteral("rkc has invalid type: ") + typeNameOf(*raw));
    }
  }
  std::optional<QString> rk;
  if (const auto& raw = rawRk) {
    if (raw->metaType().id() != QMetaType::QString) {
      throw fail(Code::invalidRkType, QStringLiteral("rk has invalid type: ") + typeNameOf(*raw));
    }
    // An empty `rk` counts as absent: ignored on an ordinary message, refused as missing on a
    // boundary.
    if (!raw->toString().isEmpty()) rk = raw->toString();
  }

  // With a frequency of 50, counter 100 is a boundary and 101 is not. The test for a positive
  // frequency must come first, as it keeps the modulo from dividing by zero.
  const bool boundary = incomingCounter > 0 && ccc.ratchetFrequency > 0 &&
                        incomingCounter % ccc.ratchetFrequency == 0;
  if (boundary) {
    if (!rk) throw fail(Code::missingRk, QStringLiteral("boundary message missing rk"));
    if (!rkc) throw fail(Code::missingRkc, QStringLiteral("boundary message missing rkc"));
  }
  // Off a boundary, a well-formed `rkc` without a key is dropped silently.
  if (!rk) co_return;

  if (!state) {
    throw fail(Code::missingRatchetState,
               QStringLiteral("rk present but ratchet context is unavailable"));
  }
  if (!rkc) throw fail(Code::missingRkc, QStringLiteral("rk present without rkc"));
  if (*rkc < 1) throw fail(Code::invalidRkcValue, QStringLiteral("rkc must be > 0"));
  if (*rkc != incomingCounter) {
    throw fail(Code::rkcMismatch, QStringLiteral("rkc does not match incoming sender counter"));
  }
  // With 100 already applied, a key for 100 or 50 is skipped without an error, before its text is
  // even decoded.
  if (state->lastAsymmetricRatchetCounter >= *rkc) {
    Zlog::log()->warning(
        QStringLiteral("[PMSG] Skipping duplicate remote asymmetric ratchet at counter=%1 "
                       "(lastApplied=%2)")
            .arg(*rkc)
            .arg(state->lastAsymmetricRatchetCounter));
    co_return;
  }
  // Without the abort option Qt would skip invalid characters and could yield a different key.
  const auto decoded = QByteArray::fromBase64Encoding(
      rk->toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) {
    throw fail(Code::invalidRkEncoding, QStringLiteral("rk is not valid base64url"));
  }
  const QByteArray key = *decoded;
  if (key.size() != RatchetEngine::keyBytes) {
    throw fail(
        Code::invalidRkLength,
        QStringLiteral("rk length=%1, expected %2").arg(key.size()).arg(RatchetEngine::keyBytes));
  }
  co_await RatchetEngine::applyRemoteAsymmetricRatchet(ccc, key, state);
  Zlog::log()->info(
      QStringLiteral("[PMSG] Applied remote asymmetric ratchet key (32 bytes) for channel=") +
      Zlog::fingerprint(state->channel));
}

}  // namespace tzm
