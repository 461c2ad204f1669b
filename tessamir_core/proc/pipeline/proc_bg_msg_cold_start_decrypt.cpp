/*
 * Turns stored ciphertext records back into messages for a chat's history, and reads the time out
 * of one stored message for the purge. Both paths first look up the channel's uuid, cipher
 * settings and combo, then build a crypto context for the record: combo 0 uses the static key
 * schedule, other combos derive the record's old key from the sender's ratchet state in the shared
 * manager. The decoded payload must pass one shape check before it becomes a message or a time. In
 * the history path a failed ratchet record gets a second try from checkpoint 0 before it becomes a
 * placeholder. The crypto provider has to be set before either path runs.
 */
#include "tessamir_core/proc/pipeline/proc_bg_msg_cold_start_decrypt.h"

#include <QStringList>
#include <exception>

#include "stowbin/util/stowbin_error.h"
#include "tessamir_core/ccc/ccc_kdf.h"
#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/ccc/ratchet_engine.h"
#include "tessamir_core/exceptionz/error_text.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg.h"
#include "tessamir_core/utilz/map_reader.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/record_value.h"
#include "tessamir_core/utilz/secret_wipe.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {

namespace {

// The three titles tell the outcomes apart: metadata lacking before any key work, no state to
// derive a key from, and a failure that was thrown along the way.
const QString kTitleMissingMetadata =
    QStringLiteral("Message could not be decrypted (missing metadata)");
const QString kTitleNoState = QStringLiteral("Message could not be decrypted (no ratchet state)");
const QString kTitleFailed = QStringLiteral("Message could not be decrypted");

QString flag(bool b) {
  return b ? QStringLiteral("true") : QStringLiteral("false");
}

// The marker keeps an absent sender visible inside the quotes of a log line; a present one comes
// from the record, so it goes through peerTextForLog first.
QString orEmpty(const QString& sender) {
  return sender.isEmpty() ? QStringLiteral("(empty)") : peerTextForLog(sender);
}

// Keeps an absent number apart from a stored zero: no value prints as null, 0 prints as 0.
QString orNull(const std::optional<qint64>& n) {
  return n ? QString::number(*n) : QStringLiteral("null");
}

// The type is tested before the text, so a number is not accepted through QVariant's conversion:
// 42, a missing value and "  " are all blank, while " a " is not.
bool isBlankText(const QVariant& v) {
  return v.typeId() != QMetaType::QString || v.toString().trimmed().isEmpty();
}


// Prints the counters alone, since the mapped values are key material: entries at 0, 50 and 100
// give "[0, 50, 100]", an empty map gives "[]".
QString counters(const ByteValuesMap& map) {
  QStringList out;
  for (const auto& [counter, key] : map) out << QString::number(counter);
  return QLatin1Char('[') + out.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The message of a record's payload with the record's ordering metadata.
MsgData withRecordOrdering(const MsgData& message, const MsgDataEnc& record) {
  // A relay sequence of 0 or less counts as absent: 17 stays 17, while 0 and -1 become no value.
  // The serial and the relay dbid pass through as they are.
  const std::optional<qint64> relaySequence =
      record.relaySequence && *record.relaySequence > 0 ? record.relaySequence : std::nullopt;
  return message.withOrderingMetadata(record.serial, relaySequence, record.relayDbid);
}

}  // namespace

// Looked up once per call and shared by all records of a batch, so they are read under the same
// settings even if the store changes between two awaits.
struct ProcBgMsgColdStartDecrypt::ChannelInfo {
  qint64 dbid = 0;
  QString uuid;
  std::optional<CCCData> ccc;
  ChannelCccProfile profile;
  // Also 0 when the channel has no ccc, so a nonzero combo implies that ccc is set. The ratchet
  // path relies on this.
  qint64 combo = 0;
};

// On the static path just the context is filled and ratchet stays false. The failure handling
// tests that flag before it touches state or snapshot, which are null in that case.
struct ProcBgMsgColdStartDecrypt::StoredContext {
  CryptoContext context;
  bool ratchet = false;
  // Ratchet path only.
  QString sender;
  bool outgoing = false;
  // True when this very call had to build and store the pair's state, which helps to explain a
  // derivation that disagrees with the ciphertext.
  bool lazyInit = false;
  // The counter the engine reports back; the diagnostics print it beside the record's own counter
  // so that a difference shows.
  qint64 derivedCounter = 0;
  QString messageKeyB64;                   // for the replay's comparison only; never logged
  std::shared_ptr<RatchetState> state;     // the live object
  std::shared_ptr<RatchetState> snapshot;  // a private copy after the derivation

  // The declared destructor would otherwise suppress the implicit moves. Moves would then become
  // copies, and two objects would share the buffer of the key text.
  StoredContext() = default;
  StoredContext(const StoredContext&) = default;
  StoredContext(StoredContext&&) = default;
  StoredContext& operator=(const StoredContext&) = default;
  StoredContext& operator=(StoredContext&&) = default;
  ~StoredContext() { wipeIfSole(messageKeyB64); }
};

// ---- small pieces

// The same fingerprints as the live pipeline's diagnostics.
QString ProcBgMsgColdStartDecrypt::_fpBytes(const QByteArray& bytes) {
  return ProcBgMsg::_fingerprintBytes(bytes);
}

// Absent and empty text both reach the fingerprint as an empty string, so the two print alike.
QString ProcBgMsgColdStartDecrypt::_fpB64Key(const std::optional<QString>& text) {
  return ProcBgMsg::_fingerprintBase64UrlNoPad(text.value_or(QString()));
}

QString ProcBgMsgColdStartDecrypt::_fpJsonValue(const QVariant& value) {
  return ProcBgMsg::_fingerprintJsonValue(value);
}

// The checks run in order and the first one that fails gives the reason. Three callers act on it
// differently: the history deletes the record, the purge gets the epoch, and the replay gives up.
// Tightening a rule here therefore also widens what is deleted from storage.
std::optional<QString> ProcBgMsgColdStartDecrypt::invalidDecodedPayloadReason(
    const QVariantMap& payload) {
  QVariant user = payload.value(QStringLiteral("userUuid"));
  // The older key is tried only when userUuid is missing or null. A userUuid that is present but
  // empty is not replaced by userId and fails the next check.
  if (user.isNull()) user = payload.value(QStringLiteral("userId"));
  if (isBlankText(user)) return QStringLiteral("empty or missing userUuid");
  const QVariant type = payload.value(QStringLiteral("type"));
  if (isBlankText(type)) return QStringLiteral("empty or missing type");
  // Compared after trimming but with case kept: " dummy " is turned away, "Dummy" is not.
  if (type.toString().trimmed() == QStringLiteral("dummy")) {
    return QStringLiteral("placeholder type=dummy");
  }
  // extractMessageTimestamp converts this value with toLongLong and no further test, so a payload
  // without an integer here must not get past this point.
  if (!mapread::isIntegerValue(payload.value(QStringLiteral("timestamp")))) {
    return QStringLiteral("missing or non-int timestamp");
  }
  return std::nullopt;
}

QCoro::Task<QString> ProcBgMsgColdStartDecrypt::_resolveChannelUuid(qint64 channelDbid) {
  // An unknown key yields an empty string, and just non-empty uuids are inserted below, so empty
  // can only mean that the channel is not cached yet.
  const QString cached = _channelUuids.value(channelDbid);
  if (!cached.isEmpty()) co_return cached;
  const auto channel = _store->channels().value(channelDbid);
  if (!channel || channel->uuid.isEmpty()) {
    // The uuid is an input to the key derivations, so an empty one is refused like a missing
    // channel rather than used.
    throw CryptoContextError(
        QStringLiteral("Channel UUID not found for channelDbid=%1").arg(channelDbid));
  }
  _channelUuids.insert(channelDbid, channel->uuid);
  co_return QString(channel->uuid);
}

QCoro::Task<ProcBgMsgColdStartDecrypt::ChannelInfo> ProcBgMsgColdStartDecrypt::_channelInfo(
    qint64 channelDbid) {
  ChannelInfo info;
  info.dbid = channelDbid;
  info.uuid = co_await _resolveChannelUuid(channelDbid);
  // The uuid may have come from the cache without the store being asked, so this lookup can still
  // find nothing; hence the null test on the next line.
  const auto channel = _store->channels().value(channelDbid);
  if (channel && channel->ccc) info.ccc = *channel->ccc;
  info.profile = ChannelCccProfile::fromCccData(info.ccc);
  info.combo = info.ccc ? info.ccc->combo : 0;
  co_return info;
}

// Throws instead of returning an empty identity. The placeholder builder catches that and treats
// the record as not its own; in _buildContext it escapes and becomes the record's failure.
QString ProcBgMsgColdStartDecrypt::_myIdentifier() const {
  const auto& settings = _store->appSettings;
  if (!settings || !settings->myself || !settings->myself->user) {
    throw std::logic_error("the app settings are not loaded");
  }
  return settings->myself->user->uuid;
}

// ---- the crypto context of one record

QCoro::Task<std::optional<ProcBgMsgColdStartDecrypt::StoredContext>>
ProcBgMsgColdStartDecrypt::_buildContext(const ChannelInfo& channel, const MsgDataEnc& record,
                                         bool keepSnapshot) {
  // An empty result stands for two cases, which the callers tell apart by testing the record
  // again: no sender or a counter below 1, or else no ratchet state. Other failures are thrown.
  // The purge passes keepSnapshot as false, because it prints no diagnostics and runs no replay.
  StoredContext out;
  if (channel.combo == 0) {
    // Every record of a static channel is read as incoming, the own ones too.
    CccPhase1KeyMaterial material = co_await CccKeySchedule::buildMessageParams(
        channel.profile.params, channel.ccc, channel.uuid, false);
    // The fields are positional: uuid, message sequence 0 because a static channel has no counter,
    // direction, ciphers, ordered params, and an empty plain map that the ratchet path alone
    // fills.
    out.context = {channel.uuid, 0, false, channel.profile.cipherSequence,
                   std::move(material.params), {}};
    co_return out;
  }
  out.ratchet = true;
  out.sender = record.senderUuid.value_or(QString());
  // A missing counter becomes 0 and is turned away with it on the next line. Counter 0 is the live
  // pipeline's sentinel for ratchet-sync messages and has no place on a sender's chain, so 1 is
  // the lowest counter accepted here.
  const qint64 counter = record.senderCounter.value_or(0);
  if (out.sender.isEmpty() || counter < 1) co_return std::nullopt;  // missing metadata

  std::shared_ptr<RatchetState> state = co_await _ratchetManager.load(channel.uuid, out.sender);
  // With no state stored, the pair's ratchet is started again from the channel's root, and the
  // record's key is then derived from that beginning.
  if (!state && channel.ccc) {
    const QByteArray rootKey = co_await CccKeySchedule::deriveRootKey(*channel.ccc, channel.uuid);
    auto fresh =
        co_await RatchetEngine::initializeFromRoot(*channel.ccc, channel.uuid, rootKey, out.sender);
    // The live pipeline may have made the pair's state meanwhile: that one wins.
    state = co_await _ratchetManager.load(channel.uuid, out.sender);
    if (!state) {
      co_await _ratchetManager.save(fresh);
      // Loaded again after the save so that state is the object the manager hands out. _saveIfLive
      // compares pointers, so going on with a different object would make it skip the save.
      state = co_await _ratchetManager.load(channel.uuid, out.sender);
      out.lazyInit = true;
    }
  }
  // A nonzero combo already implies a ccc, so this mainly catches a manager that returns no state
  // even after the save. The dereferences below need both.
  if (!state || !channel.ccc) co_return std::nullopt;  // no ratchet state
  out.state = state;
  out.outgoing = out.sender == _myIdentifier();

  const RatchetAdvanceResult advance =
      co_await RatchetEngine::deriveKeyForOldMessage(*channel.ccc, state, counter);
  // Saved before the caller tries to decrypt, so a checkpoint added by the derivation is kept even
  // when this record then fails.
  co_await _saveIfLive(state);
  // The live object can change while the caller awaits the decryption. The copy holds the
  // checkpoints as they stand here, for the diagnostics and for the replay.
  if (keepSnapshot) out.snapshot = state->snapshot();
  out.derivedCounter = advance.counter;
  out.messageKeyB64 = CccKeySchedule::_toBase64UrlNoPad(advance.messageKey);
  out.context = ratchetMessageContext(channel.profile, *channel.ccc, channel.uuid, advance.counter,
                                      out.outgoing, advance.messageKey);
  co_return out;
}

QCoro::Task<> ProcBgMsgColdStartDecrypt::_saveIfLive(std::shared_ptr<RatchetState> state) {
  // A state deleted or replaced during the derivation's walk is not brought back by this save.
  const auto live = co_await _ratchetManager.load(state->channel, state->sender);
  // Identity is compared, not content: a deleted state loads as null and a replaced one as another
  // object, and both differ. Skipping the save costs this record nothing, since its key has been
  // derived already.
  if (live != state) {
    _log->debug(QStringLiteral("[PMSG] decryptStoredMsgs: ratchet state changed during an "
                               "old-key derivation; its checkpoint is not saved (sender=%1)")
                    .arg(peerTextForLog(state->sender)));
    co_return;
  }
  co_await _ratchetManager.save(state);
}

// ---- placeholders and diagnostics

MsgData ProcBgMsgColdStartDecrypt::_buildDecryptErrorMsg(const QString& channelUuid,
                                                         const QString& details,
                                                         const MsgDataEnc& record,
                                                         const QString& title) const {
  // Builds the entry shown in place of a message that could not be read, with the failure text
  // first and the record's metadata after a blank line. It must not throw for missing settings, as
  // it runs where a failure is already being reported.
  const QString sender = record.senderUuid.value_or(QString());
  bool outgoing = false;
  try {
    outgoing = !sender.isEmpty() && sender == _myIdentifier();
  } catch (const std::exception&) {
    // Without settings nothing is known to be own.
  }
  // The channel uuid keys the channel: the placeholder names it by its fingerprint.
  const QString metadata =
      QStringLiteral("--- Cold-start decrypt metadata ---\n") + QStringLiteral("serial: ") +
      QString::number(record.serial) + QStringLiteral("\nsenderUuid: ") + sender +
      QStringLiteral("\nsenderCounter: ") + QString::number(record.senderCounter.value_or(0)) +
      QStringLiteral("\nisOutgoing: ") + flag(outgoing) + QStringLiteral("\nchannelUuid: ") +
      Zlog::fingerprint(channelUuid) + QStringLiteral("\nencryptedDataLen: ") +
      QString::number(record.data.size()) + QStringLiteral("\nrelaySequence: ") +
      orNull(record.relaySequence) + QStringLiteral("\nrelayDbid: ") + orNull(record.relayDbid) +
      QLatin1Char('\n');
  // The message's own time sits in the payload that was not read, so the placeholder carries the
  // current time. A record without a sender is attributed to "system".
  MsgData msg(title, MsgType::decrypt_error, sender.isEmpty() ? QStringLiteral("system") : sender,
              QDateTime::currentDateTime());
  msg.content2 = details + QStringLiteral("\n\n") + metadata;
  // The placeholder keeps the record's serial and relay numbers, so it can take the position the
  // message would have had.
  return msg.withOrderingMetadata(record.serial, record.relaySequence, record.relayDbid);
}

// Expects a context from the ratchet path: _buildContext returns one only with a state and a ccc,
// and both are dereferenced here without a test.
QString ProcBgMsgColdStartDecrypt::_diagnosticBlock(const ChannelInfo& channel,
                                                    const MsgDataEnc& record,
                                                    const StoredContext& c) const {
  // The snapshot goes first because it shows the state as of this record's derivation; the live
  // object may have moved since.
  const RatchetState& s = c.snapshot ? *c.snapshot : *c.state;
  const CCCData& ccc = *channel.ccc;
  const CccKdfFunction kdf = CccKeySchedule::kdfFunctionOf(ccc);
  const auto params = c.context.cipherParams;
  const auto rootKey = params.value(QString::fromLatin1(ccc_keys::rootKey));
  QVariantList sequence;
  for (int cipher : c.context.cipherSequence) sequence.append(cipher);
  // The sender is filled in by one arg call with several arguments, which replaces all places in a
  // single pass, so a "%4" inside the sender is not expanded. Root key, associated data and cipher
  // sequence appear as fingerprints, checkpoints as counters.
  return QStringLiteral(
             "[PMSG-DIAG] serial=%1 senderUuid=%2 isOutgoing=%3 targetCounter=%4 "
             "wasLazyInit=%5")
             .arg(QString::number(record.serial), peerTextForLog(c.sender), flag(c.outgoing),
                  QString::number(record.senderCounter.value_or(0)), flag(c.lazyInit)) +
         QStringLiteral(
             "\n  ratchetState: lastSentCounter=%1 lastReceivedCounter=%2 "
             "lastAsymRatchetCounter=%3")
             .arg(s.lastSentCounter)
             .arg(s.lastReceivedCounter)
             .arg(s.lastAsymmetricRatchetCounter) +
         QStringLiteral(
             "\n  checkpoints(%1): %2 asymKeys(%3): %4 chainKeyLen=%5 hasDhPriv=%6 "
             "hasDhPub=%7 hasRemoteDhPub=%8")
             .arg(QString::number(s.checkpoints.size()), counters(s.checkpoints),
                  QString::number(s.asymmetricRatchetPublicKeys.size()),
                  counters(s.asymmetricRatchetPublicKeys), QString::number(s.chainKey.size()),
                  flag(s.dhPrivateKey.has_value()), flag(s.dhPublicKey.has_value()),
                  flag(s.remoteDhPublicKey.has_value())) +
         QStringLiteral(
             "\n  ccc: combo=%1 ratchetFreq=%2 checkpointInterval=%3 symEveryMsg=%4 "
             "kdfFunction=%5")
             .arg(QString::number(ccc.combo), QString::number(ccc.ratchetFrequency),
                  QString::number(ccc.checkpointInterval), flag(ccc.symmetricRatchetEveryMessage),
                  QString::number(ccc.kdfFunction)) +
         QStringLiteral("\n  derivedCounter=%1 %2(%3)")
             .arg(QString::number(c.derivedCounter), cccKdfFunctionName(kdf),
                  QString::number(cccKdfFunctionValue(kdf))) +
         QStringLiteral(
             "\n  contextRootFp=%1 contextAdFp=%2 contextSeqFp=%3 contextMsgSeq=%4 "
             "contextIsUser=%5 encDataLen=%6")
             .arg(_fpB64Key(rootKey.isNull() ? std::nullopt : std::optional(rootKey.toString())),
                  _fpJsonValue(params.value(QString::fromLatin1(ccc_keys::associatedData))),
                  _fpJsonValue(sequence), QString::number(c.context.messageSequence),
                  flag(c.context.isUrgent), QString::number(record.data.size()));
}

// A failed deletion is logged and otherwise ignored: the caller leaves the record out of its
// result either way, and the record may turn up again in a later call.
QCoro::Task<> ProcBgMsgColdStartDecrypt::_deleteMalformed(qint64 channelDbid,
                                                          const MsgDataEnc& record,
                                                          const QString& failureText) {
  if (co_await _msgBoxManager.deleteMessage(channelDbid, record.serial)) co_return;
  _log->warning(QStringLiteral("[PMSG] decryptStoredMsgs serial=%1").arg(record.serial) +
                failureText);
}

// ---- the history

QCoro::Task<QList<MsgData>> ProcBgMsgColdStartDecrypt::decryptStoredMsgs(
    qint64 channelDbid, QList<std::shared_ptr<MsgDataEnc>> records) {
  // Sits outside the per-record try, so a failure here ends the whole call. Inside the loop, a
  // failed context, decryption or reading costs just its own record.
  const ChannelInfo channel = co_await _channelInfo(channelDbid);
  QList<MsgData> out;
  for (const std::shared_ptr<MsgDataEnc>& held : records) {
    // A null entry produces neither a message nor a placeholder, so the result can be shorter than
    // the input even when nothing was deleted.
    if (!held) continue;
    // The reference holds across the awaits because the list is a by-value parameter, kept in the
    // coroutine's frame together with its shared pointers.
    const MsgDataEnc& record = *held;
    const QString head = QStringLiteral("[PMSG] decryptStoredMsgs serial=%1").arg(record.serial);
    const QString sender = record.senderUuid.value_or(QString());
    const qint64 counter = record.senderCounter.value_or(0);
    // Declared outside the try so that the handling after it can see how far the record got. If
    // building the context threw, this is still empty, and both diagnostics and replay are
    // skipped.
    std::optional<StoredContext> context;
    QString failure;
    try {
      context = co_await _buildContext(channel, record, true);
      // The same test _buildContext applies, and the two have to stay in step, or the placeholder
      // would name the wrong cause. Static channels always get a context, so their records do not
      // need this metadata.
      if (!context && (sender.isEmpty() || counter < 1)) {
        _log->error(head + QStringLiteral(": combo=%1 encrypted channel requires ratchet metadata "
                                          "but senderUuid=\"%2\" senderCounter=%3 - skipping, "
                                          "cannot decrypt safely.")
                               .arg(QString::number(channel.combo), orEmpty(sender),
                                    QString::number(counter)));
        out.append(_buildDecryptErrorMsg(
            channel.uuid,
            QStringLiteral("Encrypted channel (combo=%1) requires ratchet metadata but "
                           "senderUuid=\"%2\" senderCounter=%3.")
                .arg(QString::number(channel.combo), sender.isEmpty() ? "(empty)" : sender,
                     QString::number(counter)),
            record, kTitleMissingMetadata));
        continue;
      }
      if (!context) {
        // Asked again just for the detail text. It may differ from what _buildContext saw, since
        // other work can run during the awaits.
        const bool hasState = co_await _ratchetManager.load(channel.uuid, sender) != nullptr;
        _log->warning(
            QStringLiteral("[PMSG] decryptStoredMsgs: no ratchet state for channel=%1 sender=%2 "
                           "serial=%3")
                .arg(Zlog::fingerprint(channel.uuid), peerTextForLog(sender),
                     QString::number(record.serial)));
        out.append(_buildDecryptErrorMsg(
            channel.uuid,
            QStringLiteral("Ratchet state is null after lazy-init attempt.\nstate=%1 cccData=%2")
                .arg(hasState ? "ok" : "null", channel.ccc ? "ok" : "null"),
            record, kTitleNoState));
        continue;
      }
      // This order decides whether a record survives. If decrypt throws, the record is kept and
      // shown as a placeholder; only after it has returned a payload that is no message does the
      // code below delete the record.
      const QVariantMap payload = co_await _crypto->decrypt(record.data, context->context);
      if (const auto reason = invalidDecodedPayloadReason(payload)) {
        _log->warning(head + QStringLiteral(": pruning malformed payload (%1), senderUuid=\"%2\" "
                                            "senderCounter=%3")
                                 .arg(*reason, peerTextForLog(sender), QString::number(counter)));
        co_await _deleteMalformed(
            channelDbid, record,
            QStringLiteral(": failed to delete malformed record from storage"));
        continue;
      }
      std::optional<MsgData> message;
      // The four types caught here stand for a payload that cannot be read as a message, and lead
      // to deletion. Another exception goes to the outer handler, which keeps the record. Catching
      // std::exception here instead would delete records over unrelated failures.
      try {
        message = MsgData::fromMap(payload);
      } catch (const stowbin::FormatError& e) {
        failure = errorText(e);
      } catch (const RecordTypeError& e) {
        failure = errorText(e);
      } catch (const stowbin::ArgumentError& e) {
        failure = errorText(e);
      } catch (const stowbin::RangeError& e) {
        failure = errorText(e);
      }
      // The deletion waits until after the handlers because co_await is not allowed inside a catch
      // block; the empty message shows that one of them ran.
      if (!message) {
        _log->warning(head + QStringLiteral(": pruning invalid payload after decode: ") + failure);
        co_await _deleteMalformed(channelDbid, record,
                                  QStringLiteral(": failed to delete invalid record from storage"));
        continue;
      }
      out.append(withRecordOrdering(*message, record));
      continue;
    } catch (const std::exception& e) {
      // Just the text is kept, since the replay below has to await and a handler may not.
      failure = errorText(e);
    }

    // The context, the decryption or the reading failed.
    _log->error(head + QStringLiteral(": ") + failure);
    if (context && context->ratchet) {
      _log->error(_diagnosticBlock(channel, record, *context));
      // For a ratchet context of this function these conditions already hold; they guard the
      // dereferences in _genesisReplay should _buildContext change.
      if (context->snapshot && channel.ccc && counter >= 1) {
        if (auto recovered = co_await _genesisReplay(channel, record, *context)) {
          out.append(withRecordOrdering(*recovered, record));
          continue;
        }
      }
    }
    // The record itself stays in storage, so a later call can try it again.
    out.append(_buildDecryptErrorMsg(channel.uuid, failure, record, kTitleFailed));
  }
  co_return out;
}

// Derives the record's key a second time from a state that holds checkpoint 0 alone. If the
// snapshot has checkpoints 0, 50 and 100 and the record's counter is 120, the first derivation
// could start at 100, while this one has to begin at 0. Equal keys mean the later checkpoints were
// not the cause, so another decryption would be pointless. Different keys lead to one more
// attempt. The replay state is private and never saved.
QCoro::Task<std::optional<MsgData>> ProcBgMsgColdStartDecrypt::_genesisReplay(
    const ChannelInfo& channel, const MsgDataEnc& record, const StoredContext& first) {
  const qint64 serial = record.serial;
  try {
    const RatchetState& snap = *first.snapshot;
    // Without a checkpoint 0 the walk starts from the snapshot's chain key, and the replay state
    // gets no checkpoint at all.
    const ByteValues* genesis = snap.checkpoints.find(0);
    auto replay = std::make_shared<RatchetState>(snap.rootKey, genesis ? *genesis : snap.chainKey,
                                                 snap.channel, snap.sender);
    if (genesis) replay->checkpoints.insert(0, *genesis);
    // A walk from the start may cross asymmetric steps that the snapshot has already recorded, so
    // it needs the public keys as well.
    replay->asymmetricRatchetPublicKeys = snap.asymmetricRatchetPublicKeys;
    const RatchetAdvanceResult advance = co_await RatchetEngine::deriveKeyForOldMessage(
        *channel.ccc, replay, record.senderCounter.value_or(0));
    QString replayedKey = CccKeySchedule::_toBase64UrlNoPad(advance.messageKey);
    const bool keysMatch = replayedKey == first.messageKeyB64;
    // Both keys were put into the same base64url form, so comparing the texts compared the keys.
    // The copy has no further use and is wiped before the logging and the awaits below.
    wipeIfSole(replayedKey);
    _log->error(QStringLiteral("[PMSG-DIAG] GENESIS-REPLAY serial=%1: keysMatch=%2")
                    .arg(QString::number(serial), flag(keysMatch)));
    if (keysMatch) co_return std::nullopt;

    _log->warning(QStringLiteral("[PMSG-DIAG] CHECKPOINT STALE detected for serial=%1! Attempting "
                                 "fallback decrypt with genesis-replayed key...")
                      .arg(serial));
    const bool outgoing = first.sender == _myIdentifier();
    const CryptoContext context = ratchetMessageContext(
        channel.profile, *channel.ccc, channel.uuid, advance.counter, outgoing, advance.messageKey);
    QVariantMap payload;
    std::optional<MsgData> message;
    // The inner try separates a fallback that did not decrypt from a replay that failed earlier,
    // so the log shows which one happened. In both cases the caller gets none and builds the
    // placeholder.
    try {
      payload = co_await _crypto->decrypt(record.data, context);
      // An invalid payload is not deleted on this path, unlike in decryptStoredMsgs; the record
      // stays and is shown as a placeholder.
      if (const auto reason = invalidDecodedPayloadReason(payload)) {
        _log->warning(
            QStringLiteral("[PMSG-DIAG] GENESIS FALLBACK serial=%1: decrypted but payload "
                           "invalid (%2)")
                .arg(QString::number(serial), *reason));
        co_return std::nullopt;
      }
      message = MsgData::fromMap(payload);
    } catch (const std::exception& e) {
      _log->error(QStringLiteral("[PMSG-DIAG] GENESIS FALLBACK serial=%1: decrypt also failed: ")
                      .arg(serial) +
                  errorText(e));
      co_return std::nullopt;
    }
    _log->warning(QStringLiteral("[PMSG-DIAG] GENESIS FALLBACK serial=%1: SUCCESS — message "
                                 "recovered! Checkpoint was stale.")
                      .arg(serial));
    // Just the message is handed back. The replayed state is dropped, so the manager's checkpoints
    // stay as they were.
    co_return message;
  } catch (const std::exception& e) {
    _log->error(QStringLiteral("[PMSG-DIAG] Genesis replay failed for serial=%1: ").arg(serial) +
                errorText(e));
  }
  co_return std::nullopt;
}

// ---- the purge's time source

QCoro::Task<std::optional<QDateTime>> ProcBgMsgColdStartDecrypt::extractMessageTimestamp(
    qint64 channelDbid, const MsgDataEnc& record) {
  const QString head =
      QStringLiteral("[PMSG] extractMessageTimestamp serial=%1").arg(record.serial);
  try {
    const ChannelInfo channel = co_await _channelInfo(channelDbid);
    const QString sender = record.senderUuid.value_or(QString());
    const qint64 counter = record.senderCounter.value_or(0);
    // Goes through the same steps as the history, so asking for a time can also create the pair's
    // state or save a new checkpoint.
    const std::optional<StoredContext> context = co_await _buildContext(channel, record, false);
    if (!context && (sender.isEmpty() || counter < 1)) {
      _log->warning(head + QStringLiteral(": combo=%1 but senderUuid=\"%2\" senderCounter=%3 - "
                                          "missing ratchet metadata, cannot decrypt")
                               .arg(QString::number(channel.combo), orEmpty(sender),
                                    QString::number(counter)));
      co_return std::nullopt;
    }
    if (!context) {
      _log->warning(head + QStringLiteral(": ratchet state or cccData is null after init attempt "
                                          "(channel=%1 sender=%2) - cannot decrypt")
                               .arg(Zlog::fingerprint(channel.uuid), peerTextForLog(sender)));
      co_return std::nullopt;
    }
    const QVariantMap payload = co_await _crypto->decrypt(record.data, context->context);
    if (const auto reason = invalidDecodedPayloadReason(payload)) {
      _log->warning(
          head + QStringLiteral(": invalid payload (%1) - forcing purge candidate").arg(*reason));
      // Nothing is deleted here, unlike in the history path: the epoch only makes the record look
      // older than a real message, and the purge decides.
      co_return QDateTime::fromMSecsSinceEpoch(0);
    }
    // Milliseconds since the epoch: 1700000000000 is 14 November 2023, 22:13:20 UTC. The payload
    // check has already made sure that the value is an integer.
    co_return QDateTime::fromMSecsSinceEpoch(
        payload.value(QStringLiteral("timestamp")).toLongLong());
  } catch (const std::exception& e) {
    // Also catches an unknown channel uuid, which makes decryptStoredMsgs fail as a whole but here
    // just gives no time.
    _log->error(head + QStringLiteral(": ") + errorText(e));
  }
  co_return std::nullopt;
}

// ---- the pipeline's doors to it

QCoro::Task<QList<MsgData>> ProcBgMsg::decryptStoredMsgs(
    qint64 channelDbid, QList<std::shared_ptr<MsgDataEnc>> records) {
  // Called directly and not through _runInLoop, so live messages can be processed while this one
  // awaits. That is why _buildContext loads the state again after its derivations and _saveIfLive
  // checks the object.
  co_return co_await _coldStartDecrypt->decryptStoredMsgs(channelDbid, std::move(records));
}

QCoro::Task<std::optional<QDateTime>> ProcBgMsg::extractMessageTimestamp(qint64 channelDbid,
                                                                         const MsgDataEnc& record) {
  co_return co_await _coldStartDecrypt->extractMessageTimestamp(channelDbid, record);
}

}  // namespace tzm
