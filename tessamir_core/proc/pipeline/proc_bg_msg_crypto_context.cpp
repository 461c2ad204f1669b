// A message's crypto context: the static key schedule for combo 0, else one step of the
// sender's ratchet (a sending step, a receiving step or an old key from a checkpoint), or the
// fixed counter-0 key of the ratchet-sync messages.
#include <QHash>
#include <QString>
#include <QStringBuilder>
#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>

#include "tessamir_core/ccc/ccc_iso.h"
#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/ccc/ratchet_engine.h"
#include "tessamir_core/proc/pipeline/channel_fingerprint.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg.h"
#include "tessamir_core/proc/pipeline/proc_bg_msg_resync_service.h"
#include "tessamir_core/utilz/log_digits.h"
#include "tessamir_core/utilz/peer_text.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

QString flag(bool b) {
  return b ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

// There is a single cached text for the whole pipeline, so switching between states with different
// checkpoints rebuilds it each time. The returned reference shows this state's counters until the
// next rebuild, so use it at once.
const QString& ProcBgMsg::_checkpointCounters(const RatchetState& state) {
  CheckpointText& cached = _checkpointText;
  const auto& entries = state.checkpoints.entries();
  // The form with both end iterators also compares lengths: cached counters 0, 50 do not match
  // entries 0, 50, 100. The keys are left out, as the text does not show them.
  const bool same = std::equal(
      entries.begin(), entries.end(), cached.counters.begin(), cached.counters.end(),
      [](const ByteValuesMap::Entry& entry, qint64 counter) { return entry.first == counter; });
  // The test on the text covers the first call: an empty checkpoint map equals the still empty
  // counter list, yet "[]" has not been built.
  if (same && !cached.text.isEmpty()) return cached.text;
  cached.counters.clear();
  std::string text = "[";
  // An estimate of eight characters per entry plus the brackets, so three entries reserve 26.
  // Longer counters simply make the string grow.
  text.reserve(static_cast<size_t>(2 + entries.size() * 8));
  // The longest qint64 takes 20 characters with its sign, so to_chars cannot run out of room and
  // its error code needs no test.
  char digits[24];
  for (const auto& [counter, key] : entries) {
    // A size above 1 means that something already follows the opening bracket, so the first entry
    // gets no comma.
    if (text.size() > 1) text += ", ";
    text.append(digits, std::to_chars(digits, digits + sizeof digits, counter).ptr);
    cached.counters.push_back(counter);
  }
  text += ']';
  cached.text = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  return cached.text;
}

namespace {

// The associated data's keys in their order, with null values, and the order Qt's map sorts
// them in: a message only sets the values.
struct AssociatedTemplate {
  OrderedVariantMap ordered;
  // The size has to match the number of keys in associatedTemplate: a surplus place would hold an
  // index past the last entry.
  std::array<qsizetype, 8> sorted{};  // indices into ordered, by key
};

const AssociatedTemplate& associatedTemplate() {
  // A function-local static is initialized once, even when several threads arrive together, and is
  // only read afterwards, so it needs no lock.
  static const AssociatedTemplate made = [] {
    AssociatedTemplate t;
    // The order of this list fixes the positions 0 to 7 that ratchetMessageContext writes by
    // number. Adding, removing or moving a key means changing those numbers and the size of the
    // index array too.
    for (const char* key : {ccc_keys::adVersion, ccc_keys::adChannelUuid, ccc_keys::adCombo,
                            ccc_keys::adIterations, ccc_keys::adMessageSequence,
                            ccc_keys::adDirection, ccc_keys::adKdfFunction,
                            ccc_keys::adKdfFunctionValue}) {
      t.ordered.insert(QString::fromLatin1(key), QVariant());
    }
    // The indices are sorted while the entries stay in place: keys inserted as b, a, c would give
    // 1, 0, 2.
    std::iota(t.sorted.begin(), t.sorted.end(), 0);
    const auto& entries = t.ordered.entries();
    std::sort(t.sorted.begin(), t.sorted.end(),
              [&entries](qsizetype a, qsizetype b) { return entries[a].first < entries[b].first; });
    return t;
  }();
  return made;
}

// Keys made once rather than converted from their literals at every message.
struct ContextKeys {
  QString rootKey = QString::fromLatin1(ccc_keys::rootKey);
  QString associatedData = QString::fromLatin1(ccc_keys::associatedData);
  QString boundAssociatedData = QString::fromLatin1(ccc_iso::boundAssociatedDataParam);
  QString version = QString::fromLatin1(ccc_keys::ratchetVersion);
  QString out = QStringLiteral("out");
  QString in = QStringLiteral("in");
};

const ContextKeys& contextKeys() {
  static const ContextKeys keys;
  return keys;
}

}  // namespace

namespace {

// The bytes a message binds leave out its direction and counter, so every message of a channel
// binds the same ones: each thread keeps them per channel, with the chain's form of the params
// they join (the profile's, of which a copy shows it is still the same one) and what else they
// are made of. A message then only adds its key to a copy.
const QVariantMap& chainParamsWithBoundBytes(const ChannelCccProfile& profile,
                                             const OrderedVariantMap& associated,
                                             const QString& channelUuid, const CCCData& ccc,
                                             CccKdfFunction hash) {
  // Holds what the bound bytes depend on, next to the finished params; the uuid is the hash key
  // and the version is fixed. A new input to those bytes has to be added both here and to the
  // comparison below, or a message would get bytes made from old values.
  struct Bound {
    qint64 combo = 0;
    qint64 iterations = 0;
    CccKdfFunction hash{};
    // Holding this copy keeps the map's shared data alive, so its storage cannot be reused for a
    // different map that would then pass isSharedWith.
    QVariantMap profileParams;
    QVariantMap params;
  };
  static constexpr qsizetype kChannels = 64;
  // One cache per thread, so no lock is needed; each thread builds its own entries.
  thread_local QHash<QString, Bound> byChannel;
  const auto known = byChannel.constFind(channelUuid);
  // isSharedWith compares the shared storage, not the contents. A rebuilt profile with equal
  // params therefore misses and costs one rebuild, but a changed profile can never match an old
  // entry.
  if (known != byChannel.constEnd() && known->combo == ccc.combo &&
      known->iterations == ccc.iterrations && known->hash == hash &&
      known->profileParams.isSharedWith(profile.ratchetChainParams)) {
    return known->params;
  }
  std::map<QString, QVariant> sorted;
  const auto& adKeys = associated.entries();
  // The template's indices deliver the keys in ascending order, so the hint at the end is right
  // each time and no search is needed. This relies on the associated data keeping the template's
  // positions.
  for (const qsizetype i : associatedTemplate().sorted) {
    sorted.emplace_hint(sorted.end(), adKeys[i].first, adKeys[i].second);
  }
  const QByteArray bytes = ccc_iso::_buildAssociatedDataBytes(
                               {{contextKeys().associatedData, QVariantMap(std::move(sorted))}})
                               .value_or(QByteArray());
  // At 64 channels the whole cache is dropped and fills up again as messages arrive. This has to
  // happen before the insertion, because the returned reference points into the hash.
  if (byChannel.size() >= kChannels) byChannel.clear();
  QVariantMap params = profile.ratchetChainParams;
  params.insert(contextKeys().boundAssociatedData, bytes);
  // The reference stays good until this thread inserts or clears again, so the caller copies the
  // map right away.
  return byChannel
      .insert(channelUuid,
              {ccc.combo, ccc.iterrations, hash, profile.ratchetChainParams, std::move(params)})
      ->params;
}

}  // namespace

// Shared by the live pipeline and the stored-message path, so a change here affects new messages
// and the reading of old ones alike. The context carries the params twice, with the same root key
// in both: in ordered form with the full associated data, and in a plain form with the already
// bound bytes. The profile has to be made from the same ccc that is passed.
CryptoContext ratchetMessageContext(const ChannelCccProfile& profile, const CCCData& ccc,
                                    const QString& channelUuid, qint64 counter, bool outgoing,
                                    const QByteArray& messageKey) {
  const ContextKeys& k = contextKeys();
  const CccKdfFunction hash = CccKeySchedule::kdfFunctionOf(ccc);
  const QString hashName = cccKdfFunctionName(hash);
  const int hashValue = cccKdfFunctionValue(hash);

  // The associated data keeps the template's places: a message only sets its values.
  OrderedVariantMap associated = associatedTemplate().ordered;
  // The positions follow the key list in associatedTemplate. An outgoing message with counter 42
  // gets 42 at position 4 and "out" at position 5.
  associated.setValueAt(0, k.version);
  associated.setValueAt(1, channelUuid);
  associated.setValueAt(2, ccc.combo);
  associated.setValueAt(3, ccc.iterrations);
  associated.setValueAt(4, counter);
  associated.setValueAt(5, outgoing ? k.out : k.in);
  associated.setValueAt(6, hashName);
  associated.setValueAt(7, hashValue);

  // Every profile is made by fromCccData, whose template already holds the keys set below, at
  // known places. The chain's map form starts from the few params the chain reads, converted
  // once in the profile, and takes the associated data as the bytes it binds.
  if (profile.ratchetParams.isEmpty()) {
    throw std::logic_error("a ratchet context needs a profile made by fromCccData");
  }
  const QString rootKey = CccKeySchedule::_toBase64UrlNoPad(messageKey);
  // Has to come before the associated data is moved into the params further down, because
  // chainParamsWithBoundBytes still reads its entries here.
  CryptoContext context{
      channelUuid,
      counter,
      outgoing,
      profile.cipherSequence,
      profile.ratchetParams,
      chainParamsWithBoundBytes(profile, associated, channelUuid, ccc, hash)};
  OrderedVariantMap& params = context.cipherParams;
  const auto& at = profile.ratchetSlots;  // in the order fromCccData adds the keys
  params.setValueAt(at[0], k.version);
  params.setValueAt(at[1], hashName);
  params.setValueAt(at[2], hashValue);
  params.setValueAt(at[3], counter);
  params.setValueAt(at[4], rootKey);
  params.setValueAt(at[5], QVariant::fromValue(std::move(associated)));
  // The insertion detaches the context's map from the cached one it was copied from, so a
  // message's key never ends up in the per-thread cache.
  context.plainCipherParams.insert(k.rootKey, rootKey);
  return context;
}

QString ProcBgMsg::_channelUuidOf(qint64 channelDbid) {
  // Only non-empty uuids are inserted, so an empty result means not cached yet. A cached uuid is
  // returned without asking the store again.
  const QString cached = channelUuidCache.value(channelDbid);
  if (!cached.isEmpty()) return cached;
  const auto channel = _myStowbin->channels().value(channelDbid);
  if (!channel || channel->uuid.isEmpty()) {
    throw CryptoContextError(
        QStringLiteral("Channel UUID not found for channelDbid=%1").arg(channelDbid));
  }
  channelUuidCache.insert(channelDbid, channel->uuid);
  return channel->uuid;
}

QCoro::Task<QString> ProcBgMsg::_resolveChannelUuid(qint64 channelDbid) {
  // Never suspends; it offers the plain lookup in awaitable form, and the exception for an unknown
  // channel reaches whoever awaits it.
  co_return _channelUuidOf(channelDbid);
}

std::shared_ptr<const ChannelCccProfile> ProcBgMsg::_cccProfileOf(
    qint64 channelDbid, const std::optional<CCCData>& ccc) {
  // The index operator creates an empty entry for a new channel; its null profile makes the
  // comparison below fail, so the profile gets built.
  auto& [madeOf, profile] = _cccProfiles[channelDbid];
  // Comparing has_value first ensures that madeOf is dereferenced just when both sides hold a ccc.
  // Two absent ones count as equal.
  const bool same =
      profile && madeOf.has_value() == ccc.has_value() && (!ccc || madeOf->equals(*ccc));
  // A changed ccc puts a new object in place instead of altering the old one, so a step that still
  // holds the former profile across an await keeps a consistent one.
  if (!same) {
    profile = std::make_shared<const ChannelCccProfile>(ChannelCccProfile::fromCccData(ccc));
    madeOf = ccc;
  }
  return profile;
}

// Throws when the settings, the own entry or its user is not loaded, so an outgoing message cannot
// run on a ratchet without a name.
QString ProcBgMsg::_myIdentifier() const {
  const auto& settings = _myStowbin->appSettings;
  if (!settings || !settings->myself || !settings->myself->user) {
    throw std::logic_error("the app settings are not loaded");
  }
  return settings->myself->user->uuid;
}

QCoro::Task<CryptoContextResult> ProcBgMsg::buildCryptoContext(qint64 channelDbid, CCCData ccc,
                                                               qint64 senderCounter,
                                                               QString senderUuid) {
  // Always the receiving side: the sender has to be named by the caller, and for a ratchet channel
  // the step works on the live state just as for a message in the pipeline.
  co_return co_await _buildCryptoContext(
      channelDbid, false,
      {.cccData = ccc, .senderCounter = senderCounter, .senderIdentifier = senderUuid});
}

// Chooses where the key comes from, in this order: the static schedule for combo 0, the fixed
// counter-0 key for a received sentinel, and otherwise a step on the sender's ratchet, whose state
// is created first if there is none. A result from the ratchet also carries what is needed to undo
// the step.
QCoro::Task<CryptoContextResult> ProcBgMsg::_buildCryptoContext(qint64 channelDbid, bool isOutgoing,
                                                                CryptoContextArgs args) {
  const QString channelUuid = _channelUuidOf(channelDbid);
  const QString channel = channelFingerprint(channelUuid);
  std::optional<CCCData> ccc = args.cccData;
  // A ccc passed by the caller wins; the stored one is read only when none was given.
  if (!ccc) {
    const auto cached = _myStowbin->channels().value(channelDbid);
    if (cached && cached->ccc) ccc = *cached->ccc;
  }
  const std::shared_ptr<const ChannelCccProfile> profile = _cccProfileOf(channelDbid, ccc);
  const qint64 combo = ccc ? ccc->combo : 0;

  // A channel without a ccc also has combo 0 and leaves through this branch, so everything after
  // it may dereference ccc.
  if (combo == 0) {
    Zlog::log()->debug(
        QStringLiteral("[PMSG][DIAG] _buildCryptoContext() combo=0 → static key schedule "
                       "(channel=%1 isUser=%2)")
            .arg(channel, flag(isOutgoing)));
    CccPhase1KeyMaterial material =
        co_await CccKeySchedule::buildMessageParams(profile->params, ccc, channelUuid, isOutgoing);
    CryptoContextResult result;
    // Sequence 0 is used for each static message; the direction is the real one here. No state or
    // snapshot is set, so there is nothing to undo later.
    result.context = {channelUuid, 0, isOutgoing, profile->cipherSequence,
                      std::move(material.params), {}};
    co_return result;
  }

  // For an outgoing message the sender in the arguments is ignored, since the own ratchet is kept
  // under the own identifier.
  const QString sender = isOutgoing ? _myIdentifier() : args.senderIdentifier.value_or(QString());
  const QString senderText = peerTextForLog(sender);  // for log lines and failure texts
  const qint64 counter = args.senderCounter;
  if (!isOutgoing) {
    // States are stored per channel and sender, so without a sender there is no chain to take a
    // key from.
    if (sender.isEmpty()) {
      throw CryptoContextError(
          QStringLiteral("[PMSG] SECURITY VIOLATION: encrypted channel (combo=%1) received "
                         "message without senderUuid. channel=%2 — relay must populate "
                         "sender_uuid in the proto Message.")
              .arg(combo)
              .arg(channel));
    }
    // A received counter of -1 fails here, 0 takes the sentinel branch below, and 1 or more goes
    // on to the ratchet.
    if (counter < 0) {
      throw CryptoContextError(
          QStringLiteral("[PMSG] SECURITY VIOLATION: encrypted channel (combo=%1) received "
                         "message with senderCounter=%2. channel=%3 sender=%4 — relay must "
                         "populate sender_counter >= 0.")
              .arg(combo)
              .arg(counter)
              .arg(channel, senderText));
    }
    if (counter == 0) {
      // The ratchet-sync sentinel: a fixed key per sender, no state read or changed.
      Zlog::log()->debug(
          QStringLiteral("[PMSG] _buildCryptoContext: counter-0 sentinel (ratchet_sync)  "
                         "channel=%1 sender=%2")
              .arg(channel, senderText));
      const QByteArray rootKey = co_await CccKeySchedule::deriveRootKey(*ccc, channelUuid);
      const QByteArray key =
          co_await RatchetEngine::deriveCounter0MessageKey(*ccc, channelUuid, rootKey, sender);
      CryptoContextResult result;
      // Returned before any state is loaded, so a sentinel can be read even when the sender's
      // ratchet is missing or out of step.
      result.context = ratchetMessageContext(*profile, *ccc, channelUuid, 0, false, key);
      co_return result;
    }
  }

  // Every message writes these lines: joined in one allocation, never parsed for "%n" (the
  // sender comes from the relay and may hold one).
  Zlog::log()->debug(QStringLiteral("[PMSG][DIAG] _buildCryptoContext  channel=") % channel %
                     QLatin1StringView("  combo=") % Digits(combo).view() %
                     QLatin1StringView("  isUserMessage=") % flag(isOutgoing) %
                     QLatin1StringView("  ratchetId=\"") % senderText %
                     QLatin1StringView("\"  senderCounter=") % Digits(counter).view());
  std::shared_ptr<RatchetState> state = _ratchetManager->loadNow(channelUuid, sender);
  const QString stateText =
      state ? QStringView(u"found — lastRecv=") % Digits(state->lastReceivedCounter).view() %
                  QLatin1StringView(" lastSent=") % Digits(state->lastSentCounter).view() %
                  QLatin1StringView(" checkpoints=") % Digits(state->checkpoints.size()).view() %
                  QLatin1StringView(" lastAsymRatchet=") %
                  Digits(state->lastAsymmetricRatchetCounter).view()
            : QStringLiteral("NOT FOUND (lazy-init)");
  Zlog::log()->debug(QStringLiteral("[PMSG][DIAG] _buildCryptoContext ratchet state:  ") %
                     stateText % QLatin1StringView("  [channel=") % channel %
                     QLatin1StringView(" sender=") % senderText % QLatin1Char(']'));
  bool stateIsNew = false;
  if (!state) {
    const QByteArray rootKey = co_await CccKeySchedule::deriveRootKey(*ccc, channelUuid);
    state = co_await RatchetEngine::initializeFromRoot(*ccc, channelUuid, rootKey, sender);
    if (isOutgoing) {
      // The own state is stored at once, because its name comes from the settings and not from a
      // message.
      co_await _ratchetManager->save(state);
    } else {
      // Anyone can name a sender: its state is stored once a message of it authenticates.
      stateIsNew = true;
    }
    Zlog::log()->info(QStringLiteral("[PMSG] Lazy-initialized ratchet for channel=%1 sender=%2 "
                                     "isUser=%3")
                          .arg(channel, senderText, flag(isOutgoing)));
  }
  if (!state) {
    throw CryptoContextError(
        QStringLiteral("[PMSG] SECURITY VIOLATION: cannot build ratchet state for combo=%1 "
                       "channel=%2 sender=%3 — cccData=ok state=null.")
            .arg(combo)
            .arg(channel, senderText));
  }
  CryptoContextResult result =
      co_await _buildRatchetCryptoContext(*ccc, channelUuid, isOutgoing, profile, counter, state,
                                          channel, senderText);
  // Undoing a step on a new state means removing that state, not restoring its content, so the
  // snapshot is dropped and the flag takes its place. _restoreRatchetStep looks at the flag first.
  if (stateIsNew) {
    result.stateIsNew = true;
    result.preStepSnapshot = nullptr;
  }
  co_return result;
}

QCoro::Task<CryptoContextResult> ProcBgMsg::_buildRatchetCryptoContext(
    CCCData ccc, QString channelUuid, bool isOutgoing,
    std::shared_ptr<const ChannelCccProfile> profile, qint64 senderCounter,
    std::shared_ptr<RatchetState> state, QString channel, QString senderText) {
  // Taken before the engine runs, because a step changes the shared state in place; a copy made
  // afterwards could not undo it.
  std::shared_ptr<RatchetState> snapshot = state->snapshot();
  RatchetAdvanceResult advance;
  if (isOutgoing) {
    Zlog::log()->debug(QStringLiteral("[PMSG][DIAG] _buildRatchetCryptoContext SEND  channel=") %
                       channel % QLatin1StringView("  lastSentCounter=") %
                       Digits(state->lastSentCounter).view() %
                       QLatin1StringView("  lastRecvCounter=") %
                       Digits(state->lastReceivedCounter).view() %
                       QLatin1StringView("  checkpoints=") %
                       Digits(state->checkpoints.size()).view());
    // The counter of a message being sent comes from the state through the result; the
    // senderCounter parameter plays no part on this side.
    advance = co_await RatchetEngine::advanceSending(ccc, state);
    Zlog::log()->debug(
        QStringLiteral("[PMSG][DIAG] _buildRatchetCryptoContext SEND result counter=") %
        Digits(advance.counter).view());
  } else {
    const qint64 n = senderCounter;
    // _buildCryptoContext has dealt with 0 and negative counters before this point, so this guards
    // against a call from elsewhere.
    if (n < 1) {
      throw CryptoContextError(
          QStringLiteral("[PMSG] SECURITY VIOLATION: _buildRatchetCryptoContext called with "
                         "senderCounter=%1 for channel=%2 sender=%3 — this should have been "
                         "caught earlier.")
              .arg(n)
              .arg(channel, senderText));
    }
    // A counter at or below the last received one is never walked forward to.
    const bool isReplay = n <= state->lastReceivedCounter;
    // Named rather than temporary, so that one conversion serves both places in the log line and
    // its view stays valid for the whole expression.
    const Digits counterText(n);
    Zlog::log()->debug(
        QStringLiteral("[PMSG][DIAG] _buildRatchetCryptoContext RECV  channel=") % channel %
        QLatin1StringView("  sender=") % senderText % QLatin1StringView("  senderCounter=") %
        counterText.view() % QLatin1StringView("  incomingCounter=") % counterText.view() %
        QLatin1StringView("  lastRecvCounter=") % Digits(state->lastReceivedCounter).view() %
        QLatin1StringView("  lastSentCounter=") % Digits(state->lastSentCounter).view() %
        QLatin1StringView("  lastAsymRatchet=") %
        Digits(state->lastAsymmetricRatchetCounter).view() %
        QLatin1StringView("  checkpoints=") % _checkpointCounters(*state) %
        QLatin1StringView("  isReplay=") % flag(isReplay) %
        QLatin1StringView("  symmetricRatchetEveryMsg=") % flag(ccc.symmetricRatchetEveryMessage) %
        QLatin1StringView("  checkpointInterval=") % Digits(ccc.checkpointInterval).view());
    // A walk long enough to hurt counts against the channel's budget before any hashing.
    _walkBudget.require(channelUuid, RatchetEngine::walkSteps(*state, n));
    // With a last received counter of 12, the counters 12 and 9 take the old-key path, while 13
    // and 20 advance the chain. The check on the walk budget stands before both branches, so old
    // counters spend from it as well.
    if (isReplay) {
      Zlog::log()->warning(
          QStringLiteral("[PMSG][DIAG] _buildRatchetCryptoContext REPLAY DETECTED  "
                         "incomingCounter=%1 <= lastRecvCounter=%2  channel=%3 sender=%4  using "
                         "deriveKeyForOldMessage() from checkpoint")
              .arg(n)
              .arg(state->lastReceivedCounter)
              .arg(channel, senderText));
      advance = co_await RatchetEngine::deriveKeyForOldMessage(ccc, state, n);
      Zlog::log()->debug(
          QStringLiteral("[PMSG][DIAG] _buildRatchetCryptoContext REPLAY result  counter=%1  "
                         "(state NOT mutated — read-only replay from checkpoint)")
              .arg(advance.counter));
    } else {
      advance = co_await RatchetEngine::advanceReceiving(ccc, n, state);
      Zlog::log()->debug(
          QStringLiteral("[PMSG][DIAG] _buildRatchetCryptoContext RECV result counter=") %
          Digits(advance.counter).view());
    }
  }

  CryptoContextResult result;
  // Uses the counter the engine returned, which is the one that belongs to this key on either
  // side; for a sent message it is also the number the caller has to send along.
  result.context = ratchetMessageContext(*profile, ccc, channelUuid, advance.counter, isOutgoing,
                                         advance.messageKey);
  result.senderCounter = advance.counter;
  result.newPublicKey = advance.newPublicKey;
  // State and earlier snapshot travel together, so that a message that fails later can be undone
  // with this result alone.
  result.ratchetState = std::move(state);
  result.preStepSnapshot = std::move(snapshot);
  co_return result;
}

// Reports whether there was a step to undo. A result without a ratchet step, such as a static or a
// counter-0 one, has neither flag nor snapshot and gives false.
QCoro::Task<bool> ProcBgMsg::_restoreRatchetStep(CryptoContextResult step) {
  // Has to be tested first: a new state carries no snapshot and would otherwise fall through to
  // the false below.
  if (step.stateIsNew) {
    // Never stored unless its message got as far as the save: remove it only if it is the live
    // object.
    if (!step.ratchetState) co_return false;
    const auto live =
        co_await _ratchetManager->load(step.ratchetState->channel, step.ratchetState->sender);
    // Comparing the objects spares a state that was stored for the same sender in the meantime.
    // The answer is true even when nothing had to be removed.
    if (live == step.ratchetState) {
      co_await _ratchetManager->remove(step.ratchetState->channel, step.ratchetState->sender);
    }
    co_return true;
  }
  if (!step.preStepSnapshot) co_return false;
  // Copied into the live object, which every holder shares.
  co_await _ratchetManager->save(step.preStepSnapshot);
  co_return true;
}

QCoro::Task<bool> ProcBgMsg::_rollbackRatchetState(CryptoContextResult step) {
  co_return co_await _resyncService->rollbackRatchetState(std::move(step));
}

QCoro::Task<bool> ProcBgMsg::_tryResyncAfterDecryptFailure(InMsgData job,
                                                           std::shared_ptr<RatchetState> snapshot) {
  co_return co_await _resyncService->tryResyncAfterDecryptFailure(std::move(job),
                                                                  std::move(snapshot));
}

QCoro::Task<> ProcBgMsg::initializeChannelRatchet(CCCData ccc, QString channelUuid) {
  // The lambda is no coroutine itself: it returns the member's task, whose by-value parameters
  // keep their own copies. Awaiting inside the lambda instead would tie the captured values to the
  // lambda's lifetime.
  co_await _runInLoop([this, ccc, channelUuid]() -> QCoro::Task<> {
    return _initializeChannelRatchetNow(ccc, channelUuid);
  });
}

QCoro::Task<int> ProcBgMsg::deleteChannelRatchet(QString channelUuid) {
  // The queued task returns no value, so the count comes back through a shared integer that stays
  // alive for whichever side finishes last.
  auto count = std::make_shared<int>(0);
  co_await _runInLoop([this, channelUuid, count]() -> QCoro::Task<> {
    return _deleteChannelRatchetNow(channelUuid, count);
  });
  co_return *count;
}

QCoro::Task<int> ProcBgMsg::clearChannelRatchet(QString channelUuid) {
  auto count = std::make_shared<int>(0);
  co_await _runInLoop([this, channelUuid, count]() -> QCoro::Task<> {
    return _clearChannelRatchetNow(channelUuid, count);
  });
  co_return *count;
}

QCoro::Task<int> ProcBgMsg::getChannelRatchetStateCount(QString channelUuid) {
  // Reads the manager directly instead of going through the loop, and counts the own state along
  // with the others.
  co_return static_cast<int>((co_await _ratchetManager->listForChannel(channelUuid)).size());
}

QCoro::Task<> ProcBgMsg::_initializeChannelRatchetNow(CCCData ccc, QString channelUuid) {
  // A static channel has no ratchet, so there is nothing to prepare.
  if (ccc.combo == 0) co_return;
  const QString me = _myIdentifier();
  const QString channel = Zlog::fingerprint(channelUuid);
  if (me.isEmpty()) {
    Zlog::log()->warning(
        QStringLiteral("[PMSG] initializeChannelRatchet() skipped — no user UUID"));
    co_return;
  }
  // An existing state is left alone: saving a fresh one over it would discard its counters and
  // checkpoints.
  if (co_await _ratchetManager->load(channelUuid, me)) {
    Zlog::log()->debug(
        QStringLiteral("[PMSG] initializeChannelRatchet() already initialized for channel=%1 "
                       "sender=%2")
            .arg(channel, me));
    co_return;
  }
  const QByteArray rootKey = co_await CccKeySchedule::deriveRootKey(ccc, channelUuid);
  auto state = co_await RatchetEngine::initializeFromRoot(ccc, channelUuid, rootKey, me);
  co_await _ratchetManager->save(state);
  Zlog::log()->info(
      QStringLiteral("[PMSG] initializeChannelRatchet() done for channel=%1 sender=%2")
          .arg(channel, me));
}

QCoro::Task<> ProcBgMsg::_deleteChannelRatchetNow(QString channelUuid, std::shared_ptr<int> count) {
  *count = static_cast<int>((co_await _ratchetManager->listForChannel(channelUuid)).size());
  // The states were counted before this call, because the list would be empty afterwards.
  co_await _ratchetManager->deleteChannel(channelUuid);
  _forgetStoredIn(channelUuid);
}

QCoro::Task<> ProcBgMsg::_clearChannelRatchetNow(QString channelUuid, std::shared_ptr<int> count) {
  // Read before the loop, so missing settings make this throw while no state has been removed yet.
  const QString me = _myIdentifier();
  for (const auto& state : co_await _ratchetManager->listForChannel(channelUuid)) {
    // The own state stays, so sending goes on from its present counter; just the other senders
    // start anew. With the own state and three others, three are removed and the count is 3.
    if (!state || state->sender == me) continue;
    co_await _ratchetManager->remove(channelUuid, state->sender);
    ++*count;
  }
  _forgetStoredIn(channelUuid);
}

}  // namespace tzm
