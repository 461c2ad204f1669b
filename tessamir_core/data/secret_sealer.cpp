/*
 * Encrypts secrets into marked text and opens them again, and derives keyed ids from the same data
 * key. Sealing and keyed ids use the first key held; opening picks the key whose id stands in the
 * value's header, so values sealed under a former key stay readable. Both directions build their
 * associated data with one helper, and its bytes must stay the same, or values already stored no
 * longer open. Keys live in libsodium's guarded memory for as long as the sealer does.
 */
#include "tessamir_core/data/secret_sealer.h"

#include <sodium.h>

#include <QtEndian>
#include <cstring>

namespace tzm {

const QString SecretSealer::kMarker = QStringLiteral("tzm-sealed:");

// The header spells these sizes out so that its users need not include sodium.h; a mismatch with
// the library stops the build here.
static_assert(SecretSealer::kKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(SecretSealer::kNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(SecretSealer::kTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);

namespace {

// sodium_init returns 1 when the library is already initialised, so repeated calls are fine and
// only a negative result is a failure.
void ensureSodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

// The label is hashed without its terminating zero. Changing the label or the length kept would
// change the ids, and values already stored would no longer find their key.
QByteArray keyIdOf(const unsigned char* key) {
  static const char kLabel[] = "tzm data key id";
  unsigned char out[crypto_generichash_BYTES_MIN];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(kLabel),
                     sizeof kLabel - 1, key, SecretSealer::kKeyBytes);
  return QByteArray(reinterpret_cast<const char*>(out), SecretSealer::kKeyIdBytes);
}

void appendU32(QByteArray& out, quint32 v) {
  char b[4];
  qToLittleEndian(v, b);
  out.append(b, 4);
}

// Its UTF-8 byte count, then the bytes; ASCII text (field names, ids) without a conversion.
void appendCountedUtf8(QByteArray& out, const QString& text) {
  const QChar* chars = text.constData();
  const qsizetype n = text.size();
  // For pure ASCII the UTF-8 byte count equals the number of UTF-16 units. Otherwise the text is
  // converted first, because the count must be of bytes: "é" is one unit but two bytes.
  qsizetype ascii = 0;
  while (ascii < n && chars[ascii].unicode() < 0x80) ++ascii;
  if (ascii < n) {
    const QByteArray utf8 = text.toUtf8();
    appendU32(out, static_cast<quint32>(utf8.size()));
    out.append(utf8);
    return;
  }
  appendU32(out, static_cast<quint32>(n));
  const qsizetype at = out.size();
  out.resize(at + n);
  char* to = out.data() + at;
  for (qsizetype i = 0; i < n; ++i) to[i] = static_cast<char>(chars[i].unicode());
}

// "tzm-sealed", version and key id, type id, then field and owner each with its byte count.
QByteArray associatedData(const char* header, const SealBinding& where) {
  static constexpr char kLabel[] = "tzm-sealed";
  QByteArray ad;
  // Room for the longest case, to avoid regrowth: 12 covers the three u32 values, and a UTF-16
  // unit takes at most three bytes in UTF-8.
  ad.reserve(static_cast<qsizetype>(sizeof kLabel - 1) + 1 + SecretSealer::kKeyIdBytes + 12 +
             3 * (where.field.size() + where.owner.size()));
  ad.append(kLabel, sizeof kLabel - 1);
  ad.append(header, 1 + SecretSealer::kKeyIdBytes);
  appendU32(ad, static_cast<quint32>(where.typeId));
  // The counts keep the boundary between the texts unambiguous: field "ab" with owner "c" differs
  // from field "a" with owner "bc".
  appendCountedUtf8(ad, where.field);
  appendCountedUtf8(ad, where.owner);
  return ad;
}

const unsigned char* bytes(const QByteArray& b) {
  return reinterpret_cast<const unsigned char*>(b.constData());
}

}  // namespace

// Owns one key in guarded memory together with its id. Copying is deleted because two owners would
// free the same block.
struct SecretSealer::GuardedKey {
  explicit GuardedKey(const QByteArray& key) {
    if (key.size() != kKeyBytes) {
      throw std::invalid_argument("a data key is " + std::to_string(kKeyBytes) + " bytes, not " +
                                  std::to_string(key.size()));
    }
    data = static_cast<unsigned char*>(sodium_malloc(kKeyBytes));
    if (!data) throw std::bad_alloc();
    std::memcpy(data, key.constData(), kKeyBytes);
    id = keyIdOf(data);
    // Has to follow the copy above, since from here on a write to the key's memory crashes the
    // process.
    sodium_mprotect_readonly(data);
  }
  ~GuardedKey() { sodium_free(data); }  // wipes it
  GuardedKey(const GuardedKey&) = delete;
  GuardedKey& operator=(const GuardedKey&) = delete;

  unsigned char* data = nullptr;
  QByteArray id;
};

SecretSealer::SecretSealer(const QByteArray& dataKey, const QList<QByteArray>& formerKeys) {
  ensureSodium();
  // The data key must go in first: seal, keyId and keyedId all take the front of the list.
  _keys.push_back(std::make_unique<GuardedKey>(dataKey));
  for (const auto& k : formerKeys) {
    auto key = std::make_unique<GuardedKey>(k);
    // A former key that repeats the data key or an earlier former key is dropped.
    if (!keyFor(key->id)) _keys.push_back(std::move(key));
  }
}

// Defined here because the header only declares GuardedKey, and destroying a unique_ptr needs the
// complete type.
SecretSealer::~SecretSealer() = default;

QByteArray SecretSealer::newDataKey() {
  ensureSodium();
  QByteArray key(kKeyBytes, Qt::Uninitialized);
  randombytes_buf(key.data(), kKeyBytes);
  return key;
}

QString SecretSealer::keyIdHex(const QByteArray& dataKey) {
  // The temporary GuardedKey checks the length, throwing on a wrong one, and wipes its copy of the
  // key at the end of the statement.
  return QString::fromLatin1(GuardedKey(dataKey).id.toHex());
}

QString SecretSealer::keyIdHex() const {
  return QString::fromLatin1(keyId().toHex());
}

const QByteArray& SecretSealer::keyId() const {
  return _keys.front()->id;
}

// The pointer stays owned by the list, which does not change after construction. Null means that
// no held key has this id.
const SecretSealer::GuardedKey* SecretSealer::keyFor(const QByteArray& keyId) const {
  for (const auto& k : _keys) {
    if (k->id == keyId) return k.get();
  }
  return nullptr;
}

QString SecretSealer::seal(const QByteArray& plain, const SealBinding& where) const {
  const GuardedKey& key = *_keys.front();
  // Sealed in one buffer: header (version, key id, nonce), ciphertext, tag.
  QByteArray sealed(kHeaderBytes + plain.size() + kTagBytes, Qt::Uninitialized);
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  out[0] = static_cast<unsigned char>(kVersion);
  std::memcpy(out + 1, key.id.constData(), kKeyIdBytes);
  unsigned char* nonce = out + 1 + kKeyIdBytes;
  // A fresh nonce for each call, so the same secret seals to a different text each time. At 24
  // bytes it can be drawn at random without keeping a counter.
  randombytes_buf(nonce, kNonceBytes);

  // Reads the version and key id back out of the buffer, so both must be written before this line.
  const QByteArray ad = associatedData(sealed.constData(), where);
  unsigned long long written = 0;
  // The tag is written right behind the ciphertext. An empty secret gives 33 header bytes plus 16
  // tag bytes, 49 in all.
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      out + kHeaderBytes, &written, bytes(plain), static_cast<unsigned long long>(plain.size()),
      bytes(ad), static_cast<unsigned long long>(ad.size()), nullptr, nonce, key.data);

  // Qt's base64 rather than libsodium's constant-time one, at a quarter of the cost: what is
  // encoded here is already ciphertext.
  const QByteArray base64 = sealed.toBase64();
  QString text;
  text.reserve(kMarker.size() + base64.size());
  text.append(kMarker);
  text.append(QLatin1StringView(base64));
  return text;
}

QByteArray SecretSealer::open(const QString& stored, const SealBinding& where) const {
  if (!isSealed(stored)) throw SealError("not a sealed value");
  const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kMarker.size()).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw SealError("sealed value is not base64");
  const QByteArray& sealed = *decoded;
  // Exactly 49 bytes is allowed and opens to an empty secret. Anything shorter would make the
  // plaintext size below negative.
  if (sealed.size() < kHeaderBytes + kTagBytes) throw SealError("sealed value is cut short");
  if (static_cast<quint8>(sealed[0]) != kVersion) {
    throw SealError("sealed value of unknown form " +
                    std::to_string(static_cast<quint8>(sealed[0])));
  }
  const QByteArray keyId = sealed.mid(1, kKeyIdBytes);
  const GuardedKey* key = keyFor(keyId);
  if (!key) {
    throw SealError("sealed under another data key (key id " + keyId.toHex().toStdString() + ")");
  }
  // Built from the stored header and the caller's binding, so a changed version or key id, or
  // another type, field or owner, fails authentication.
  const QByteArray ad = associatedData(sealed.constData(), where);
  const qsizetype cipherBytes = sealed.size() - kHeaderBytes;
  QByteArray plain(cipherBytes - kTagBytes, Qt::Uninitialized);
  unsigned long long plainBytes = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(plain.data()), &plainBytes, nullptr,
          bytes(sealed) + kHeaderBytes, static_cast<unsigned long long>(cipherBytes), bytes(ad),
          static_cast<unsigned long long>(ad.size()), bytes(sealed) + 1 + kKeyIdBytes,
          key->data) != 0) {
    throw SealError(
        "sealed value does not open: its bytes were altered or it belongs to another "
        "record");
  }
  return plain;
}

QByteArray SecretSealer::keyedId(const QByteArray& purpose, const QList<QByteArray>& parts) const {
  const QByteArray label = QByteArrayLiteral("tzm keyed id:") + purpose;
  unsigned char subkey[crypto_generichash_BYTES];
  // The purpose goes into a subkey of its own, so equal parts under two purposes give unrelated
  // ids.
  crypto_generichash(subkey, sizeof subkey, bytes(label),
                     static_cast<unsigned long long>(label.size()), _keys.front()->data, kKeyBytes);
  crypto_generichash_state state;
  crypto_generichash_init(&state, subkey, sizeof subkey, kKeyedIdBytes);
  sodium_memzero(subkey, sizeof subkey);
  for (const QByteArray& part : parts) {
    unsigned char length[4];
    // Each part is preceded by its length, so the parts "ab", "c" and "a", "bc" do not hash alike.
    qToLittleEndian(static_cast<quint32>(part.size()), length);
    crypto_generichash_update(&state, length, sizeof length);
    crypto_generichash_update(&state, bytes(part), static_cast<unsigned long long>(part.size()));
  }
  QByteArray id(kKeyedIdBytes, Qt::Uninitialized);
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(id.data()), kKeyedIdBytes);
  // The hash state was initialised from the subkey, so it is wiped as well.
  sodium_memzero(&state, sizeof state);
  return id;
}

}  // namespace tzm
