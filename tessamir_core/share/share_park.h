// How a share package lies parked on a relay. The relay learns neither the invite code (a bearer
// secret) nor the package: both the place and the seal are derived one way from the code.
//
//   c       = UTF-8 of the invite code in lower case
//   park id = BLAKE2b-128(c, key "tzm-share-park-id-v1") as UUID text, version nibble 4 and
//             variant bits 10 set, lower case 8-4-4-4-12
//   sealed  = version 0x01 (1 byte) || nonce (24 random bytes) || ciphertext || tag (16 bytes)
//             XChaCha20-Poly1305 (IETF), key = BLAKE2b-256(c, key "tzm-share-seal-v1"),
//             associated data = UTF-8 of the park id
//
// The invite code and link that people pass on stay UUIDs as before.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tzm {

inline constexpr char kSealedShareVersion = 0x01;
inline constexpr qsizetype kSealedShareNonceBytes = 24;
inline constexpr qsizetype kSealedShareTagBytes = 16;
inline constexpr qsizetype kSealedShareOverhead = 1 + kSealedShareNonceBytes + kSealedShareTagBytes;

// The id the package is parked under.
[[nodiscard]] QString shareParkId(const QString& inviteCode);

// The package sealed under a fresh random nonce.
[[nodiscard]] QByteArray sealSharePackage(const QString& inviteCode, const QByteArray& package);
// Same with a given nonce of kSealedShareNonceBytes bytes; for fixed test vectors only (a nonce
// must never repeat under one code).
[[nodiscard]] QByteArray sealSharePackage(const QString& inviteCode, const QByteArray& package,
                                          const QByteArray& nonce);

// The package, or none when the bytes were not sealed under this code (another version, too
// short, tampered with, or another code).
[[nodiscard]] std::optional<QByteArray> openSharePackage(const QString& inviteCode,
                                                         const QByteArray& sealed);

}  // namespace tzm
