// Golden outputs that pin the fixed tags of the layer-key label, the Argon2id salt, the
// canonical associated data and the byte layout of a whole chain run. Stored messages, stored
// attachment files and every peer depend on these bytes: a failure here means a change that
// would make existing data unreadable. The expected values were computed independently of this
// code (Python's hashlib, hmac and cryptography packages) from the layout written in
// ccc_iso.h and ccc_fixed_tags.h.

#include <gtest/gtest.h>

#include "tessamir_core/ccc/ccc_iso.h"
#include "tessamir_core/ccc/cipher_constants.h"

namespace tzm::ccc_iso {
namespace {

// 00 01 .. 1f
const QString goldenRootKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");

QVariantMap goldenParams() {
  QVariantMap associated;
  associated.insert("v", "phase1-v1");
  associated.insert("channel_uuid", "5b2f7c1e-0d3a-4c8e-9f61-2a7d4e8b9c10");
  associated.insert("ccc_combo", 1);
  associated.insert("ccc_iterations", 1);
  associated.insert("message_sequence", 0);
  associated.insert("direction", "out");
  associated.insert("kdf_function", "sha256");
  associated.insert("kdf_function_value", 1);
  QVariantMap params;
  params.insert(rootKeyParam, goldenRootKey);
  params.insert(associatedDataParam, associated);
  params.insert(minPaddingParam, 8);
  params.insert(blockSizeParam, 64);
  return params;
}

// Byte i of the whole run is i & 0xff: padding first, then each layer's nonce in order.
RandomSource counterSource() {
  auto counter = std::make_shared<int>(0);
  return [counter](std::span<std::uint8_t> out) {
    for (auto& b : out) b = static_cast<std::uint8_t>((*counter)++ & 0xff);
  };
}

TEST(ChainGolden, LayerKeys) {
  struct Case {
    int layer, cipher, length;
    const char* keyHex;
  };
  const Case cases[] = {
      {0, 12, 32, "d1dfec3878dca7dd6711e672a37330059e9e515544e295cd435e3fcff376fcfb"},
      {1, 13, 32, "d413ec1da0020ac94d4b888d063c496ec758d5c2d8f445fab381f9aa66db81ff"},
      {2, 14, 32, "cda594a02ae119dd7b176dba4a39b75bf5829a3a6e8a6595dc5267a7ec7cf189"},
      {3, 32, 64,
       "88a171c0237d1aee89ba384bf74ff0d2f4be71bf6ac830390c07f6c137893bd2"
       "e2f98565855f5472108df3657ea57cdea6b1732d5f1dd154fa52b8a951e5782b"},
      {7, 12, 32, "eeda41e45069a564aca54d1d4cceef54650afbad0ce3036c1fe5ea47c768197b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_deriveLayerKey(goldenParams(), c.layer, c.cipher, c.length).toHex(),
              QByteArray(c.keyHex))
        << "layer " << c.layer << " cipher " << c.cipher;
  }
}

TEST(ChainGolden, CanonicalAssociatedData) {
  EXPECT_EQ(_buildAssociatedDataBytes(goldenParams()),
            QByteArray(R"({"ccc_combo":1,"ccc_iterations":1,)"
                       R"("channel_uuid":"5b2f7c1e-0d3a-4c8e-9f61-2a7d4e8b9c10",)"
                       R"("kdf_function":"sha256","kdf_function_value":1,"v":"phase1-v1"})"));
}

TEST(ChainGolden, FourLayerRouteWithFixedNonces) {
  const QByteArray expected = QByteArray::fromHex(
      "38393a3b3c3d3e3f404142433a0c89afdc6721fde39c9ca0f8528b92bbc65916"
      "735f9a614cd3377e8bb9d8db7efcda2f69d8b2afaa04170d3788d4d2610f0bf8"
      "946743dd49a82405e36be51cd288c650f5a7510ad7d20d874ce4b6c61d60664d"
      "f0c5a3c703c507c21f80647d81df1a2ce1a84c108dbbd928d265b4b47dc69e85"
      "dcfe34640c3ddc78525166f97b0e9745589a3bac9d29d7a16415195f0741b814"
      "c8161760d5aaaeafe4cd8fe67e3121dcdd86b41f12196f1afbd8c42ae3b1df69"
      "d3880452eeaab5d8dc811037040f43ce66e3a4f327d192cefa520c0b2458c19d"
      "c1bf6032b8d71509136ff10e8977fd71f2eab1b8ef9b95db");
  const QList<int> route = {12, 13, 32, 33};
  const QByteArray out = _executeCipherChain("golden plaintext", route, goldenParams(),
                                             OperationType::encrypt, counterSource());
  EXPECT_EQ(out.toHex(), expected.toHex());
  EXPECT_EQ(_executeCipherChain(expected, route, goldenParams(), OperationType::decrypt),
            QByteArray("golden plaintext"));
}

TEST(ChainGolden, Argon2idLayer) {
  QVariantMap small;
  small.insert("argon2_memory", 64);
  small.insert("argon2_parallelism", 2);
  small.insert("argon2_iterations", 2);
  small.insert("argon2_hash_length", 32);
  // Shorter than 16 bytes: the fixed salt.
  EXPECT_EQ(_executeArgon2id("short", small).toHex(),
            "9711c570b23a1d3b4b726e7a7fe650fe7dbff04c35e4dd23184a1caba18c960c");

  // Salt = the first 16 bytes; password = the bytes as characters in UTF-8 (22 bytes here).
  small.insert("argon2_hash_length", 48);
  const QByteArray input = QByteArray::fromHex("007f80ff") + "0123456789abcdef";
  const QByteArray expected =
      "5971f21a139fa6b5c326f728444efed3ac8a13ce0efb6a0ecd6cd84c3766c542"
      "b0855e96b0fdb83361ede439ee3a83aa";
  EXPECT_EQ(_executeArgon2id(input, small).toHex(), expected);
  // The same in both directions, through the dispatch.
  EXPECT_EQ(_executeCipher(input, CipherConstants::argon2id, small, false, std::nullopt, 0).toHex(),
            expected);

  // Defaults: 64 MiB, 4 lanes, 3 passes, 32 bytes.
  EXPECT_EQ(_executeArgon2id("tessamir", {}).toHex(),
            "237ec3408a6559b1aa12e0b7205e57ee754229a5315ea9e705c5fbdf69966d61");
}

}  // namespace
}  // namespace tzm::ccc_iso
