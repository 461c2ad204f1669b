#pragma once
// The cryptographic primitives of the cipher chain, each from the fastest well-kept library
// on our machines: OpenSSL 3 (AES-256-GCM, ChaCha20-Poly1305, HMAC-SHA512, SHA-2, BLAKE2b:
// its BLAKE2b runs about twice as fast as libsodium's here),
// libsodium (HChaCha20, X25519, the secure random source) and libargon2 (Argon2id with
// parallelism). Nothing here is cryptography of our own; the tests cross-check each
// primitive against the other library. Every function is safe to call from any thread.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tzm::ccc_primitives {

using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

inline constexpr std::size_t aeadKeyBytes = 32;
inline constexpr std::size_t aeadTagBytes = 16;
inline constexpr std::size_t ietfNonceBytes = 12;  // AES-256-GCM and ChaCha20-Poly1305
inline constexpr std::size_t xchachaNonceBytes = 24;
inline constexpr std::size_t hmacSha512Bytes = 64;
inline constexpr std::size_t blake2b512Bytes = 64;
inline constexpr std::size_t sha512Bytes = 64;

enum class Aead { aes256Gcm, chacha20Poly1305, xchacha20Poly1305 };

inline constexpr std::size_t nonceBytes(Aead aead) {
  return aead == Aead::xchacha20Poly1305 ? xchachaNonceBytes : ietfNonceBytes;
}

// Encrypts `in` into `out` (same length; may be exactly the same memory, not overlapping) and
// writes the 16-byte tag. Key and nonce sizes must match the AEAD; a library failure throws
// CryptoPrimitiveError.
void aeadSeal(Aead aead, Bytes key, Bytes nonce, Bytes aad, Bytes in, MutableBytes out,
              MutableBytes tag);

// Decrypts and authenticates (in place when `out` is `in`); false when the tag does not verify.
// `out` then holds no meaningful data and the caller must discard it.
[[nodiscard]] bool aeadOpen(Aead aead, Bytes key, Bytes nonce, Bytes aad, Bytes in, Bytes tag,
                            MutableBytes out);

// HMAC-SHA512 with a key of any length.
void hmacSha512(Bytes key, Bytes in, MutableBytes out64);

// Unkeyed BLAKE2b with a 64-byte output.
void blake2b512(Bytes in, MutableBytes out64);

void sha512(Bytes in, MutableBytes out64);
// SHA-512 of a || b, without joining them first.
void sha512(Bytes a, Bytes b, MutableBytes out64);

// The hashes a channel's key schedule may use.
enum class Digest { sha256, sha384, sha512, blake2b512 };

inline constexpr std::size_t digestBytes(Digest d) {
  switch (d) {
    case Digest::sha256:
      return 32;
    case Digest::sha384:
      return 48;
    default:
      return 64;
  }
}

// The whole digest of `in`; `out` must be digestBytes(d) long.
void digest(Digest d, Bytes in, MutableBytes out);

// Argon2id (version 0x13) with `lanes` lanes and as many threads. Invalid settings throw
// CryptoArgumentError with the library's message.
void argon2id(Bytes password, Bytes salt, std::uint32_t iterations, std::uint32_t memoryKiB,
              std::uint32_t lanes, MutableBytes out);

// The operating system's secure random source.
void secureRandom(MutableBytes out);
// A few KiB at once: the ChaCha20 stream under a fresh key from the system source, which costs
// a fraction of drawing that many bytes from the system itself. The key is wiped at once.
void secureRandomBulk(MutableBytes out);

inline constexpr std::size_t x25519KeyBytes = 32;

// A fresh X25519 key pair from the secure random source (libsodium).
void x25519Keypair(MutableBytes publicKey32, MutableBytes privateKey32);

// Constant-time comparison of two equal-length byte sequences.
[[nodiscard]] bool equalConstantTime(Bytes a, Bytes b);

}  // namespace tzm::ccc_primitives
