// The developer log of how each outgoing message was encrypted (developer mode only): the
// channel's configuration and profile, the context's parameters with the key removed, and
// fingerprints that let two log lines be compared. Keys, the channel uuid and the payload are
// never shown, only fingerprinted.
//
// The payload's fingerprint is keyed with a secret of this process: a plain hash of a short
// message, whose sender and time the same line gives, could be confirmed by guessing.
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>

#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_decrypt_diagnostics.h"
#include "tessamir_core/utilz/json_text.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

// Turns one encryption result, its job and its payload into four warning lines: a summary of
// label=value fields, the channel's CCC data, the profile's route and the redacted context
// parameters. Nothing is computed until the developer-mode and channel checks pass. Structured
// values go through jsontext, first into canonical form when they are to be fingerprinted. An
// exception derived from std::exception ends in a single error line instead of reaching the
// caller.
constexpr char kRootKeyLength[] = "phase1_root_key_len";
constexpr char kRedacted[] = "<redacted>";

QString flag(bool b) {
  return b ? QStringLiteral("true") : QStringLiteral("false");
}

// The first 16 hex digits of an HMAC-SHA256 under a key drawn once per process.
QString keyedFingerprint(const QByteArray& bytes) {
  // Initialised on the first call and kept until the process ends, so payloadFp values can be
  // matched only between lines of the same run; the same payload gives another value after a
  // restart.
  static const QByteArray key = [] {
    QByteArray k(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(k.begin(), k.end());
    return k;
  }();
  return QString::fromLatin1(
      QMessageAuthenticationCode::hash(bytes, key, QCryptographicHash::Sha256).first(8).toHex());
}

QString jsonText(const QVariant& value) {
  return QString::fromUtf8(jsontext::encode(value));
}

}  // namespace

QString ProcBgMsg::_fingerprintBytes(const QByteArray& bytes) {
  return Zlog::fingerprint(bytes);
}

// Hashes the decoded bytes, not the text. The words "none" and "invalid-b64" keep an empty or
// damaged value distinguishable from a real fingerprint.
QString ProcBgMsg::_fingerprintBase64UrlNoPad(const QString& text) {
  if (text.isEmpty()) return QStringLiteral("none");
  // Pads to a multiple of four: 43 characters (32 bytes) get one "=", 42 get two. A length such as
  // 41 would get three, which strict decoding refuses, so it ends as "invalid-b64".
  QString padded = text;
  while (padded.size() % 4 != 0) padded.append(QLatin1Char('='));
  // Without the abort option Qt skips invalid characters, and a damaged text would still yield an
  // ordinary-looking fingerprint.
  const auto decoded = QByteArray::fromBase64Encoding(
      padded.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  // toLatin1 turns anything beyond Latin-1 into "?", which does not decode either.
  if (!decoded) return QStringLiteral("invalid-b64");
  return _fingerprintBytes(*decoded);
}

QString ProcBgMsg::_fingerprintJsonValue(const QVariant& value) {
  return _fingerprintBytes(
      jsontext::encode(jsontext::canonicalForm(value, jsontext::CanonicalBytes::asIntegers)));
}

// Fills a new map in the order of the input and leaves the input unchanged.
OrderedVariantMap ProcBgMsg::_redactCipherParamsForLog(const OrderedVariantMap& params) {
  OrderedVariantMap out;
  for (const auto& [key, value] : params) {
    if (key == QLatin1String(ccc_keys::rootKey) &&
        value.metaType() == QMetaType::fromType<QString>()) {
      out.insert(key, QString::fromLatin1(kRedacted));
      // Counts the characters of the text form, not key bytes: a 32-byte key in unpadded base64url
      // shows as 43.
      out.insert(QString::fromLatin1(kRootKeyLength), value.toString().size());
    } else if (key == QLatin1String(ccc_keys::associatedData) &&
               value.metaType() == QMetaType::fromType<OrderedVariantMap>()) {
      // A copy, so replacing the uuid below does not touch the map inside params.
      OrderedVariantMap associated = value.value<OrderedVariantMap>();
      if (const QVariant* uuid = associated.find(QString::fromLatin1(ccc_keys::adChannelUuid))) {
        // The fingerprint argument is evaluated before insert runs, which matters because uuid
        // points into the map being changed.
        associated.insert(QString::fromLatin1(ccc_keys::adChannelUuid),
                          Zlog::fingerprint(uuid->toString()));
      }
      out.insert(key, QVariant::fromValue(associated));
    } else {
      out.insert(key, value);
    }
  }
  return out;
}

// The parameters are taken by value, so the coroutine owns them; params and state below refer into
// result and depend on that.
QCoro::Task<> ProcBgMsg::_logOutgoingCccDiagnostics(CryptoContextResult result, OutMsgData job,
                                                    OrderedVariantMap payload, QString source) {
  QString failure;
  try {
    const auto& settings = _myStowbin->appSettings;
    // Absent settings count as developer mode being off.
    if (!settings || !settings->isDeveloperMode) co_return;
    const auto channel = _myStowbin->channels().value(job.channelDbid);
    if (!channel) co_return;

    // One copy feeds the profile, the ccc fields and the cccData line, so they all describe the
    // same configuration. Without it the profile is still built and those fields print "null".
    const std::optional<CCCData> ccc =
        channel->ccc ? std::optional<CCCData>(*channel->ccc) : std::nullopt;
    const ChannelCccProfile profile = ChannelCccProfile::fromCccData(ccc);
    const OrderedVariantMap& params = result.context.cipherParams;
    // Takes a pointer to member, so one lambda prints CCCData fields of different types through
    // QVariant.
    const auto cccField = [&](auto field) {
      return ccc ? QVariant((*ccc).*field).toString() : QStringLiteral("null");
    };
    QVariantList cipherSequence;
    for (const int cipher : result.context.cipherSequence) cipherSequence.append(cipher);
    QVariantList route;
    for (const CccRouteStep& step : profile.route) route.append(QVariant::fromValue(step.toMap()));
    const RatchetState* state = result.ratchetState.get();

    QStringList fields;
    const auto add = [&fields](const char* label, const QString& value) {
      fields << QString::fromLatin1(label) + value;
    };
    add("source=", source);
    // Fields are joined by two spaces; the quotes show where a name containing spaces ends.
    add("channel=", QLatin1Char('"') + peerTextForLog(channel->name) + QLatin1Char('"'));
    add("channelUuid=", Zlog::fingerprint(channel->uuid));
    add("channelDbid=", QString::number(channel->dbid));
    add("relayPoolDbid=", QString::number(channel->relayPoolDbid));
    add("senderUuid=", job.senderUuid);
    add("senderCounter=", QString::number(job.senderCounter));
    add("msgType=", msgTypeName(job.msgData.type));
    // Depends on the numbering of the message types: index 11 prints false, 12 prints true.
    // Renumbering them changes this field.
    add("msgPersist=", flag(msgTypeIndex(job.msgData.type) > 11));
    // -1 means there is no encrypted data at all, while 0 means it is present but empty.
    add("wireEncLen=", QString::number(job.encData ? job.encData->size() : -1));
    add("cccCombo=", cccField(&CCCData::combo));
    add("cccIterations=", cccField(&CCCData::iterrations));
    add("cccKdf=", cccField(&CCCData::kdfFunction));
    add("cccExecMode=", cccField(&CCCData::executionMode));
    add("cccSymmetricEveryMsg=", cccField(&CCCData::symmetricRatchetEveryMessage));
    add("cccRatchetFreq=", cccField(&CCCData::ratchetFrequency));
    add("cccCheckpointInterval=", cccField(&CCCData::checkpointInterval));
    add("cccMinPadding=", cccField(&CCCData::minPaddingBytes));
    add("cccBlockSize=", cccField(&CCCData::blockSize));
    // The sequence comes from the encryption context, whereas the route is from the profile
    // rebuilt out of the channel's settings.
    add("profileCipherSeqLen=", QString::number(cipherSequence.size()));
    add("profileCipherSeqFp=", _fingerprintJsonValue(cipherSequence));
    add("profileRouteLen=", QString::number(profile.route.size()));
    add("contextMsgSeq=", QString::number(result.context.messageSequence));
    // Prints the context's isUrgent flag.
    add("contextIsUser=", flag(result.context.isUrgent));
    add("contextRootFp=", _fingerprintBase64UrlNoPad(
                              params.value(QString::fromLatin1(ccc_keys::rootKey)).toString()));
    add("contextAdFp=",
        _fingerprintJsonValue(params.value(QString::fromLatin1(ccc_keys::associatedData))));
    add("payloadFp=",
        keyedFingerprint(jsontext::encode(jsontext::canonicalForm(
            QVariant::fromValue(payload), jsontext::CanonicalBytes::asIntegers))));
    // Without a ratchet state the three counters print -1 and the checkpoints "[]".
    add("ratchetLastSent=", QString::number(state ? state->lastSentCounter : -1));
    add("ratchetLastRecv=", QString::number(state ? state->lastReceivedCounter : -1));
    add("ratchetLastAsym=", QString::number(state ? state->lastAsymmetricRatchetCounter : -1));
    add("ratchetCheckpoints=", state ? ratchetCheckpointCounters(*state) : QStringLiteral("[]"));

    // Built in full before the first line, so a failure writes none of them.
    const QString summary =
        QStringLiteral("[PMSG][CCCDBG][OUT]  ") + fields.join(QStringLiteral("  "));
    const QString cccLine = QStringLiteral("[PMSG][CCCDBG][OUT] cccData=") +
                            (ccc ? jsonText(ccc->toMap()) : QStringLiteral("null"));
    const QString routeLine = QStringLiteral("[PMSG][CCCDBG][OUT] profileRoute=") + jsonText(route);
    // params still holds the root key here, so it must pass through the redaction before being
    // encoded.
    const QString paramsLine =
        QStringLiteral("[PMSG][CCCDBG][OUT] contextParams=") +
        QString::fromUtf8(jsontext::encode(_redactCipherParamsForLog(params)));
    Zlog::log()->warning(summary);
    Zlog::log()->warning(cccLine);
    Zlog::log()->warning(routeLine);
    Zlog::log()->warning(paramsLine);
    co_return;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  // Reached only from the catch block, since success and both early exits return inside the try.
  Zlog::log()->error(QStringLiteral("[PMSG][CCCDBG][OUT] failed to build diagnostics: ") + failure);
}

}  // namespace tzm
