// Known-answer tests of every primitive from its published vectors, and a cross-check of each
// against the other library (OpenSSL against libsodium and the other way round).

#include "tessamir_core/ccc/ccc_primitives.h"

#include <argon2.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tessamir_core/ccc/ccc_errors.h"

namespace tzm::ccc_primitives {
namespace {

using Buf = std::vector<std::uint8_t>;

// Keeps only the hex digits, so a vector may contain spaces, as GCM case 14 does between
// ciphertext and tag. Digits are then read in pairs: "d0 d1" gives the two bytes 0xd0 and 0xd1,
// and an odd digit at the end would be dropped.
Buf hex(std::string_view text) {
  Buf out;
  std::string digits;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Takes the characters as bytes, without a terminating zero, so text("abc") is three bytes long.
Buf text(std::string_view s) {
  return Buf(s.begin(), s.end());
}
Buf filled(std::size_t n, std::uint8_t v) {
  return Buf(n, v);
}
Buf concat(const Buf& a, const Buf& b) {
  Buf out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Draws differ from run to run, so a failing cross-check cannot be repeated with the same bytes;
// the traces show the length only. An empty request skips the library call.
Buf randomBytes(std::size_t n) {
  Buf out(n);
  if (n > 0) randombytes_buf(out.data(), n);
  return out;
}

// Lays the result out as ciphertext followed by the 16-byte tag. That is the layout of libsodium's
// combined functions and of cipherAndTag, so results can be compared whole.
Buf seal(Aead aead, const Buf& key, const Buf& nonce, const Buf& aad, const Buf& plain) {
  Buf out(plain.size() + aeadTagBytes);
  aeadSeal(aead, key, nonce, aad, plain, MutableBytes(out).first(plain.size()),
           MutableBytes(out).last(aeadTagBytes));
  return out;
}

// Splits what seal joined, so sealed must hold at least the 16 tag bytes. The optional keeps a
// failed tag apart from an empty plaintext, which is a valid answer in GCM case 13.
std::optional<Buf> open(Aead aead, const Buf& key, const Buf& nonce, const Buf& aad,
                        const Buf& sealed) {
  const std::size_t n = sealed.size() - aeadTagBytes;
  Buf out(n);
  if (!aeadOpen(aead, key, nonce, aad, Bytes(sealed).first(n), Bytes(sealed).last(aeadTagBytes),
                out)) {
    return std::nullopt;
  }
  return out;
}

// 114 bytes, which is one full 64-byte ChaCha20 block and a partial one of 50, so the vectors that
// use it also cover a cut-off last block.
const Buf sunscreen = text(
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
    "future, sunscreen would be it.");

// cipherAndTag ends with the 16-byte tag; name appears only in the trace of a failing case.
struct AeadVector {
  const char* name;
  Aead aead;
  Buf key, nonce, aad, plain, cipherAndTag;
};

// Cases 15 and 16 share key, nonce and keystream. Case 16 drops the last 4 of the 64 plaintext
// bytes, so its ciphertext is the first 60 bytes of the other one. The associated data changes
// only the tag, which is why each case appends its own.
std::vector<AeadVector> aeadVectors() {
  const Buf gcmKey = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  const Buf gcmIv = hex("cafebabefacedbaddecaf888");
  const Buf gcmPlain =
      hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
          "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
  const Buf gcmCipher =
      hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
          "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad");
  const Buf rfcKey = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const Buf rfcAad = hex("50515253c0c1c2c3c4c5c6c7");
  return {
      // NIST GCM test cases 13 to 16 (McGrew and Viega): AES-256.
      {"GCM case 13",
       Aead::aes256Gcm,
       Buf(32, 0),
       Buf(12, 0),
       {},
       {},
       hex("530f8afbc74536b9a963b4f1c4cb738b")},
      {"GCM case 14",
       Aead::aes256Gcm,
       Buf(32, 0),
       Buf(12, 0),
       {},
       Buf(16, 0),
       hex("cea7403d4d606b6e074ec5d3baf39d18 d0d1c8a799996bf0265b98b5d48ab919")},
      {"GCM case 15",
       Aead::aes256Gcm,
       gcmKey,
       gcmIv,
       {},
       gcmPlain,
       concat(gcmCipher, hex("b094dac5d93471bdec1a502270e3cc6c"))},
      {"GCM case 16", Aead::aes256Gcm, gcmKey, gcmIv,
       hex("feedfacedeadbeeffeedfacedeadbeefabaddad2"), Buf(gcmPlain.begin(), gcmPlain.end() - 4),
       concat(Buf(gcmCipher.begin(), gcmCipher.end() - 4),
              hex("76fc6ece0f4e1768cddf8853bb2d551b"))},
      // RFC 8439, section 2.8.2.
      {"RFC 8439 2.8.2", Aead::chacha20Poly1305, rfcKey, hex("070000004041424344454647"), rfcAad,
       sunscreen,
       hex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d6"
           "3dbea45e8ca9671282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b36"
           "92ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
           "3ff4def08e4b7a9de576d26586cec64b6116"
           "1ae10b594f09e26a7e902ecbd0600691")},
      // XChaCha20-Poly1305 IETF draft (draft-irtf-cfrg-xchacha), appendix A.3.1.
      {"XChaCha20-Poly1305 draft A.3.1", Aead::xchacha20Poly1305, rfcKey,
       hex("404142434445464748494a4b4c4d4e4f5051525354555657"), rfcAad, sunscreen,
       hex("bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb"
           "731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216cb96b72e1213b452"
           "2f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff9"
           "21f9664c97637da9768812f615c68b13b52e"
           "c0875924c1c7987947deafd8780acf49")},
  };
}

TEST(AeadKnownAnswers, SealGivesThePublishedCiphertextAndOpenReturnsThePlaintext) {
  for (const AeadVector& v : aeadVectors()) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(seal(v.aead, v.key, v.nonce, v.aad, v.plain), v.cipherAndTag);
    // An optional without a value never equals a buffer, so a rejected tag fails here even when
    // the expected plaintext is empty.
    EXPECT_EQ(open(v.aead, v.key, v.nonce, v.aad, v.cipherAndTag), v.plain);
  }
}

TEST(AeadKnownAnswers, AnyChangeOfCiphertextTagOrAadFailsToOpen) {
  for (const AeadVector& v : aeadVectors()) {
    SCOPED_TRACE(v.name);
    // Every seventh byte has its lowest bit flipped. In the 32 bytes of GCM case 14 that hits 0, 7
    // and 14 in the ciphertext and 21 and 28 in the tag; in case 13, which has no ciphertext, each
    // hit falls in the tag.
    for (std::size_t i = 0; i < v.cipherAndTag.size(); i += 7) {
      Buf altered = v.cipherAndTag;
      altered[i] ^= 0x01;
      EXPECT_FALSE(open(v.aead, v.key, v.nonce, v.aad, altered)) << "byte " << i;
    }
    // The ciphertext and tag are untouched here and one byte is added to the associated data, so
    // the tag must cover that data too. For the vectors without any, this turns absent data into a
    // single byte.
    EXPECT_FALSE(open(v.aead, v.key, v.nonce, concat(v.aad, text("x")), v.cipherAndTag));
  }
}

TEST(XChacha, HChaCha20MatchesTheDraftVector) {
  // draft-irtf-cfrg-xchacha, section 2.2.1.
  Buf out(32);
  const Buf key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const Buf nonce = hex("000000090000004a0000000031415927");
  // Calls libsodium directly, since this is the step from which deriveXChachaInner takes its
  // subkey. The nonce is 16 bytes, and the null last argument selects the standard constant.
  ASSERT_EQ(crypto_core_hchacha20(out.data(), nonce.data(), key.data(), nullptr), 0);
  EXPECT_EQ(out, hex("82413b4227b27bfed30e42508a877d73a0f9e4d58a74a853c12ec41326d3ecdc"));
}

// Lengths around the block sizes of every primitive, and one large input.
const std::vector<std::size_t> crossCheckLengths = {0,  1,   15,  16,  17,   63,   64,
                                                    65, 127, 128, 129, 1000, 4096, 65537};

TEST(AeadCrossCheck, OpenSslMatchesLibsodiumBothWays) {
  ASSERT_GE(sodium_init(), 0);
  for (std::size_t len : crossCheckLengths) {
    SCOPED_TRACE(len);
    // The remainder varies the associated data along with the text: a length of 63 gives 23 bytes,
    // 4096 gives 16, and both 0 and 1000 give none.
    const Buf key = randomBytes(32), plain = randomBytes(len), aad = randomBytes(len % 40);
    const Buf nonce12 = randomBytes(12), nonce24 = randomBytes(24);
    unsigned long long outLen = 0;

    // One buffer serves all three ciphers, because each adds a 16-byte tag and overwrites the
    // whole of it.
    Buf ref(len + 16);
    crypto_aead_chacha20poly1305_ietf_encrypt(ref.data(), &outLen, plain.data(), len, aad.data(),
                                              aad.size(), nullptr, nonce12.data(), key.data());
    // Sealing must give libsodium's exact bytes, and opening must accept bytes that libsodium
    // made. A mistake shared by seal and open would pass a plain round trip but not this.
    EXPECT_EQ(seal(Aead::chacha20Poly1305, key, nonce12, aad, plain), ref);
    EXPECT_EQ(open(Aead::chacha20Poly1305, key, nonce12, aad, ref), plain);

    crypto_aead_xchacha20poly1305_ietf_encrypt(ref.data(), &outLen, plain.data(), len, aad.data(),
                                               aad.size(), nullptr, nonce24.data(), key.data());
    EXPECT_EQ(seal(Aead::xchacha20Poly1305, key, nonce24, aad, plain), ref);
    EXPECT_EQ(open(Aead::xchacha20Poly1305, key, nonce24, aad, ref), plain);

    // libsodium offers AES-256-GCM only where the processor supports it. Elsewhere this part is
    // skipped and the cipher rests on the published vectors.
    if (crypto_aead_aes256gcm_is_available() != 0) {
      crypto_aead_aes256gcm_encrypt(ref.data(), &outLen, plain.data(), len, aad.data(), aad.size(),
                                    nullptr, nonce12.data(), key.data());
      EXPECT_EQ(seal(Aead::aes256Gcm, key, nonce12, aad, plain), ref);
      EXPECT_EQ(open(Aead::aes256Gcm, key, nonce12, aad, ref), plain);
    }
  }
}

struct HmacVector {
  const char* name;
  Buf key, data, mac;
};

TEST(HmacSha512, MatchesRfc4231) {
  // 131 bytes is more than SHA-512's 128-byte block, so HMAC has to hash the key first. Cases 6
  // and 7 use it to reach that path.
  const Buf longKey = filled(131, 0xaa);
  // Case 5 is not among these: the RFC gives its tag cut to 128 bits, while hmacSha512 accepts
  // only a 64-byte output.
  const std::vector<HmacVector> vectors = {
      {"case 1", filled(20, 0x0b), text("Hi There"),
       hex("87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
           "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854")},
      {"case 2", text("Jefe"), text("what do ya want for nothing?"),
       hex("164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
           "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737")},
      {"case 3", filled(20, 0xaa), filled(50, 0xdd),
       hex("fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
           "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb")},
      {"case 4", hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), filled(50, 0xcd),
       hex("b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3db"
           "a91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd")},
      {"case 6", longKey, text("Test Using Larger Than Block-Size Key - Hash Key First"),
       hex("80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
           "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598")},
      {"case 7", longKey,
       text("This is a test using a larger than block-size key and a larger than block-size "
            "data. The key needs to be hashed before being used by the HMAC algorithm."),
       hex("e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
           "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58")},
  };
  for (const HmacVector& v : vectors) {
    SCOPED_TRACE(v.name);
    Buf out(64);
    hmacSha512(v.key, v.data, out);
    EXPECT_EQ(out, v.mac);
  }
}

TEST(HmacSha512, OpenSslMatchesLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  for (std::size_t len : crossCheckLengths) {
    // Keys of 32 and 64 bytes are padded to the 128-byte block, while 200 bytes are hashed down
    // first. With 14 data lengths this makes 42 combinations.
    for (std::size_t keyLen : {std::size_t{32}, std::size_t{64}, std::size_t{200}}) {
      const Buf key = randomBytes(keyLen), data = randomBytes(len);
      Buf ours(64), ref(64);
      hmacSha512(key, data, ours);
      // The incremental calls take a key of any length; libsodium's one-shot function is fixed to
      // 32 bytes.
      crypto_auth_hmacsha512_state state;
      crypto_auth_hmacsha512_init(&state, key.data(), key.size());
      crypto_auth_hmacsha512_update(&state, data.data(), data.size());
      crypto_auth_hmacsha512_final(&state, ref.data());
      EXPECT_EQ(ours, ref) << len << " bytes, key " << keyLen;
    }
  }
}

TEST(Blake2b512, MatchesRfc7693AndLibsodium) {
  Buf out(64);
  blake2b512(text("abc"), out);  // RFC 7693, appendix A
  EXPECT_EQ(out, hex("ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
                     "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"));
  ASSERT_GE(sodium_init(), 0);
  for (std::size_t len : crossCheckLengths) {
    const Buf data = randomBytes(len);
    Buf ref(64);
    // Without a key and with a 64-byte output, libsodium's generic hash is plain BLAKE2b-512. The
    // length is a parameter of the hash itself, so asking for fewer bytes would give a different
    // digest, not a shortened one.
    crypto_generichash(ref.data(), ref.size(), data.data(), data.size(), nullptr, 0);
    blake2b512(data, out);
    EXPECT_EQ(out, ref) << len;
  }
}

TEST(Sha512, MatchesFips180AndLibsodium) {
  Buf out(64), joined(64);
  sha512(text("abc"), out);  // FIPS 180-2, appendix C.1
  EXPECT_EQ(out, hex("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"));
  // The two-part overload hashes through libsodium and the one-part overload through OpenSSL, so
  // this also compares the libraries. Splitting "abc" after the first byte must not change the
  // result.
  sha512(text("a"), text("bc"), joined);
  EXPECT_EQ(joined, out);
  for (std::size_t len : crossCheckLengths) {
    const Buf data = randomBytes(len);
    Buf ref(64);
    crypto_hash_sha512(ref.data(), data.data(), data.size());
    sha512(data, out);
    EXPECT_EQ(out, ref) << len;
  }
}

TEST(KeyScheduleDigests, MatchFips180Rfc7693AndLibsodium) {
  struct Case {
    Digest digest;
    const char* abcHex;  // FIPS 180-2 appendices B.1, D.1, C.1; RFC 7693 appendix A
  };
  const Case cases[] = {
      {Digest::sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {Digest::sha384,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
       "8086072ba1e7cc2358baeca134c825a7"},
      {Digest::sha512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {Digest::blake2b512,
       "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
       "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
  };
  for (const Case& c : cases) {
    Buf out(digestBytes(c.digest));
    digest(c.digest, text("abc"), out);
    EXPECT_EQ(out, hex(c.abcHex)) << static_cast<int>(c.digest);
    // One byte too long is refused as well as too short, because digest wants the exact size and
    // checks it before hashing. The throw passes only if the error derives from
    // std::runtime_error.
    Buf wrongSize(out.size() + 1);
    EXPECT_THROW(digest(c.digest, text("abc"), wrongSize), std::runtime_error);
  }
  ASSERT_GE(sodium_init(), 0);
  // Repeats the comparison for three of the four digests; SHA-384 rests on its published vector
  // above.
  for (std::size_t len : crossCheckLengths) {
    const Buf data = randomBytes(len);
    Buf ref256(32), ref512(64), refBlake(64), out256(32), out512(64), outBlake(64);
    crypto_hash_sha256(ref256.data(), data.data(), data.size());
    crypto_hash_sha512(ref512.data(), data.data(), data.size());
    crypto_generichash(refBlake.data(), refBlake.size(), data.data(), data.size(), nullptr, 0);
    digest(Digest::sha256, data, out256);
    digest(Digest::sha512, data, out512);
    digest(Digest::blake2b512, data, outBlake);
    EXPECT_EQ(out256, ref256) << len;
    EXPECT_EQ(out512, ref512) << len;
    EXPECT_EQ(outBlake, refBlake) << len;
  }
}

// Each thread keeps its digest contexts between calls: a call must start from a clean state
// whatever the previous one on that thread hashed, and threads must not share one.
TEST(KeyScheduleDigests, KeptContextsStartCleanOnEveryCallAndThread) {
  // These four algorithms fill the four context slots of a thread, so from the second length on
  // each digest runs on a kept context.
  const Digest all[] = {Digest::sha256, Digest::sha384, Digest::sha512, Digest::blake2b512};
  const Buf data = randomBytes(300);
  // Returns 36 digests in the order round, length, algorithm: 3 rounds of 3 lengths with 4
  // algorithms each. From the second round on, the empty input follows the 300-byte one on the
  // same context, so leftover state would change its digest.
  auto digestsOf = [&] {
    std::vector<Buf> out;
    for (int round = 0; round < 3; ++round) {
      // 55 bytes is the longest message that SHA-256 pads into a single 64-byte block, and 300
      // spans several blocks of every algorithm here.
      for (std::size_t len : {std::size_t{0}, std::size_t{55}, std::size_t{300}}) {
        for (Digest d : all) {
          out.emplace_back(digestBytes(d));
          digest(d, Bytes(data.data(), len), out.back());
        }
      }
    }
    return out;
  };
  const std::vector<Buf> here = digestsOf();
  // 36 / 3 = 12, so entry 5 of the first round is compared with entries 17 and 29, which hash the
  // same bytes with the same algorithm.
  const std::size_t perRound = here.size() / 3;
  for (std::size_t i = 0; i < perRound; ++i) {
    EXPECT_EQ(here[i], here[i + perRound]) << i;
    EXPECT_EQ(here[i], here[i + 2 * perRound]) << i;
  }
  // Sized before any thread starts, so the references handed to the threads stay valid and each
  // thread writes to its own element. The shared input is only read.
  std::vector<std::vector<Buf>> threads(4);
  {
    std::vector<std::thread> running;
    for (auto& result : threads) running.emplace_back([&result, &digestsOf] { result = digestsOf(); });
    // Joining has to come before the comparison, as it makes the results visible here; destroying
    // a thread that is still joinable would end the program.
    for (auto& t : running) t.join();
  }
  for (const auto& result : threads) EXPECT_EQ(result, here);
}

TEST(Argon2id, LibraryMatchesRfc9106) {
  // RFC 9106, section 5.3: secret and associated data go through the full context API.
  Buf password = filled(32, 0x01), salt = filled(16, 0x02), secret = filled(8, 0x03),
      ad = filled(12, 0x04), out(32);
  // Zeroed first, so that flags and the allocation callbacks, which are not set below, take the
  // library's defaults. The argon2id wrapper has no parameters for a secret or associated data, so
  // this vector checks the library underneath it.
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = 32;
  ctx.pwd = password.data();
  ctx.pwdlen = 32;
  ctx.salt = salt.data();
  ctx.saltlen = 16;
  ctx.secret = secret.data();
  ctx.secretlen = 8;
  ctx.ad = ad.data();
  ctx.adlen = 12;
  ctx.t_cost = 3;
  // Argon2 needs at least 8 KiB for each lane, so 32 KiB is the smallest memory that 4 lanes
  // allow.
  ctx.m_cost = 32;
  ctx.lanes = 4;
  ctx.threads = 4;
  ctx.version = ARGON2_VERSION_13;
  ASSERT_EQ(argon2_ctx(&ctx, Argon2_id), ARGON2_OK);
  EXPECT_EQ(out, hex("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));
}

TEST(Argon2id, MatchesLibsodiumWithOneLane) {
  ASSERT_GE(sodium_init(), 0);
  const Buf password = randomBytes(40), salt = randomBytes(16);
  Buf ours(32), ref(32);
  // libsodium's Argon2id always uses one lane, hence the 1 here. Memory is given in KiB to the
  // wrapper and in bytes to libsodium: 256 against 256 * 1024 = 262144.
  argon2id(password, salt, 2, 256, 1, ours);
  ASSERT_EQ(
      crypto_pwhash(ref.data(), ref.size(), reinterpret_cast<const char*>(password.data()),
                    password.size(), salt.data(), 2, 256 * 1024, crypto_pwhash_ALG_ARGON2ID13),
      0);
  EXPECT_EQ(ours, ref);
}

TEST(Argon2id, InvalidSettingsFailWithTheLibraryMessage) {
  Buf out(32);
  // The memory setting is what fails: 4 lanes need 32 KiB and get 8. The 9-byte salt is above the
  // library's minimum of 8.
  EXPECT_THROW(argon2id(text("pw"), text("too-short"), 1, 8, 4, out), std::invalid_argument);
}

// Both sources, short and long draws: two draws differ and no part of a long one is left
// unfilled (the system hands out a long draw in pieces).
TEST(SecureRandom, TwoDrawsDifferAndFillEveryByte) {
  // Both functions have the same signature, so the list holds plain function pointers and the body
  // runs for each source.
  for (const auto draw : {&secureRandom, &secureRandomBulk}) {
    for (const std::size_t size : {std::size_t{32}, std::size_t{70000}}) {
      Buf a(size), b(size);
      draw(a);
      draw(b);
      EXPECT_NE(a, b) << size;
      const Buf zeros(32);
      // Buffers start zeroed, so a draw that stopped early would leave zeros at the end. 32 random
      // bytes are all zero with a chance of 1 in 2^256.
      EXPECT_FALSE(std::equal(zeros.begin(), zeros.end(), a.end() - 32)) << size;
    }
  }
}

// The public key of an X25519 private key, as OpenSSL computes it.
Buf openSslX25519Public(const Buf& privateKey) {
  EVP_PKEY* key =
      EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey.data(), privateKey.size());
  Buf out(32);
  // On input n is the room in out, on return the length written, which is checked below.
  std::size_t n = out.size();
  const bool ok = key != nullptr && EVP_PKEY_get_raw_public_key(key, out.data(), &n) == 1;
  EVP_PKEY_free(key);
  // A failure gives an empty buffer, which cannot equal a 32-byte key, so the calling test fails
  // at its comparison.
  return ok && n == 32 ? out : Buf();
}

TEST(X25519, KeyPairsMatchOpenSslAndRfc7748) {
  // RFC 7748, 6.1: Alice's key pair.
  EXPECT_EQ(
      openSslX25519Public(hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a")),
      hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
  std::vector<Buf> publics;
  for (int i = 0; i < 4; ++i) {
    Buf pub(32), priv(32);
    x25519Keypair(pub, priv);
    EXPECT_EQ(pub, openSslX25519Public(priv));
    publics.push_back(pub);
  }
  // Sorting puts equal keys side by side, where std::unique can find them; it returns the end only
  // if all four keys differ.
  std::sort(publics.begin(), publics.end());
  EXPECT_EQ(std::unique(publics.begin(), publics.end()), publics.end());
  // One byte short in the public key alone is enough to be refused, before a key pair is made.
  Buf small(31), priv(32);
  EXPECT_THROW(x25519Keypair(small, priv), CryptoPrimitiveError);
}

}  // namespace
}  // namespace tzm::ccc_primitives
