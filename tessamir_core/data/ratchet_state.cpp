/*
 * Stores ratchet states with their channel, secret keys and checkpoints sealed. On read, the
 * adapter opens the sealed values in the decoded field table and the schema then fills the record
 * by its usual rules; on write, it puts sealed text in place of the secret fields. The channel is
 * opened first, because the contexts of the keys contain it. Sealed and encoded forms are kept in
 * the record's _sealCache, so an unchanged key need not be sealed again at each save. A state that
 * did not open is marked, and write refuses it.
 */
#include "tessamir_core/data/ratchet_state.h"

#include <algorithm>
#include <cstdint>

#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

constexpr int kRootKey = 0;
constexpr int kChainKey = 1;
constexpr int kCheckpoints = 5;
constexpr int kChannel = 6;
constexpr int kSender = 7;
constexpr int kDhPrivateKey = 8;
constexpr int kAsymmetricRatchetPublicKeys = 12;

// Knows three numbers only: whatever is neither kRootKey nor kChainKey gives dhPrivateKey, so
// another sealed field would need its own case here.
const QString& fieldName(int number) {
  static const QString root = QStringLiteral("rootKey");
  static const QString chain = QStringLiteral("chainKey");
  static const QString dh = QStringLiteral("dhPrivateKey");
  return number == kRootKey ? root : number == kChainKey ? chain : dh;
}

// Gives each checkpoint its own seal context, such as checkpoints[5]. Read and write both build it
// here and must agree on the text.
QString checkpointField(qint64 counter) {
  return QStringLiteral("checkpoints[") + QString::number(counter) + QLatin1Char(']');
}

const QString& channelField() {
  static const QString channel = QStringLiteral("channel");
  return channel;
}

std::optional<QString> textOf(const std::map<int, stowbin::Value>& table, int number) {
  auto it = table.find(number);
  if (it == table.end() || !it->second.is<std::string>()) return std::nullopt;
  return toQString(it->second.as<std::string>());
}

// The index of the first entry at or above `counter`.
std::size_t hotFrom(const ByteValuesMap& map, qint64 counter) {
  // With counters 3, 5 and 8, a counter of 6 gives 2, and 9 gives 3, the size, which leaves no
  // entry to handle.
  return static_cast<std::size_t>(map.lowerBound(counter) - map.begin());
}

}  // namespace

RatchetState::RatchetState(ByteValues rootKey, ByteValues chainKey, QString channel, QString sender)
    : rootKey(std::move(rootKey)),
      chainKey(std::move(chainKey)),
      channel(std::move(channel)),
      sender(std::move(sender)) {}

std::shared_ptr<RatchetState> RatchetState::snapshot() const {
  // Field by field, so that nothing of a box binding comes along; the byte lists detach from
  // this state's on their first change.
  auto s = std::make_shared<RatchetState>(rootKey, chainKey, channel, sender);
  s->lastSentCounter = lastSentCounter;
  s->lastReceivedCounter = lastReceivedCounter;
  s->checkpoints = checkpoints;
  s->dhPrivateKey = dhPrivateKey;
  s->dhPublicKey = dhPublicKey;
  s->remoteDhPublicKey = remoteDhPublicKey;
  s->lastAsymmetricRatchetCounter = lastAsymmetricRatchetCounter;
  s->asymmetricRatchetPublicKeys = asymmetricRatchetPublicKeys;
  // The mark must come along: without it write would accept the copy of an unopened state and
  // store its empty keys.
  s->_unsealFailed = _unsealFailed;
  return s;
}

QString RatchetState::boxKey(const SecretSealer& sealer, const QString& channel,
                             const QString& sender) {
  return QString::fromLatin1(
      sealer.keyedId(QByteArray(kBoxKeyPurpose), {channel.toUtf8(), sender.toUtf8()}).toHex());
}

QString RatchetState::toString() const {
  // This form of arg fills all places in one pass, so a sender containing %3 is not itself filled
  // in. The maps appear as counts and the channel as a fingerprint.
  return QStringLiteral(
             "RatchetState{channel: %1, sender: %2, sent: %3, recv: %4, checkpoints: "
             "%5, asymKeys: %6}")
      .arg(Zlog::fingerprint(channel), sender, QString::number(lastSentCounter),
           QString::number(lastReceivedCounter), QString::number(checkpoints.size()),
           QString::number(asymmetricRatchetPublicKeys.size()));
}

bool RatchetState::equals(const RatchetState& o) const {
  // Compares the twelve stored fields and leaves out _unsealFailed and _sealCache, so what has
  // been cached does not affect equality.
  return rootKey == o.rootKey && chainKey == o.chainKey && lastSentCounter == o.lastSentCounter &&
         lastReceivedCounter == o.lastReceivedCounter && checkpoints == o.checkpoints &&
         channel == o.channel && sender == o.sender && dhPrivateKey == o.dhPrivateKey &&
         dhPublicKey == o.dhPublicKey && remoteDhPublicKey == o.remoteDhPublicKey &&
         lastAsymmetricRatchetCounter == o.lastAsymmetricRatchetCounter &&
         asymmetricRatchetPublicKeys == o.asymmetricRatchetPublicKeys;
}

const RecordSchema<RatchetState>& RatchetState::schema() {
  static const RecordSchema<RatchetState> s = [] {
    RecordSchema<RatchetState> r;
    r.required(kRootKey, "rootKey", &RatchetState::rootKey)
        .required(kChainKey, "chainKey", &RatchetState::chainKey)
        .withDefault(3, "lastSentCounter", &RatchetState::lastSentCounter, 0)
        .withDefault(4, "lastReceivedCounter", &RatchetState::lastReceivedCounter, 0)
        .withDefault(kCheckpoints, "checkpoints", &RatchetState::checkpoints, ByteValuesMap())
        .required(kChannel, "channel", &RatchetState::channel)
        .required(kSender, "sender", &RatchetState::sender)
        .keep(kDhPrivateKey, "dhPrivateKey", &RatchetState::dhPrivateKey)
        .keep(9, "dhPublicKey", &RatchetState::dhPublicKey)
        .keep(10, "remoteDhPublicKey", &RatchetState::remoteDhPublicKey)
        .withDefault(11, "lastAsymmetricRatchetCounter",
                     &RatchetState::lastAsymmetricRatchetCounter, 0)
        .withDefault(kAsymmetricRatchetPublicKeys, "asymmetricRatchetPublicKeys",
                     &RatchetState::asymmetricRatchetPublicKeys, ByteValuesMap());
    return r;
  }();
  return s;
}

RatchetStateAdapter::RatchetStateAdapter(int typeId, std::shared_ptr<RecordSealing> sealing)
    : stowbin::TypeAdapter<RatchetState>(typeId), _sealing(std::move(sealing)) {
  // Checked once here because read and write use _sealing without a test of their own.
  if (!_sealing) throw std::invalid_argument("RatchetStateAdapter needs a sealing context");
}

std::shared_ptr<RatchetState> RatchetStateAdapter::read(stowbin::BinaryReader& reader) {
  auto record = RatchetState::forRead();
  // The callback works on the decoded table before the field rules run, so it may replace values
  // but must leave each in a form its rule accepts.
  RatchetState::schema().read(reader, *record, [&](std::map<int, stowbin::Value>& table) {
    // Without both texts the fields' own rules report the body.
    const auto sender = textOf(table, kSender);
    auto channel = textOf(table, kChannel);
    if (!sender || !channel) return;
    const SecretSealer& sealer = _sealing->sealer();
    bool plain = false;
    QString owner;
    // A sealed key becomes the plain list of integers the field's rule reads; a plain one is
    // left as it is. Anything else is left to the field's rule.
    auto open = [&](stowbin::Value& v, const QString& field) {
      // Null, as dhPrivateKey may be, counts neither as sealed nor as plain. A text that is not
      // sealed sets no mark either.
      if (v.is<std::string>()) {
        const QString stored = toQString(v.as<std::string>());
        if (SecretSealer::isSealed(stored)) {
          v = FieldCodec<ByteValues>::toValue(
              sealer.open(stored, {RatchetState::kTypeId, field, owner}));
        }
      } else if (!v.isNull()) {
        plain = true;
      }
    };
    try {
      if (SecretSealer::isSealed(*channel)) {
        // The context names the sender and not the owner, since the owner is made from the
        // channel, which is still unknown at this point.
        const QByteArray opened =
            sealer.open(*channel, {RatchetState::kTypeId, channelField(), *sender});
        channel = QString::fromUtf8(opened);
        table[kChannel] = stowbin::Value(toStdString(*channel));
      } else {
        plain = true;
      }
      // Must be set before the first call of open, which captures owner by reference and uses it
      // in the context.
      owner = *channel + QLatin1Char('_') + *sender;
      for (int number : {kRootKey, kChainKey, kDhPrivateKey}) {
        auto it = table.find(number);
        if (it != table.end()) open(it->second, fieldName(number));
      }
      auto cp = table.find(kCheckpoints);
      if (cp != table.end() && cp->second.is<stowbin::ValueMap>()) {
        stowbin::ValueMap opened;
        for (const auto& [key, value] : cp->second.as<stowbin::ValueMap>()) {
          stowbin::Value v = value;
          open(v, checkpointField(detail::toInteger(key, "checkpoints")));
          opened.set(key, std::move(v));
        }
        cp->second = stowbin::Value(std::move(opened));
      }
    } catch (const SealError& e) {
      // One value that does not open discards the whole set, those already opened included, so
      // real keys are not mixed with empty ones. The required fields get empty values that their
      // rules accept; the erased ones become nullopt and an empty map. The sender and the counters
      // remain. Only SealError is handled here; another exception leaves read.
      record->_unsealFailed = true;
      for (int number : {kRootKey, kChainKey}) table[number] = stowbin::Value(stowbin::IntList());
      table[kChannel] = stowbin::Value(std::string());
      table.erase(kDhPrivateKey);
      table.erase(kCheckpoints);
      Zlog::log()->error(QStringLiteral("[SEAL] ERR: RatchetState of sender %1: its sealed channel "
                                        "and keys do not open; the state is read without them")
                             .arg(Zlog::fingerprint(*sender)),
                         e);
      return;
    }
    // One plain value is enough, so a partly sealed record is noted as well.
    if (plain) {
      _sealing->notePlainRead(RatchetState::kTypeId, owner);
      Zlog::log()->info(QStringLiteral("[SEAL] RatchetState %1: channel or keys stored in plain "
                                       "form; they are sealed at the next write")
                            .arg(Zlog::fingerprint(owner)));
    }
  });
  return record;
}

void RatchetStateAdapter::write(stowbin::BinaryWriter& writer, const RatchetState& record) {
  RatchetState::SealCache& cache = record._sealCache;
  // The owner text the last write kept, when it is still channel_sender: a state is saved at
  // every message and is not built again for it.
  const qsizetype channelSize = record.channel.size();
  // The length is tested first, so at(channelSize) lies within the text. Channel "ab" and sender
  // "c" need four characters, "ab" in front, an underscore at index 2 and "c" at the end; together
  // the tests prove equality without building a string.
  const bool ownerKept = cache.owner.size() == channelSize + 1 + record.sender.size() &&
                         cache.owner.startsWith(record.channel) &&
                         cache.owner.at(channelSize) == QLatin1Char('_') &&
                         cache.owner.endsWith(record.sender);
  const QString owner = ownerKept ? cache.owner : record.stowbinKey();
  // Tested before this method writes anything, so a refusal adds no partial body to the writer.
  if (record.unsealFailed()) {
    throw SealError("RatchetState " + Zlog::fingerprint(owner).toStdString() +
                    ": its sealed keys did not open; writing the state would lose them");
  }
  const SecretSealer& sealer = _sealing->sealer();
  const QByteArray& keyId = sealer.keyId();
  // Sealed forms belong to one key and one owner, so a change of either drops the whole cache, the
  // encoded maps included.
  if (cache.keyId != keyId || cache.owner != owner) {
    cache = {};
    cache.keyId = keyId;
    cache.owner = owner;
  }
  using SealedForm = RatchetState::SealedForm;
  const auto isFor = [](const SealedForm& form, const QByteArray& key) {
    // Compares addresses, not bytes: the form shares the key's buffer, and a changed key detaches
    // into another one. Equal bytes in a different buffer are merely sealed again.
    return form.plain.constData() == key.constData() && form.plain.size() == key.size();
  };
  const auto sealed = [&](const QByteArray& key, const QString& field) {
    return SealedForm{key, toStdString(sealer.seal(key, {RatchetState::kTypeId, field, owner}))};
  };
  const auto reuse = [&](std::optional<SealedForm>& slot, const QByteArray& key,
                         const QString& field) -> const std::string& {
    if (!slot || !isFor(*slot, key)) slot = sealed(key, field);
    return slot->sealed;
  };
  if (cache.sealedChannel.empty() || cache.channel != record.channel) {
    cache.channel = record.channel;
    cache.sealedChannel = toStdString(sealer.seal(
        record.channel.toUtf8(), {RatchetState::kTypeId, channelField(), record.sender}));
  }
  // Each field here is written straight from the cache: a value built for it would be thrown
  // away, and the maps' values would cost a save their whole history.
  const auto sealedText = [&writer](const std::string& sealed) {
    writer.writeStringValue(sealed);
    return true;
  };
  // True means the callback has written the value, false leaves the field to the schema. Each case
  // must therefore write exactly one value before it returns true.
  RatchetState::schema().writeOwn(writer, record, [&](int number, stowbin::BinaryWriter&) {
    switch (number) {
      case kChannel:
        return sealedText(cache.sealedChannel);
      case kRootKey:
        return sealedText(reuse(cache.rootKey, record.rootKey, fieldName(kRootKey)));
      case kChainKey:
        return sealedText(reuse(cache.chainKey, record.chainKey, fieldName(kChainKey)));
      case kDhPrivateKey:
        if (!record.dhPrivateKey) {
          // Drops the cached form too, so the cache does not hold on to a key the state has given
          // up.
          cache.dhPrivateKey.reset();
          writer.writeNull();
          return true;
        }
        return sealedText(
            reuse(cache.dhPrivateKey, *record.dhPrivateKey, fieldName(kDhPrivateKey)));
      case kCheckpoints: {
        // Both in counter order: one pass finds each checkpoint's earlier form.
        const auto& all = record.checkpoints.entries();
        // Only checkpoints from _storedFrom on are gone through; those below it are left to the
        // entries storedCheckpoints already holds.
        const std::size_t first = hotFrom(record.checkpoints, record._storedFrom);
        std::vector<std::pair<qint64, SealedForm>> forms;
        forms.reserve(static_cast<std::size_t>(all.size()) - first);
        auto earlier = cache.checkpoints.begin();
        std::size_t firstSealed = SIZE_MAX;
        for (auto entry = all.begin() + static_cast<qsizetype>(first); entry != all.end();
             ++entry) {
          const auto& [counter, key] = *entry;
          while (earlier != cache.checkpoints.end() && earlier->first < counter) ++earlier;
          const bool same = earlier != cache.checkpoints.end() && earlier->first == counter &&
                            isFor(earlier->second, key);
          // Keeps the position of the first new seal. With counters 5, 6, 7 and kept forms for 5
          // and 7, it is 1, so the encoded entries for 6 and 7 are made again while 7 keeps its
          // sealed text.
          if (!same) firstSealed = std::min(firstSealed, forms.size());
          forms.emplace_back(
              counter, same ? std::move(earlier->second) : sealed(key, checkpointField(counter)));
        }
        // Must be replaced before update runs, whose callback reads these forms. They begin at
        // first, so an index into them counts from there.
        cache.checkpoints = std::move(forms);
        // The stored entries must hold the sealed texts just kept: one sealed anew (its earlier
        // form lost to a failed write, say) is encoded anew with all after it.
        cache.storedCheckpoints.forgetFrom(firstSealed);
        cache.storedCheckpoints.update(
            record.checkpoints, first, [&](std::size_t index, qint64, const ByteValues&) {
              return stowbin::Value(cache.checkpoints[index].second.sealed);
            });
        cache.storedCheckpoints.write(writer);
        return true;
      }
      case kAsymmetricRatchetPublicKeys:
        cache.storedPublicKeys.update(
            record.asymmetricRatchetPublicKeys,
            hotFrom(record.asymmetricRatchetPublicKeys, record._storedFrom),
            [](std::size_t, qint64, const ByteValues& key) {
              return FieldCodec<ByteValues>::toValue(key);
            });
        cache.storedPublicKeys.write(writer);
        return true;
      default:
        return false;
    }
  });
  // Reached only when the whole body was written; an exception above skips it.
  _sealing->noteSealedWrite(RatchetState::kTypeId, owner);
}

}  // namespace tzm
