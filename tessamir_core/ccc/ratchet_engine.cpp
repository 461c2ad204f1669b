/*
 * Derives per-sender message keys by walking a hash chain forward from a root key, a checkpoint or
 * the current chain key. One LabelKdf per label does the hashing while a WalkedChain holds the
 * moving key, and sending and receiving write the result back to the shared RatchetState. A
 * received public key goes in through applyRemoteAsymmetricRatchet before the next
 * advanceReceiving. The mix belongs after the message key of its counter and before the step to
 * the next counter; otherwise sender and receiver part ways.
 */
#include "tessamir_core/ccc/ratchet_engine.h"

#include <qcoro/qcorotimer.h>
#include <sodium/utils.h>

#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tessamir_core/ccc/ccc_fixed_tags.h"
#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/ccc/ccc_primitives.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

using ccc_primitives::Bytes;
using Key32 = std::array<std::uint8_t, RatchetEngine::keyBytes>;

Bytes bytesOf(const QByteArray& b) {
  return {reinterpret_cast<const std::uint8_t*>(b.constData()), static_cast<std::size_t>(b.size())};
}

QByteArray toQByteArray(Bytes b) {
  return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

ccc_primitives::Digest digestOf(const CCCData& ccc) {
  return cccKdfDigest(CccKeySchedule::kdfFunctionOf(ccc));
}

// A label's UTF-8 bytes, on the stack for a uuid's labels: every message builds two.
class Label {
 public:
  Label& operator<<(std::string_view ascii) {
    _bytes.append(reinterpret_cast<const std::uint8_t*>(ascii.data()),
                  static_cast<qsizetype>(ascii.size()));
    return *this;
  }
  Label& operator<<(const QString& text) {
    const auto* from = reinterpret_cast<const char16_t*>(text.constData());
    const std::span<const char16_t> units(from, static_cast<std::size_t>(text.size()));
    if (std::all_of(units.begin(), units.end(), [](char16_t u) { return u < 0x80; })) {
      const qsizetype at = _bytes.size();
      _bytes.resize(at + text.size());
      std::transform(units.begin(), units.end(), _bytes.begin() + at,
                     [](char16_t u) { return static_cast<std::uint8_t>(u); });
      return *this;
    }
    const QByteArray utf8 = text.toUtf8();
    return *this << std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  }
  // The character U+0000 to U+00FF in UTF-8.
  void appendLatin1(std::uint8_t b) {
    if (b < 0x80) {
      _bytes.append(b);
    } else {
      // Two-byte form: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
      _bytes.append(static_cast<std::uint8_t>(0xC0 | (b >> 6)));
      _bytes.append(static_cast<std::uint8_t>(0x80 | (b & 0x3F)));
    }
  }
  Bytes bytes() const { return {_bytes.constData(), static_cast<std::size_t>(_bytes.size())}; }

 private:
  QVarLengthArray<std::uint8_t, 128> _bytes;
};

// The sender's uuid goes into this label alone: two senders under one root key start from
// different chain keys, so the later labels need only the channel.
Label chainLabel(const QString& channelUuid, const QString& senderUuid) {
  Label label;
  label << ccc_fixed_tags::ratchetChainTag << channelUuid << ccc_fixed_tags::ratchetSenderSeparator
        << senderUuid;
  return label;
}

Label stepLabel(const QString& channelUuid) {
  Label label;
  label << ccc_fixed_tags::ratchetStepTag << channelUuid;
  return label;
}

Label asymmetricLabel(const QString& channelUuid) {
  Label label;
  label << ccc_fixed_tags::ratchetAsymmetricTag << channelUuid;
  return label;
}

// The counter's eight big-endian bytes as the characters U+0000 to U+00FF, in UTF-8.
Label messageLabel(const QString& channelUuid, qint64 counter) {
  Label label;
  label << channelUuid << ccc_fixed_tags::ratchetMessageTag;
  // Unsigned, so the right shifts bring in zeros. For counter 200 the first seven bytes are 0 and
  // the last, 0xC8, becomes 0xC3 0x88: nine label bytes for the counter, where 100 takes eight.
  const auto n = static_cast<quint64>(counter);
  for (int shift = 56; shift >= 0; shift -= 8) {
    label.appendLatin1(static_cast<std::uint8_t>(n >> shift));
  }
  return label;
}

Label textLabel(const QString& text) {
  Label label;
  label << text;
  return label;
}

// kdf under one label, reusing one buffer laid out as key || extra || label, so a walk hashes
// without allocating. Wipes the buffer when it goes.
class LabelKdf {
 public:
  LabelKdf(ccc_primitives::Digest digest, const Label& label) : _digest(digest), _label(label) {}
  ~LabelKdf() {
    if (!_buffer.isEmpty()) sodium_memzero(_buffer.data(), static_cast<std::size_t>(_buffer.size()));
    // Wiped as well because it holds the whole digest, of which callers get only the first 32
    // bytes.
    sodium_memzero(_out.data(), _out.size());
  }
  LabelKdf(const LabelKdf&) = delete;
  LabelKdf& operator=(const LabelKdf&) = delete;

  // The first 32 bytes of hash(key || extra || label).
  void derive(Bytes key, Bytes extra, Key32& out) {
    const std::size_t prefix = key.size() + extra.size();
    // The label's offset is the combined length of key and extra, so it is copied again only when
    // that changes: 32 for a step from a 32-byte key, 64 for a mix with a 32-byte public key. The
    // empty check covers a first call whose prefix equals the initial 0.
    if (prefix != _prefix || _buffer.isEmpty()) {
      // Wiped before the resize, because growing past the inline storage moves the bytes and would
      // leave the old key behind.
      if (!_buffer.isEmpty()) sodium_memzero(_buffer.data(), static_cast<std::size_t>(_buffer.size()));
      const Bytes label = _label.bytes();
      _buffer.resize(static_cast<qsizetype>(prefix + label.size()));
      std::copy(label.begin(), label.end(), _buffer.begin() + static_cast<std::ptrdiff_t>(prefix));
      _prefix = prefix;
    }
    std::copy(key.begin(), key.end(), _buffer.begin());
    std::copy(extra.begin(), extra.end(), _buffer.begin() + static_cast<std::ptrdiff_t>(key.size()));
    // The digest must fit the 64 bytes of _out and be at least 32 long, or the copy below would
    // hand out bytes this hash did not write.
    const std::size_t n = ccc_primitives::digestBytes(_digest);
    ccc_primitives::digest(_digest, {_buffer.constData(), static_cast<std::size_t>(_buffer.size())},
                           {_out.data(), n});
    std::copy_n(_out.begin(), out.size(), out.begin());
  }
  void derive(Bytes key, Key32& out) { derive(key, {}, out); }

 private:
  ccc_primitives::Digest _digest;
  Label _label;
  QVarLengthArray<std::uint8_t, 256> _buffer;
  std::size_t _prefix = 0;
  std::array<std::uint8_t, 64> _out{};
};

// A chain key being walked; wiped when it goes.
class WalkedChain {
  static constexpr qsizetype keyBytesOnStack = 64;

 public:
  explicit WalkedChain(const QByteArray& start) {
    set(bytesOf(start));
  }
  ~WalkedChain() {
    if (!_key.isEmpty()) sodium_memzero(_key.data(), static_cast<std::size_t>(_key.size()));
  }
  WalkedChain(const WalkedChain&) = delete;
  WalkedChain& operator=(const WalkedChain&) = delete;

  Bytes bytes() const { return {_key.constData(), static_cast<std::size_t>(_key.size())}; }
  QByteArray copy() const { return toQByteArray(bytes()); }
  void step(LabelKdf& kdf) { apply(kdf, {}); }
  void mix(LabelKdf& kdf, Bytes publicKey) { apply(kdf, publicKey); }

 private:
  void apply(LabelKdf& kdf, Bytes extra) {
    // Derived into a separate buffer because set wipes _key before copying, so its argument must
    // never view _key.
    Key32 next;
    kdf.derive(bytes(), extra, next);
    set(next);
    sodium_memzero(next.data(), next.size());
  }
  void set(Bytes key) {
    if (!_key.isEmpty()) sodium_memzero(_key.data(), static_cast<std::size_t>(_key.size()));
    _key.resize(static_cast<qsizetype>(key.size()));
    std::copy(key.begin(), key.end(), _key.begin());
  }
  QVarLengthArray<std::uint8_t, keyBytesOnStack> _key;
};

// The public keys recorded at counters in [from, to), in ascending order.
std::vector<std::pair<qint64, QByteArray>> publicKeysBetween(const ByteValuesMap& keys, qint64 from,
                                                             qint64 to) {
  // A list of the walk's own, since the walk keeps an iterator into it across pauses in which the
  // state's map may change.
  std::vector<std::pair<qint64, QByteArray>> out;
  for (auto it = keys.lowerBound(from); it != keys.end() && it->first < to; ++it) {
    out.emplace_back(it->first, it->second);
  }
  return out;
}

bool isRatchetBoundary(const CCCData& ccc, qint64 counter) {
  // A frequency of 0 or less turns boundaries off, and counter 0 is never one: with 50 they fall
  // at 50, 100, 150.
  return ccc.ratchetFrequency > 0 && counter > 0 && counter % ccc.ratchetFrequency == 0;
}

void requireState(const std::shared_ptr<RatchetState>& state) {
  if (!state) throw std::invalid_argument("Ratchet operation without a state");
}

// Refuses a walk from `from` to `counter` longer than the limit, before any hashing.
void requireWithinReach(qint64 from, qint64 counter) {
  // The unsigned difference cannot overflow even for a negative `from`. From 0, counter 1,048,576
  // passes and 1,048,577 throws; a counter at or below `from` needs no steps and passes.
  if (counter > from && static_cast<quint64>(counter) - static_cast<quint64>(from) >
                            static_cast<quint64>(RatchetEngine::maxWalkSteps)) {
    throw RatchetWalkLimitError(counter, from, RatchetEngine::maxWalkSteps);
  }
}

// Lets the event loop run what is waiting, then resumes on the same thread.
QCoro::Task<> yieldToEventLoop() {
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// The next counter at which a long walk pauses: every stepsBetweenYields steps, none in a
// walk that is not longer than that.
qint64 pauseAt(qint64 at, qint64 target, bool yields) {
  // From 0 to 20,000 the stretches end at 8,192, 16,384 and 20,000.
  return yields ? std::min(target, at + RatchetEngine::stepsBetweenYields) : target;
}

}  // namespace

RatchetWalkLimitError::RatchetWalkLimitError(qint64 counter, qint64 from, qint64 limit)
    : std::runtime_error(
          "Ratchet counter " + std::to_string(counter) + " lies " +
          std::to_string(static_cast<quint64>(counter) - static_cast<quint64>(from)) +
          " steps beyond counter " + std::to_string(from) + "; at most " + std::to_string(limit) +
          " steps are walked"),
      _counter(counter),
      _from(from) {}

QString ratchetTransitionErrorCodeName(RatchetTransitionErrorCode code) {
  switch (code) {
    case RatchetTransitionErrorCode::missingRk:
      return QStringLiteral("missingRk");
    case RatchetTransitionErrorCode::missingRkc:
      return QStringLiteral("missingRkc");
    case RatchetTransitionErrorCode::invalidRkType:
      return QStringLiteral("invalidRkType");
    case RatchetTransitionErrorCode::invalidRkcType:
      return QStringLiteral("invalidRkcType");
    case RatchetTransitionErrorCode::invalidRkcValue:
      return QStringLiteral("invalidRkcValue");
    case RatchetTransitionErrorCode::rkcMismatch:
      return QStringLiteral("rkcMismatch");
    case RatchetTransitionErrorCode::invalidRkEncoding:
      return QStringLiteral("invalidRkEncoding");
    case RatchetTransitionErrorCode::invalidRkLength:
      return QStringLiteral("invalidRkLength");
    case RatchetTransitionErrorCode::missingRatchetState:
      return QStringLiteral("missingRatchetState");
  }
  return QStringLiteral("missingRk");
}

// _what is built from summary(), which reads the other fields. Members are initialised in
// declaration order, so _what must stay declared last in the class.
RatchetTransitionException::RatchetTransitionException(RatchetTransitionErrorCode code,
                                                       std::optional<QString> channel,
                                                       qint64 incomingCounter,
                                                       std::optional<qint64> payloadCounter,
                                                       QString detail)
    : code(code),
      channel(std::move(channel)),
      incomingCounter(incomingCounter),
      payloadCounter(payloadCounter),
      detail(std::move(detail)),
      _what(summary().toStdString()) {}

QString RatchetTransitionException::summary() const {
  // The channel uuid is the only secret input of the channel's keys: shown by its fingerprint.
  return QLatin1Char('[') + ratchetTransitionErrorCodeName(code) + QStringLiteral("] channel=") +
         (channel ? Zlog::fingerprint(*channel) : QStringLiteral("unknown")) +
         QStringLiteral(" incomingCounter=") + QString::number(incomingCounter) +
         QStringLiteral(" payloadCounter=") + QString::number(payloadCounter.value_or(-1)) +
         QStringLiteral(" detail=") + detail;
}

QCoro::Task<std::shared_ptr<RatchetState>> RatchetEngine::initializeFromRoot(CCCData ccc,
                                                                             QString channelUuid,
                                                                             QByteArray rootKey,
                                                                             QString senderUuid) {
  const QByteArray chainKey =
      co_await deriveCounter0ChainKey(ccc, channelUuid, rootKey, senderUuid);
  auto state = std::make_shared<RatchetState>(ByteValues(rootKey), ByteValues(chainKey),
                                              channelUuid, senderUuid);
  // No step has been taken yet, so checkpoint 0 equals the current chain key. It gives
  // deriveKeyForOldMessage a start for counters below the next checkpoint, and thinning keeps it
  // as the lowest entry.
  state->checkpoints.insert(0, ByteValues(chainKey));
  co_return state;
}

QCoro::Task<QByteArray> RatchetEngine::deriveCounter0ChainKey(CCCData ccc, QString channelUuid,
                                                              QByteArray rootKey,
                                                              QString senderUuid) {
  LabelKdf kdf(digestOf(ccc), chainLabel(channelUuid, senderUuid));
  Key32 chain;
  kdf.derive(bytesOf(rootKey), chain);
  QByteArray out = toQByteArray(chain);
  sodium_memzero(chain.data(), chain.size());
  co_return out;
}

QCoro::Task<QByteArray> RatchetEngine::deriveCounter0MessageKey(CCCData ccc, QString channelUuid,
                                                                QByteArray rootKey,
                                                                QString senderUuid) {
  const QByteArray chain = co_await deriveCounter0ChainKey(ccc, channelUuid, rootKey, senderUuid);
  co_return _deriveMessageKey(ccc, chain, 0, channelUuid);
}

// With ratchetFrequency 50 and lastSentCounter 49, key 50 is derived and checkpoint 50 stored
// before the new public key is mixed in. The receiver learns that key from message 50 itself, so
// message 51 is the first that may depend on it.
QCoro::Task<RatchetAdvanceResult> RatchetEngine::advanceSending(
    CCCData ccc, std::shared_ptr<RatchetState> state) {
  requireState(state);
  const qint64 n = state->lastSentCounter + 1;
  // Without the per-message step the chain key stays the same between boundaries, and only the
  // counter in the message label tells the keys apart.
  if (ccc.symmetricRatchetEveryMessage) {
    LabelKdf step(digestOf(ccc), stepLabel(state->channel));
    WalkedChain chain(state->chainKey);
    chain.step(step);
    state->chainKey = chain.copy();
  }
  RatchetAdvanceResult result;
  result.messageKey = _deriveMessageKey(ccc, state->chainKey, n, state->channel);
  result.counter = n;
  // Set before the boundary block, because performAsymmetricRatchet records lastSentCounter as the
  // counter of the mix.
  state->lastSentCounter = n;
  if (isRatchetBoundary(ccc, n)) {
    state->checkpoints.insert(n, ByteValues(state->chainKey));
    _capCheckpoints(*state);
    const QByteArray publicKey = co_await performAsymmetricRatchet(ccc, state);
    state->asymmetricRatchetPublicKeys.insert(n, ByteValues(publicKey));
    result.newPublicKey = publicKey;
  }
  co_return result;
}

// The chain takes in the public key itself and no shared secret is computed, so whoever holds the
// chain key and sees the public key reaches the same new chain key. The key is not added to
// asymmetricRatchetPublicKeys here; advanceSending does that, and later walks depend on it.
QCoro::Task<QByteArray> RatchetEngine::performAsymmetricRatchet(
    CCCData ccc, std::shared_ptr<RatchetState> state) {
  requireState(state);
  Key32 publicKey, privateKey;
  ccc_primitives::x25519Keypair(publicKey, privateKey);
  LabelKdf asymmetric(digestOf(ccc), asymmetricLabel(state->channel));
  WalkedChain chain(state->chainKey);
  chain.mix(asymmetric, publicKey);
  state->chainKey = chain.copy();
  state->dhPrivateKey = ByteValues(toQByteArray(privateKey));
  sodium_memzero(privateKey.data(), privateKey.size());
  const QByteArray pub = toQByteArray(publicKey);
  state->dhPublicKey = ByteValues(pub);
  state->lastAsymmetricRatchetCounter = state->lastSentCounter;
  co_return pub;
}

// Each pass of the inner loop takes the chain from counter d to d + 1: first the public key
// recorded at d, then the symmetric step.
QCoro::Task<RatchetAdvanceResult> RatchetEngine::advanceReceiving(
    CCCData ccc, qint64 counter, std::shared_ptr<RatchetState> state) {
  requireState(state);
  const qint64 from = state->lastReceivedCounter;
  if (counter <= from) {
    throw std::invalid_argument("advanceReceiving needs a counter above the last received one");
  }
  requireWithinReach(from, counter);

  const ccc_primitives::Digest digest = digestOf(ccc);
  LabelKdf step(digest, stepLabel(state->channel));
  LabelKdf asymmetric(digest, asymmetricLabel(state->channel));
  const qint64 interval = checkpointInterval(ccc);
  const auto publicKeys = publicKeysBetween(state->asymmetricRatchetPublicKeys, from, counter);
  auto nextKey = publicKeys.begin();

  WalkedChain chain(state->chainKey);
  qint64 lastAsymmetric = state->lastAsymmetricRatchetCounter;
  std::optional<QByteArray> remote;
  std::vector<std::pair<qint64, QByteArray>> newCheckpoints;

  const bool yields = counter - from > stepsBetweenYields;
  qint64 d = from;
  while (d < counter) {
    const qint64 pause = pauseAt(d, counter, yields);
    for (; d < pause; ++d) {
      // The list is ascending, so one iterator is enough. It moves on even when the mix is
      // skipped, or it would stay on this key and miss the later ones.
      if (nextKey != publicKeys.end() && nextKey->first == d) {
        // A key at `from` may already be in the chain: after message 50
        // applyRemoteAsymmetricRatchet mixes its key and sets lastAsymmetricRatchetCounter to 50,
        // so the walk to 51 meets key 50 again at d = 50 and must skip it.
        if (lastAsymmetric < d) {
          chain.mix(asymmetric, bytesOf(nextKey->second));
          remote = nextKey->second;
          lastAsymmetric = d;
        }
        ++nextKey;
      }
      if (ccc.symmetricRatchetEveryMessage) chain.step(step);
      // The chain is now at d + 1, before any key recorded there: with interval 100, d = 99 stores
      // checkpoint 100, and a key of counter 100 is mixed in on the next pass.
      if ((d + 1) % interval == 0) newCheckpoints.emplace_back(d + 1, chain.copy());
    }
    if (d < counter) co_await yieldToEventLoop();
  }

  // No co_await follows, so other work on this thread sees either the old state or all of the new
  // one.
  state->chainKey = chain.copy();
  state->lastReceivedCounter = counter;
  if (remote) {
    state->remoteDhPublicKey = ByteValues(*remote);
    state->lastAsymmetricRatchetCounter = lastAsymmetric;
  }
  for (const auto& [at, key] : newCheckpoints) state->checkpoints.insert(at, ByteValues(key));
  _capCheckpoints(*state);

  RatchetAdvanceResult result;
  result.messageKey = _deriveMessageKey(ccc, state->chainKey, counter, state->channel);
  result.counter = counter;
  co_return result;
}

QCoro::Task<RatchetAdvanceResult> RatchetEngine::deriveKeyForOldMessage(
    CCCData ccc, std::shared_ptr<RatchetState> state, qint64 counter) {
  requireState(state);
  // The nearest checkpoint at or below the counter; from 0 with checkpoint 0 (or the current
  // chain key when there is none) when none is.
  const ByteValuesMap::Entry* nearest = state->checkpoints.floorEntry(counter);
  const ByteValues* start = nearest ? &nearest->second : state->checkpoints.find(0);
  qint64 j = nearest ? nearest->first : 0;
  requireWithinReach(j, counter);

  const ccc_primitives::Digest digest = digestOf(ccc);
  LabelKdf step(digest, stepLabel(state->channel));
  LabelKdf asymmetric(digest, asymmetricLabel(state->channel));
  const auto publicKeys = publicKeysBetween(state->asymmetricRatchetPublicKeys, j, counter);
  auto nextKey = publicKeys.begin();
  // Held by value: the state may change while a long walk lets other work run.
  WalkedChain chain(start ? QByteArray(*start) : QByteArray(state->chainKey));
  const QString channel = state->channel;

  const bool yields = counter - j > stepsBetweenYields;
  while (j < counter) {
    const qint64 pause = pauseAt(j, counter, yields);
    for (; j < pause; ++j) {
      // No test against lastAsymmetricRatchetCounter here, since a checkpoint is taken before its
      // own counter's key is mixed in. From checkpoint 50 to counter 53, key 50 goes in at j = 50,
      // then come the steps to 51, 52 and 53.
      if (nextKey != publicKeys.end() && nextKey->first == j) {
        chain.mix(asymmetric, bytesOf(nextKey->second));
        ++nextKey;
      }
      if (ccc.symmetricRatchetEveryMessage) chain.step(step);
    }
    if (j < counter) co_await yieldToEventLoop();
  }

  RatchetAdvanceResult result;
  const QByteArray chainKey = chain.copy();
  result.messageKey = _deriveMessageKey(ccc, chainKey, counter, channel);
  result.counter = counter;
  // Looked up after the walk, since the state may have gained this checkpoint during a pause.
  if (isRatchetBoundary(ccc, counter) && !state->checkpoints.contains(counter)) {
    state->checkpoints.insert(counter, ByteValues(chainKey));
    _capCheckpoints(*state);
  }
  co_return result;
}

// Run it once for each received key, after advanceReceiving for the carrying message and before
// the next advance: it takes lastReceivedCounter as the key's counter, so a later call would file
// the key under the wrong one.
QCoro::Task<> RatchetEngine::applyRemoteAsymmetricRatchet(CCCData ccc, QByteArray publicKey,
                                                          std::shared_ptr<RatchetState> state) {
  requireState(state);
  LabelKdf asymmetric(digestOf(ccc), asymmetricLabel(state->channel));
  WalkedChain chain(state->chainKey);
  chain.mix(asymmetric, bytesOf(publicKey));
  state->chainKey = chain.copy();
  state->remoteDhPublicKey = ByteValues(publicKey);
  // Tells the next advanceReceiving that this key is already in the chain; the entry below lets
  // deriveKeyForOldMessage mix it in again when it replays from a checkpoint.
  state->lastAsymmetricRatchetCounter = state->lastReceivedCounter;
  state->asymmetricRatchetPublicKeys.insert(state->lastReceivedCounter, ByteValues(publicKey));
  co_return;
}

// With lastReceivedCounter 1,200 and checkpoints at 0, 500 and 1,000, counter 1,210 takes 10 steps
// and counter 730 takes 230. Public keys mixed on the way are not counted.
qint64 RatchetEngine::walkSteps(const RatchetState& state, qint64 counter) {
  if (counter > state.lastReceivedCounter) return counter - state.lastReceivedCounter;
  const ByteValuesMap::Entry* nearest = state.checkpoints.floorEntry(counter);
  return counter - (nearest ? nearest->first : 0);
}

qint64 RatchetEngine::checkpointInterval(const CCCData& ccc) {
  // 0 gives 500, 20 gives 100 and 250 stays 250. A result above 0 also keeps the modulo in
  // advanceReceiving from dividing by zero.
  if (ccc.checkpointInterval < 1) return defaultCheckpointInterval;
  return std::max(ccc.checkpointInterval, minCheckpointInterval);
}

void RatchetEngine::_capCheckpoints(RatchetState& state) {
  // Each pass about halves the map: 1,025 entries have indexes 0 to 1,024, of which the 513 even
  // ones stay. The loop ends only while maxCheckpoints is at least 2, because two entries are
  // thinned to the same two.
  while (state.checkpoints.size() > maxCheckpoints) {
    const QList<ByteValuesMap::Entry>& all = state.checkpoints.entries();
    const qsizetype last = all.size() - 1;
    ByteValuesMap kept;
    for (qsizetype i = 0; i <= last; ++i) {
      // The test goes by position, not by counter. The newest can sit at an odd index, as with
      // 1,026 entries, and needs its own condition.
      if (i == 0 || i == last || i % 2 == 0) kept.insert(all[i].first, all[i].second);
    }
    state.checkpoints = std::move(kept);
  }
}

QByteArray RatchetEngine::_kdf(const CCCData& ccc, const QByteArray& key, const QString& label) {
  LabelKdf kdf(digestOf(ccc), textLabel(label));
  Key32 out;
  kdf.derive(bytesOf(key), out);
  QByteArray result = toQByteArray(out);
  sodium_memzero(out.data(), out.size());
  return result;
}

// The counter enters through the label only and the chain key is left unchanged, so deriving a
// message key never advances the chain and can be repeated.
QByteArray RatchetEngine::_deriveMessageKey(const CCCData& ccc, const QByteArray& chainKey,
                                            qint64 counter, const QString& channelUuid) {
  LabelKdf kdf(digestOf(ccc), messageLabel(channelUuid, counter));
  Key32 out;
  kdf.derive(bytesOf(chainKey), out);
  QByteArray result = toQByteArray(out);
  sodium_memzero(out.data(), out.size());
  return result;
}

QByteArray RatchetEngine::_intToBytes8(qint64 counter) {
  QByteArray out(8, Qt::Uninitialized);
  const auto n = static_cast<quint64>(counter);
  // The loop writes all eight bytes, so nothing uninitialised remains: 300 gives six zeros, then
  // 0x01 at shift 8 and 0x2C at shift 0.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(n >> (56 - 8 * i));
  return out;
}

QByteArray RatchetEngine::_hashBytes(const QByteArray& bytes, CccKdfFunction hash) {
  return CccKeySchedule::_hashBytes(bytes, hash);
}

}  // namespace tzm
