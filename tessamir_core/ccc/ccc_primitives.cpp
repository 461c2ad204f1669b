/*
 * Wraps OpenSSL, libsodium and libargon2 calls for sealing, hashing, password derivation, random
 * bytes and key pairs, turning library failures into exceptions. OpenSSL algorithms are fetched on
 * first use and kept for the life of the process, and the one-input digests also keep contexts per
 * thread. XChaCha20-Poly1305 is reduced to a derived key and nonce and then takes the same OpenSSL
 * path as ChaCha20-Poly1305. Code that goes through libsodium runs ensureSodium first, while
 * secureRandom does so only when the system call has not filled the output.
 */
#include "tessamir_core/ccc/ccc_primitives.h"

#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sodium.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <memory>
#include <string>

#include "tessamir_core/ccc/ccc_errors.h"

namespace tzm::ccc_primitives {
namespace {

// The static initialiser lets one caller run sodium_init while other threads wait. If it throws,
// the static stays uninitialised and the next call tries again. sodium_init answers 1 when the
// library is already set up, so only a negative result is an error.
void ensureSodium() {
  static const bool ready = [] {
    if (sodium_init() < 0) throw CryptoPrimitiveError("libsodium could not be initialised");
    return true;
  }();
  (void)ready;
}

// Fetched once; a fetched algorithm is immutable and shared safely between threads.
const EVP_CIPHER* cipherOf(Aead aead) {
  static EVP_CIPHER* const aesGcm = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  static EVP_CIPHER* const chacha = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
  // A failed fetch leaves a null that is kept, so later calls for that cipher throw too, while the
  // other cipher stays usable. XChaCha20 never arrives here, because aeadSeal and aeadOpen turn it
  // into ChaCha20-Poly1305 first.
  const EVP_CIPHER* cipher = aead == Aead::aes256Gcm ? aesGcm : chacha;
  if (cipher == nullptr) throw CryptoPrimitiveError("OpenSSL lacks the AEAD cipher");
  return cipher;
}

const EVP_MD* sha512Md() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  if (md == nullptr) throw CryptoPrimitiveError("OpenSSL lacks SHA-512");
  return md;
}

const EVP_MD* blake2b512Md() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr);
  if (md == nullptr) throw CryptoPrimitiveError("OpenSSL lacks BLAKE2b-512");
  return md;
}

// SHA-512 and BLAKE2b come from the same functions that sha512 and blake2b512 use, so both routes
// yield the same EVP_MD pointer. digestReused matches contexts by that pointer and so shares them
// between the two routes.
const EVP_MD* mdOf(Digest d) {
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static EVP_MD* const sha384 = EVP_MD_fetch(nullptr, "SHA384", nullptr);
  const EVP_MD* md = nullptr;
  switch (d) {
    case Digest::sha256:
      md = sha256;
      break;
    case Digest::sha384:
      md = sha384;
      break;
    case Digest::sha512:
      return sha512Md();
    case Digest::blake2b512:
      return blake2b512Md();
  }
  if (md == nullptr) throw CryptoPrimitiveError("OpenSSL lacks the digest");
  return md;
}

EVP_MAC* hmacMac() {
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (mac == nullptr) throw CryptoPrimitiveError("OpenSSL lacks HMAC");
  return mac;
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

struct MacCtxFree {
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

// The OpenSSL calls checked here report success as 1; zero and negative values both count as
// failure.
void check(int ok, const char* what) {
  if (ok != 1) throw CryptoPrimitiveError(what);
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// One digest context per thread and algorithm, made once: OpenSSL 3's one-shot EVP_Digest
// allocates, sets up and frees a provider context per call (every ratchet step hashes twice),
// while re-initialising a kept context under its own algorithm skips that. The context is
// re-initialised straight after each digest, so no state of the input stays in it between calls.
void digestReused(const EVP_MD* md, Bytes in, MutableBytes out, const char* what) {
  thread_local std::array<MdCtx, 4> contexts;
  // Stops at a context already set up for md or at the first empty slot, whichever comes first. On
  // a new thread that hashes SHA-256, SHA-512 and SHA-256 again, slot 0 is filled, then slot 1,
  // then slot 0 is found again. Four slots give one to each Digest value.
  const auto slot = std::find_if(contexts.begin(), contexts.end(), [md](const MdCtx& c) {
    return !c || EVP_MD_CTX_get0_md(c.get()) == md;
  });
  if (slot == contexts.end()) {
    unsigned int outl = 0;
    check(EVP_Digest(in.data(), in.size(), out.data(), &outl, md, nullptr), what);
    return;
  }
  if (!*slot) {
    // The context moves into its slot only after a successful init, so a failure leaves the slot
    // empty instead of holding a context without an algorithm.
    MdCtx made(EVP_MD_CTX_new());
    if (!made) throw CryptoPrimitiveError("EVP_MD_CTX_new failed");
    check(EVP_DigestInit_ex2(made.get(), md, nullptr), what);
    *slot = std::move(made);
  }
  EVP_MD_CTX* ctx = slot->get();
  unsigned int outl = 0;
  // Final writes the digest's full length whatever the size of out, so callers must compare the
  // two beforehand; the test of outl below comes after the write.
  const bool done = EVP_DigestUpdate(ctx, in.data(), in.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx, out.data(), &outl) == 1;
  // Runs before the throw and even after a failed digest, so the next call never continues a
  // half-fed context. A null algorithm keeps the one already set.
  if (EVP_DigestInit_ex2(ctx, nullptr, nullptr) != 1) slot->reset();  // made again next time
  if (!done) throw CryptoPrimitiveError(what);
  if (outl != out.size()) throw CryptoPrimitiveError("Digest gave a short output");
}

void requireSizes(Aead aead, Bytes key, Bytes nonce, std::size_t inLen, std::size_t outLen,
                  std::size_t tagLen) {
  // The ciphers get bare pointers, so a short span would be read or written past its end. An
  // output longer than the input is accepted.
  if (key.size() != aeadKeyBytes || nonce.size() != nonceBytes(aead) || outLen < inLen ||
      tagLen != aeadTagBytes) {
    throw CryptoPrimitiveError("AEAD called with wrong key, nonce, output or tag size");
  }
}

// EVP takes int lengths; larger inputs go through in pieces (the AEAD modes are streaming).
template <typename Update>
void inChunks(Bytes in, std::uint8_t* out, Update update) {
  // 2^30 fits in an int, whose limit is 2^31 - 1. An input of 2.5 GiB goes through as 1, 1 and 0.5
  // GiB, and an empty one never calls update.
  constexpr std::size_t chunk = std::size_t{1} << 30;
  for (std::size_t done = 0; done < in.size();) {
    const std::size_t n = std::min(chunk, in.size() - done);
    int outl = 0;
    update(out + done, &outl, in.data() + done, static_cast<int>(n));
    done += n;
  }
}

// The 32-byte subkey and 12-byte nonce under which XChaCha20-Poly1305 runs ChaCha20-Poly1305:
// HChaCha20(key, n[0..16]) and 0000 || n[16..24], as libsodium builds them.
struct XChachaInner {
  std::array<std::uint8_t, aeadKeyBytes> key{};
  std::array<std::uint8_t, ietfNonceBytes> nonce{};
  ~XChachaInner() { sodium_memzero(key.data(), key.size()); }
};

// Sizes are checked here because HChaCha20 takes bare pointers and the later requireSizes sees
// only the inner key and nonce.
void deriveXChachaInner(Bytes key, Bytes nonce, XChachaInner& inner) {
  ensureSodium();
  if (key.size() != aeadKeyBytes || nonce.size() != xchachaNonceBytes) {
    throw CryptoPrimitiveError("XChaCha20-Poly1305 called with wrong key or nonce size");
  }
  crypto_core_hchacha20(inner.key.data(), nonce.data(), key.data(), nullptr);
  // Nonce bytes 16 to 23 land in positions 4 to 11; positions 0 to 3 keep the zeros of the
  // initialiser.
  std::copy(nonce.begin() + 16, nonce.end(), inner.nonce.begin() + 4);
}

}  // namespace

void aeadSeal(Aead aead, Bytes key, Bytes nonce, Bytes aad, Bytes in, MutableBytes out,
              MutableBytes tag) {
  if (aead == Aead::xchacha20Poly1305) {
    // Its destructor wipes the subkey on return and also when the inner call throws.
    XChachaInner inner;
    deriveXChachaInner(key, nonce, inner);
    aeadSeal(Aead::chacha20Poly1305, inner.key, inner.nonce, aad, in, out, tag);
    return;
  }
  requireSizes(aead, key, nonce, in.size(), out.size(), tag.size());
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw CryptoPrimitiveError("EVP_CIPHER_CTX_new failed");
  // Both ciphers default to a 12-byte nonce and a 16-byte tag.
  check(EVP_EncryptInit_ex2(ctx.get(), cipherOf(aead), key.data(), nonce.data(), nullptr),
        "AEAD encrypt init failed");
  // A null output pointer tells OpenSSL that the bytes are associated data, which must all go in
  // before the first byte of text.
  if (!aad.empty()) {
    inChunks(aad, nullptr, [&](std::uint8_t*, int* outl, const std::uint8_t* p, int n) {
      check(EVP_EncryptUpdate(ctx.get(), nullptr, outl, p, n), "AEAD aad failed");
    });
  }
  inChunks(in, out.data(), [&](std::uint8_t* o, int* outl, const std::uint8_t* p, int n) {
    check(EVP_EncryptUpdate(ctx.get(), o, outl, p, n), "AEAD encrypt failed");
  });
  // Both modes encrypt byte for byte, so final adds nothing after the text; it completes the tag,
  // which can be read only afterwards.
  int finalLen = 0;
  check(EVP_EncryptFinal_ex(ctx.get(), out.data() + in.size(), &finalLen),
        "AEAD encrypt final failed");
  check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(aeadTagBytes),
                            tag.data()),
        "AEAD get tag failed");
}

// Plaintext reaches out before the tag is checked, which is why a false result makes out
// worthless. Wrong sizes and library errors ahead of the final step throw instead of returning
// false.
bool aeadOpen(Aead aead, Bytes key, Bytes nonce, Bytes aad, Bytes in, Bytes tag, MutableBytes out) {
  if (aead == Aead::xchacha20Poly1305) {
    XChachaInner inner;
    deriveXChachaInner(key, nonce, inner);
    return aeadOpen(Aead::chacha20Poly1305, inner.key, inner.nonce, aad, in, tag, out);
  }
  requireSizes(aead, key, nonce, in.size(), out.size(), tag.size());
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw CryptoPrimitiveError("EVP_CIPHER_CTX_new failed");
  check(EVP_DecryptInit_ex2(ctx.get(), cipherOf(aead), key.data(), nonce.data(), nullptr),
        "AEAD decrypt init failed");
  if (!aad.empty()) {
    inChunks(aad, nullptr, [&](std::uint8_t*, int* outl, const std::uint8_t* p, int n) {
      check(EVP_DecryptUpdate(ctx.get(), nullptr, outl, p, n), "AEAD aad failed");
    });
  }
  inChunks(in, out.data(), [&](std::uint8_t* o, int* outl, const std::uint8_t* p, int n) {
    check(EVP_DecryptUpdate(ctx.get(), o, outl, p, n), "AEAD decrypt failed");
  });
  // The ctrl call takes a non-const pointer, so the tag is copied into a local array first.
  std::array<std::uint8_t, aeadTagBytes> expected{};
  std::copy(tag.begin(), tag.end(), expected.begin());
  check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(aeadTagBytes),
                            expected.data()),
        "AEAD set tag failed");
  int finalLen = 0;
  // Compares the computed tag with the one set above; a mismatch is an ordinary false, not an
  // exception.
  return EVP_DecryptFinal_ex(ctx.get(), out.data() + in.size(), &finalLen) > 0;
}

void hmacSha512(Bytes key, Bytes in, MutableBytes out64) {
  if (out64.size() != hmacSha512Bytes) throw CryptoPrimitiveError("HMAC output must be 64 bytes");
  std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(hmacMac()));
  if (!ctx) throw CryptoPrimitiveError("EVP_MAC_CTX_new failed");
  // The parameter builder wants a writable char pointer, hence an array; length 0 makes it measure
  // the string itself.
  char digestName[] = "SHA512";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
      OSSL_PARAM_construct_end()};
  check(EVP_MAC_init(ctx.get(), key.data(), key.size(), params), "HMAC init failed");
  check(EVP_MAC_update(ctx.get(), in.data(), in.size()), "HMAC update failed");
  std::size_t outl = 0;
  check(EVP_MAC_final(ctx.get(), out64.data(), &outl, out64.size()), "HMAC final failed");
  if (outl != hmacSha512Bytes) throw CryptoPrimitiveError("HMAC gave a short tag");
}

void blake2b512(Bytes in, MutableBytes out64) {
  if (out64.size() != blake2b512Bytes)
    throw CryptoPrimitiveError("BLAKE2b output must be 64 bytes");
  digestReused(blake2b512Md(), in, out64, "BLAKE2b failed");
}

void sha512(Bytes in, MutableBytes out64) {
  if (out64.size() != sha512Bytes) throw CryptoPrimitiveError("SHA-512 output must be 64 bytes");
  digestReused(sha512Md(), in, out64, "SHA-512 failed");
}

void sha512(Bytes a, Bytes b, MutableBytes out64) {
  if (out64.size() != sha512Bytes) throw CryptoPrimitiveError("SHA-512 output must be 64 bytes");
  ensureSodium();
  // On the stack: every layer of every message derives its key here, and a digest context of
  // the generic interface costs an allocation, a fetch and a cleanse each time.
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  crypto_hash_sha512_update(&state, a.data(), a.size());
  crypto_hash_sha512_update(&state, b.data(), b.size());
  crypto_hash_sha512_final(&state, out64.data());
  sodium_memzero(&state, sizeof state);
}

void digest(Digest d, Bytes in, MutableBytes out) {
  if (out.size() != digestBytes(d)) throw CryptoPrimitiveError("Digest output has the wrong size");
  digestReused(mdOf(d), in, out, "Digest failed");
}

void argon2id(Bytes password, Bytes salt, std::uint32_t iterations, std::uint32_t memoryKiB,
              std::uint32_t lanes, MutableBytes out) {
  // The raw variant writes just the hash, out.size() bytes long, without encoded settings. Any
  // failure code, a failed memory allocation included, becomes CryptoArgumentError.
  const int rc = argon2id_hash_raw(iterations, memoryKiB, lanes, password.data(), password.size(),
                                   salt.data(), salt.size(), out.data(), out.size());
  if (rc != ARGON2_OK) throw CryptoArgumentError(argon2_error_message(rc));
}

void secureRandom(MutableBytes out) {
  // The system source in as few calls as it allows: libsodium asks it 256 bytes at a time, and
  // each call costs as much as a short message's AEAD layer.
  std::size_t done = 0;
#if defined(__linux__)
  // getrandom may give fewer bytes than asked, so done advances by what arrived. A call
  // interrupted by a signal is repeated.
  while (done < out.size()) {
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;  // no getrandom here: libsodium's own source takes over
    }
  }
#endif
  // Fills only what is missing: if 40 of 100 bytes arrived before the loop gave up, libsodium
  // supplies the last 60. Off Linux done is still 0 and libsodium fills everything.
  if (done < out.size()) {
    ensureSodium();
    randombytes_buf(out.data() + done, out.size() - done);
  }
}

void secureRandomBulk(MutableBytes out) {
  ensureSodium();
  // The output is a pure function of this seed, so each call draws a new one; a repeated seed
  // would repeat the bytes.
  std::array<std::uint8_t, randombytes_SEEDBYTES> seed{};
  secureRandom(seed);
  randombytes_buf_deterministic(out.data(), out.size(), seed.data());
  sodium_memzero(seed.data(), seed.size());
}

void x25519Keypair(MutableBytes publicKey32, MutableBytes privateKey32) {
  if (publicKey32.size() != x25519KeyBytes || privateKey32.size() != x25519KeyBytes) {
    throw CryptoPrimitiveError("X25519 keys are 32 bytes");
  }
  ensureSodium();
  static_assert(crypto_box_PUBLICKEYBYTES == x25519KeyBytes &&
                crypto_box_SECRETKEYBYTES == x25519KeyBytes);
  // crypto_box's key pair is X25519: a random scalar and its product with the base point.
  if (crypto_box_keypair(publicKey32.data(), privateKey32.data()) != 0) {
    throw CryptoPrimitiveError("X25519 key generation failed");
  }
}

// The time depends on the length, not on where the first difference lies. Unequal lengths answer
// false at once, and two empty sequences are equal.
bool equalConstantTime(Bytes a, Bytes b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tzm::ccc_primitives
