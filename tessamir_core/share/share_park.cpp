/*
 * Turns an invite code into the place and the seal of a parked share package. One lower-case UTF-8
 * form of the code feeds two BLAKE2b hashes under different keys: one gives the park id, the other
 * the cipher key. Sealing writes version, nonce, ciphertext and tag in a row, with the park id as
 * associated data; opening derives the same values again from the code and gives the package back
 * only if the tag agrees.
 */
#include "tessamir_core/share/share_park.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace tzm {

namespace {

// These texts are part of the stored format: changing one moves the park id or the cipher key, and
// packages parked before can no longer be found or opened.
constexpr char kParkIdKey[] = "tzm-share-park-id-v1";
constexpr char kSealKey[] = "tzm-share-seal-v1";
constexpr std::size_t kParkIdBytes = 16;

// sizeof counts the closing zero, hence the - 1: the two keys are 20 and 17 characters long, and
// BLAKE2b here asks for at least 16.
static_assert(sizeof(kParkIdKey) - 1 >= crypto_generichash_KEYBYTES_MIN);
static_assert(sizeof(kSealKey) - 1 >= crypto_generichash_KEYBYTES_MIN);
static_assert(kSealedShareNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kSealedShareTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);

const unsigned char* bytes(const QByteArray& a) {
  return reinterpret_cast<const unsigned char*>(a.constData());
}

// K is deduced from the array and includes the closing zero, so K - 1 bytes are used as the key.
template <std::size_t N, std::size_t K>
std::array<unsigned char, N> keyedHash(const QByteArray& input, const char (&key)[K]) {
  // sodium_init may be called again and again: it returns 1 once the library is running, and only
  // a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("share park: libsodium did not start");
  std::array<unsigned char, N> out{};
  if (crypto_generichash(out.data(), out.size(), bytes(input),
                         static_cast<unsigned long long>(input.size()),
                         reinterpret_cast<const unsigned char*>(key), K - 1) != 0) {
    throw std::runtime_error("share park: BLAKE2b failed");
  }
  return out;
}

QByteArray codeBytes(const QString& inviteCode) {
  return inviteCode.toLower().toUtf8();
}

// Wiped when it goes.
struct SealKey {
  std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_KEYBYTES> bytes;
  explicit SealKey(const QByteArray& code)
      : bytes(keyedHash<crypto_aead_xchacha20poly1305_ietf_KEYBYTES>(code, kSealKey)) {}
  // sodium_memzero is not optimised away, as a plain memset before the end of a lifetime may be.
  ~SealKey() { sodium_memzero(bytes.data(), bytes.size()); }
  SealKey(const SealKey&) = delete;
  SealKey& operator=(const SealKey&) = delete;
};

}  // namespace

QString shareParkId(const QString& inviteCode) {
  std::array<unsigned char, kParkIdBytes> id =
      keyedHash<kParkIdBytes>(codeBytes(inviteCode), kParkIdKey);
  // Byte 6 keeps its low four bits and byte 8 its low six: 0xfa becomes 0x4a, and 0xee becomes
  // 0xae.
  id[6] = static_cast<unsigned char>((id[6] & 0x0f) | 0x40);
  id[8] = static_cast<unsigned char>((id[8] & 0x3f) | 0x80);
  const QString hex = QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(id.data()), kParkIdBytes).toHex());
  return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) +
         QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

QByteArray sealSharePackage(const QString& inviteCode, const QByteArray& package) {
  if (sodium_init() < 0) throw std::runtime_error("share park: libsodium did not start");
  QByteArray nonce(kSealedShareNonceBytes, Qt::Uninitialized);
  randombytes_buf(nonce.data(), static_cast<std::size_t>(nonce.size()));
  return sealSharePackage(inviteCode, package, nonce);
}

QByteArray sealSharePackage(const QString& inviteCode, const QByteArray& package,
                            const QByteArray& nonce) {
  if (nonce.size() != kSealedShareNonceBytes) {
    throw std::invalid_argument("share park: the nonce must be 24 bytes");
  }
  const QByteArray code = codeBytes(inviteCode);
  const SealKey key(code);
  const QByteArray ad = shareParkId(inviteCode).toUtf8();

  QByteArray sealed(kSealedShareOverhead + package.size(), Qt::Uninitialized);
  sealed[0] = kSealedShareVersion;
  std::copy(nonce.begin(), nonce.end(), sealed.begin() + 1);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      reinterpret_cast<unsigned char*>(sealed.data()) + 1 + kSealedShareNonceBytes, &written,
      bytes(package), static_cast<unsigned long long>(package.size()), bytes(ad),
      static_cast<unsigned long long>(ad.size()), nullptr, bytes(nonce), key.bytes.data());
  sealed.truncate(1 + kSealedShareNonceBytes + static_cast<qsizetype>(written));
  return sealed;
}

std::optional<QByteArray> openSharePackage(const QString& inviteCode, const QByteArray& sealed) {
  // The size test comes first, so an empty array is not indexed and the package size below cannot
  // go negative: the smallest accepted input, 41 bytes, leaves a 16-byte body and an empty
  // package.
  if (sealed.size() < kSealedShareOverhead || sealed[0] != kSealedShareVersion) {
    return std::nullopt;
  }
  const QByteArray code = codeBytes(inviteCode);
  const SealKey key(code);
  const QByteArray ad = shareParkId(inviteCode).toUtf8();
  const unsigned char* nonce = bytes(sealed) + 1;
  const unsigned char* body = nonce + kSealedShareNonceBytes;
  const qsizetype bodySize = sealed.size() - 1 - kSealedShareNonceBytes;

  QByteArray package(bodySize - kSealedShareTagBytes, Qt::Uninitialized);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(package.data()), &written, nullptr, body,
          static_cast<unsigned long long>(bodySize), bytes(ad),
          static_cast<unsigned long long>(ad.size()), nonce, key.bytes.data()) != 0) {
    return std::nullopt;
  }
  package.truncate(static_cast<qsizetype>(written));
  return package;
}

}  // namespace tzm
