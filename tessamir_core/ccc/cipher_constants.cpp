/*
 * Maps a cipher id to a readable name through one switch, without any state. An id it does not
 * know is no failure: it yields a text that carries the number. Case labels must differ, so giving
 * two of the listed ids the same value would stop the build here.
 */
#include "tessamir_core/ccc/cipher_constants.h"

namespace tzm {

QString CipherConstants::getCipherName(int id) {
  switch (id) {
    case argon2id:
      return QStringLiteral("Argon2id");
    case pbkdf2:
      return QStringLiteral("PBKDF2");
    case hkdf:
      return QStringLiteral("HKDF");
    case hchacha20:
      return QStringLiteral("HChaCha20");
    case aes128Gcm:
      return QStringLiteral("AES-128-GCM");
    case aes192Gcm:
      return QStringLiteral("AES-192-GCM");
    case aes256Gcm:
      return QStringLiteral("AES-256-GCM");
    case chacha20Poly1305:
      return QStringLiteral("ChaCha20-Poly1305");
    case xchacha20Poly1305:
      return QStringLiteral("XChaCha20-Poly1305");
    case aes128Cbc:
      return QStringLiteral("AES-128-CBC");
    case aes192Cbc:
      return QStringLiteral("AES-192-CBC");
    case aes256Cbc:
      return QStringLiteral("AES-256-CBC");
    case aes128Ctr:
      return QStringLiteral("AES-128-CTR");
    case aes192Ctr:
      return QStringLiteral("AES-192-CTR");
    case aes256Ctr:
      return QStringLiteral("AES-256-CTR");
    case chacha20:
      return QStringLiteral("ChaCha20");
    case xchacha20:
      return QStringLiteral("XChaCha20");
    case hmacSha256:
      return QStringLiteral("HMAC-SHA256");
    case hmacSha384:
      return QStringLiteral("HMAC-SHA384");
    case hmacSha512:
      return QStringLiteral("HMAC-SHA512");
    case blake2b:
      return QStringLiteral("BLAKE2b");
    case blake2s:
      return QStringLiteral("BLAKE2s");
    case poly1305:
      return QStringLiteral("Poly1305");
    case sha256:
      return QStringLiteral("SHA256");
    case sha384:
      return QStringLiteral("SHA384");
    case sha512:
      return QStringLiteral("SHA512");
    // The suffix keeps id 43 apart from id 33, which is named plain BLAKE2b; ids 44 and 34 differ
    // in the same way.
    case blake2bHash:
      return QStringLiteral("BLAKE2b-Hash");
    case blake2sHash:
      return QStringLiteral("BLAKE2s-Hash");
    default:
      // Id 15, for example, lies in the gap between 14 and 20 and gives "Unknown Cipher (15)".
      return QStringLiteral("Unknown Cipher (%1)").arg(id);
  }
}

}  // namespace tzm
