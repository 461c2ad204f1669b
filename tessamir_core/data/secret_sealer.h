// Seals the secrets that records keep at rest (a relay's access token, the ratchet's keys) with
// the installation's data key: XChaCha20-Poly1305, whose associated data binds each sealed value
// to its record type, field and owner key, so it opens nowhere else.
//
// Stored text: "tzm-sealed:" then standard base64 of
//   version (1 byte, 1) | key id (8) | nonce (24) | ciphertext | tag (16)
// Associated data:
//   "tzm-sealed" | version | key id | type id (u32 LE) | field length (u32 LE) | field (UTF-8)
//   | owner length (u32 LE) | owner (UTF-8)
// The key id is the first 8 bytes of BLAKE2b-128 keyed with the data key over "tzm data key id":
// it names the key without revealing it.
//
// Keyed ids (a record's box key that must not show the secret it is made from):
//   subkey = BLAKE2b-256 keyed with the data key over "tzm keyed id:" | purpose
//   id     = BLAKE2b-128 keyed with the subkey over, per part, part length (u32 LE) | part
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tzm {

// A sealed value that does not open, or a secret that cannot be sealed.
class SealError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where a sealed value belongs.
struct SealBinding {
  int typeId;     // the record's type id
  QString field;  // the field's name (a map entry's counter appended where the field is a map)
  QString owner;  // what identifies the record in its box: its key
};

class SecretSealer {
 public:
  static constexpr int kKeyBytes = 32;
  static constexpr int kVersion = 1;
  static constexpr int kKeyIdBytes = 8;
  static constexpr int kNonceBytes = 24;
  static constexpr int kTagBytes = 16;
  static constexpr int kHeaderBytes = 1 + kKeyIdBytes + kNonceBytes;
  static const QString kMarker;  // "tzm-sealed:"

  // `dataKey` seals and opens; `formerKeys` only open what was sealed under them (a key file
  // made while the keyring did not answer, for one). Each key is kKeyBytes long, else
  // std::invalid_argument. The sealer keeps its own copies in guarded memory.
  explicit SecretSealer(const QByteArray& dataKey, const QList<QByteArray>& formerKeys = {});
  ~SecretSealer();
  SecretSealer(const SecretSealer&) = delete;
  SecretSealer& operator=(const SecretSealer&) = delete;

  // A fresh random data key from the system's secure source.
  static QByteArray newDataKey();
  // The key id in hex, for log lines.
  static QString keyIdHex(const QByteArray& dataKey);
  QString keyIdHex() const;
  // The data key's id as sealed values carry it (kKeyIdBytes bytes).
  const QByteArray& keyId() const;

  // Stored texts start with the marker; a plain value never does once anything was written,
  // since every write seals.
  [[nodiscard]] static bool isSealed(const QString& stored) { return stored.startsWith(kMarker); }

  static constexpr int kKeyedIdBytes = 16;

  QString seal(const QByteArray& plain, const SealBinding& where) const;
  // Throws SealError naming what is wrong (form, version, unknown key, failed authentication).
  QByteArray open(const QString& stored, const SealBinding& where) const;

  // The same parts give the same id under one data key (never under a former one); another
  // purpose gives an unrelated id. Nothing of the parts can be learnt from it without the key.
  QByteArray keyedId(const QByteArray& purpose, const QList<QByteArray>& parts) const;

 private:
  struct GuardedKey;
  const GuardedKey* keyFor(const QByteArray& keyId) const;
  std::vector<std::unique_ptr<GuardedKey>> _keys;  // the data key first
};

}  // namespace tzm
