// The ratchet of one sender in one channel: the keys its message keys come from, how far it has
// advanced each way, checkpoints for re-deriving older keys, and the X25519 keys of the
// asymmetric steps. The cipher chain advances it; its box holds the key material sealed.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessamir_core/data/record_schema.h"
#include "tessamir_core/data/record_schema_map_bytes.h"
#include "tessamir_core/data/record_sealing.h"
#include "tessamir_core/data/record_type_ids.h"
#include "tessamir_core/data/stored_record.h"

namespace tzm {

class RatchetState final : public StowbinObject {
 public:
  static constexpr int kTypeId = record_type_id::kRatchetState;

  ByteValues rootKey;   // secret; never changed after the state is made
  ByteValues chainKey;  // secret; each ratchet step replaces it
  qint64 lastSentCounter = 0;
  qint64 lastReceivedCounter = 0;
  ByteValuesMap checkpoints;  // counter -> chain key (secret); counter 0 holds the first one
  QString channel;            // the channel's uuid
  QString sender;             // the sender's user id
  std::optional<ByteValues> dhPrivateKey;  // secret
  std::optional<ByteValues> dhPublicKey;
  std::optional<ByteValues> remoteDhPublicKey;
  qint64 lastAsymmetricRatchetCounter = 0;
  ByteValuesMap asymmetricRatchetPublicKeys;  // counter -> the sender's public key

  RatchetState() = default;
  RatchetState(ByteValues rootKey, ByteValues chainKey, QString channel, QString sender);

  // channel + "_" + sender: what identifies the state; its sealed keys are bound to it. The box
  // does not hold the state under it (that would show the channel uuid): see boxKey.
  QString stowbinKey() const { return channel + QLatin1Char('_') + sender; }

  static constexpr const char* kBoxKeyPurpose = "ratchet state";
  // The state's key in its box: the data key's keyed id of (channel, sender) in lower-case hex
  // (SecretSealer::keyedId, purpose "ratchet state", parts the two UTF-8 texts).
  static QString boxKey(const SecretSealer& sealer, const QString& channel, const QString& sender);
  QString boxKey(const SecretSealer& sealer) const { return boxKey(sealer, channel, sender); }

  // A copy sharing nothing with this state and bound to no box: saved over the state after a
  // failed decryption, it rolls the ratchet back.
  std::shared_ptr<RatchetState> snapshot() const;

  // "RatchetState{channel: <fingerprint>, sender: s, sent: n, recv: n, checkpoints: n,
  // asymKeys: n}"; the channel uuid keys the channel, so only its fingerprint is shown.
  QString toString() const;

  [[nodiscard]] bool equals(const RatchetState& other) const;
  [[nodiscard]] bool equals(const stowbin::TypedValue& other) const override {
    auto* o = dynamic_cast<const RatchetState*>(&other);
    return o && equals(*o);
  }

  // Read from a box whose sealed keys did not open (another data key, altered bytes): the key
  // fields are empty, and the adapter refuses to write the state back over the sealed one.
  [[nodiscard]] bool unsealFailed() const { return _unsealFailed; }

  static const RecordSchema<RatchetState>& schema();
  static std::shared_ptr<RatchetState> forRead() { return std::make_shared<RatchetState>(); }

  // The counter from which the state's own record holds its checkpoints and public keys; those
  // below it are stored apart by the manager, once (0: the record holds them all, as a state
  // read from its box or made anew does).
  qint64 storedFrom() const { return _storedFrom; }

 private:
  friend class RatchetStateAdapter;
  friend class RatchetStateManager;
  bool _unsealFailed = false;
  qint64 _storedFrom = 0;

  // The sealed forms the last write made, each beside the bytes it sealed (shared with the
  // field: while the field still holds that very buffer, its bytes are unchanged) under the
  // data key and owner it was made for. A write seals again only what changed since: a state
  // saved after every message keeps hundreds of checkpoints whose keys never change. Never
  // copied into a snapshot; holds nothing the state does not hold itself.
  struct SealedForm {
    QByteArray plain;
    std::string sealed;
  };
  struct SealCache {
    QByteArray keyId;
    QString owner;
    QString channel;  // the channel text `sealedChannel` seals (bound to the sender)
    std::string sealedChannel;
    std::optional<SealedForm> rootKey, chainKey, dhPrivateKey;
    std::vector<std::pair<qint64, SealedForm>> checkpoints;  // in counter order
    // The two maps' entries from storedFrom on, in their stored form.
    EncodedByteValuesMap storedCheckpoints, storedPublicKeys;
  };
  mutable SealCache _sealCache;
};

// Seals rootKey, chainKey, every checkpoint's chain key and dhPrivateKey (bound to stowbinKey)
// and the channel uuid (bound to the sender) on writing, and opens them on reading; a channel
// stored as plain text and keys stored as plain lists of integers are read as they are and noted
// with the sealing context. Public keys, counters and the sender stay unsealed.
class RatchetStateAdapter final : public stowbin::TypeAdapter<RatchetState> {
 public:
  RatchetStateAdapter(int typeId, std::shared_ptr<RecordSealing> sealing);
  std::shared_ptr<RatchetState> read(stowbin::BinaryReader& reader) override;
  void write(stowbin::BinaryWriter& writer, const RatchetState& record) override;

 private:
  std::shared_ptr<RecordSealing> _sealing;
};

}  // namespace tzm
