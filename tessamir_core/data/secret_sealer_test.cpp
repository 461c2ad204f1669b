// The sealed form of secrets at rest, cross-checked against libsodium called directly.
#include "tessamir_core/data/secret_sealer.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <QtEndian>

namespace tzm {
namespace {

// Pins the byte form of sealed values from both sides: envelopes made by the sealer are opened
// with libsodium called directly, and one built with libsodium is opened by the sealer. An
// envelope is one version byte, an 8-byte key id, a 24-byte nonce, then the ciphertext with its
// 16-byte tag, stored as base64 behind a marker. Version, key id and binding (type number, field,
// record key) enter as associated data, so other tests alter bytes, binding or key and expect
// SealError.
QByteArray keyOf(char fill) {
  return QByteArray(SecretSealer::kKeyBytes, fill);
}

QByteArray le32(quint32 v) {
  char b[4];
  // Least significant byte first whatever the host's order: 18 becomes 12 00 00 00 in hex.
  qToLittleEndian(v, b);
  return QByteArray(b, 4);
}

QByteArray decoded(const QString& stored) {
  return QByteArray::fromBase64(stored.mid(SecretSealer::kMarker.size()).toLatin1());
}

const SealBinding kWhere{4, QStringLiteral("authToken"), QStringLiteral("7")};

// Opens an envelope with libsodium called directly, under associated data built by the caller;
// `plain` must have the plaintext's size.
bool opensByHand(QByteArray& plain, const QByteArray& env, const QByteArray& ad,
                 const QByteArray& key) {
  unsigned long long n = 0;
  // The nonce starts at 9, after the version byte and key id, and the ciphertext at 33, after 24
  // more. env must hold at least 33 bytes, or the length passed would wrap to a huge unsigned
  // number. libsodium returns 0 only when the tag verifies.
  return crypto_aead_xchacha20poly1305_ietf_decrypt(
             reinterpret_cast<unsigned char*>(plain.data()), &n, nullptr,
             reinterpret_cast<const unsigned char*>(env.constData()) + 33, env.size() - 33,
             reinterpret_cast<const unsigned char*>(ad.constData()), ad.size(),
             reinterpret_cast<const unsigned char*>(env.constData()) + 9,
             reinterpret_cast<const unsigned char*>(key.constData())) == 0;
}

TEST(SecretSealer, EnvelopeOpensWithLibsodiumAndTheAssociatedDataWrittenByHand) {
  const SecretSealer sealer(keyOf('k'));
  const QString stored = sealer.seal("relay-token", kWhere);
  ASSERT_TRUE(stored.startsWith(QStringLiteral("tzm-sealed:")));
  const QByteArray env = decoded(stored);
  // 60 bytes for the 11-byte token; the indexing and offsets below rely on this size.
  ASSERT_EQ(env.size(), 1 + 8 + 24 + 11 + 16);
  EXPECT_EQ(env[0], '\x01');

  // Key id: BLAKE2b-128 keyed with the data key over "tzm data key id", first 8 bytes.
  unsigned char id[16];
  const QByteArray key = keyOf('k');
  // The length 15 leaves out the literal's terminating zero. The hash is made 16 bytes long and
  // then cut to 8; BLAKE2b mixes the output length into its state, so asking for 8 directly would
  // give another id.
  crypto_generichash(id, 16, reinterpret_cast<const unsigned char*>("tzm data key id"), 15,
                     reinterpret_cast<const unsigned char*>(key.constData()), 32);
  EXPECT_EQ(env.mid(1, 8), QByteArray(reinterpret_cast<const char*>(id), 8));
  EXPECT_EQ(sealer.keyIdHex(), QString::fromLatin1(env.mid(1, 8).toHex()));

  // Each text follows its byte count, 9 for authToken and 1 for 7, so the place where one ends and
  // the next starts is authenticated too. The nonce is left out: it is already an input of the
  // cipher, and changing it makes the tag fail.
  const QByteArray ad =
      QByteArray("tzm-sealed") + env.left(9) + le32(4) + le32(9) + "authToken" + le32(1) + "7";
  QByteArray plain(11, '\0');
  ASSERT_TRUE(opensByHand(plain, env, ad, key));
  EXPECT_EQ(plain, QByteArray("relay-token"));
  EXPECT_EQ(sealer.open(stored, kWhere), QByteArray("relay-token"));
}

// Texts beyond ASCII enter the associated data as UTF-8 with their byte counts, and the stored
// text is standard padded base64 whatever the length.
TEST(SecretSealer, NonAsciiBindingsAndPaddedLengths) {
  const QByteArray key = keyOf('k');
  const SecretSealer sealer(key);
  // The field has 4 characters but 5 UTF-8 bytes, and the key takes 2 + 1 + 4 = 7 bytes while
  // QString counts 4 units, so associated data built with QString sizes would not match.
  const SealBinding where{7, QStringLiteral("f\u00e9ld"), QStringLiteral("\u00fc_\U0001F600")};
  // Envelopes of 49, 50 and 51 bytes, which end in two, one and no padding signs.
  for (const QByteArray& plain : {QByteArray(), QByteArray("a"), QByteArray("ab")}) {
    const QString stored = sealer.seal(plain, where);
    const QByteArray env = decoded(stored);
    // fromBase64 also accepts text without padding, so only encoding again and comparing shows
    // that the padding is there.
    EXPECT_EQ(stored, SecretSealer::kMarker + QString::fromLatin1(env.toBase64()))
        << plain.size();
    const QByteArray ad = QByteArray("tzm-sealed") + env.left(9) + le32(7) + le32(5) +
                          "f\xc3\xa9ld" + le32(7) + "\xc3\xbc_\xf0\x9f\x98\x80";
    QByteArray opened(plain.size(), '\0');
    EXPECT_TRUE(opensByHand(opened, env, ad, key)) << plain.size();
    EXPECT_EQ(opened, plain);
  }
}

TEST(SecretSealer, KnownAnswerFromAFixedNonce) {
  // Built here with libsodium from the form alone: the sealer must open it.
  const QByteArray key = keyOf('\x42');
  const QByteArray nonce(24, '\x07');
  QByteArray header(1, '\x01');
  unsigned char id[16];
  crypto_generichash(id, 16, reinterpret_cast<const unsigned char*>("tzm data key id"), 15,
                     reinterpret_cast<const unsigned char*>(key.constData()), 32);
  header.append(reinterpret_cast<const char*>(id), 8);
  header.append(nonce);
  // left(9) stops before the nonce, which header already holds by now.
  const QByteArray ad = QByteArray("tzm-sealed") + header.left(9) + le32(18) + le32(14) +
                        "checkpoints[0]" + le32(5) + "c_s#1";
  const QByteArray plain(32, '\x99');
  QByteArray ct(32 + 16, '\0');
  unsigned long long n = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      reinterpret_cast<unsigned char*>(ct.data()), &n,
      reinterpret_cast<const unsigned char*>(plain.constData()), 32,
      reinterpret_cast<const unsigned char*>(ad.constData()), ad.size(), nullptr,
      reinterpret_cast<const unsigned char*>(nonce.constData()),
      reinterpret_cast<const unsigned char*>(key.constData()));
  const QString stored =
      QStringLiteral("tzm-sealed:") + QString::fromLatin1((header + ct).toBase64());
  const SecretSealer sealer(key);
  EXPECT_EQ(sealer.open(stored, {18, QStringLiteral("checkpoints[0]"), QStringLiteral("c_s#1")}),
            plain);
}

TEST(SecretSealer, ASealedValueOpensOnlyWhereItWasSealed) {
  const SecretSealer sealer(keyOf('k'));
  const QString stored = sealer.seal("secret", kWhere);
  // The first three change one part of the binding each. The last joins to authToken7 just as
  // kWhere does, and differs only through the byte counts, 8 and 2 instead of 9 and 1.
  const SealBinding elsewhere[] = {
      {5, QStringLiteral("authToken"), QStringLiteral("7")},
      {4, QStringLiteral("name"), QStringLiteral("7")},
      {4, QStringLiteral("authToken"), QStringLiteral("8")},
      {4, QStringLiteral("authToke"), QStringLiteral("n7")},  // same bytes, other split
  };
  for (const auto& where : elsewhere) {
    EXPECT_THROW(sealer.open(stored, where), SealError) << where.field.toStdString();
  }
  EXPECT_NE(sealer.seal("secret", kWhere), stored) << "a fresh nonce every time";
}

TEST(SecretSealer, DamagedOrForeignValuesFailWithAClearError) {
  const SecretSealer sealer(keyOf('k'));
  const QString stored = sealer.seal("secret", kWhere);
  QByteArray env = decoded(stored);
  auto reencode = [](const QByteArray& e) {
    return QStringLiteral("tzm-sealed:") + QString::fromLatin1(e.toBase64());
  };
  struct Case {
    const char* name;
    QString stored;
    const char* message;
  };
  QByteArray flippedTag = env;
  flippedTag[flippedTag.size() - 1] = static_cast<char>(flippedTag[flippedTag.size() - 1] ^ 1);
  QByteArray flippedNonce = env;
  flippedNonce[12] = static_cast<char>(flippedNonce[12] ^ 0x80);
  QByteArray version = env;
  version[0] = 2;
  // Each kind of damage is told apart by its message. 40 bytes is less than the 49 of an envelope
  // with no plaintext, and a bare marker counts as cut short, not as bad base64.
  const Case cases[] = {
      {"plain text", QStringLiteral("secret"), "not a sealed value"},
      {"not base64", QStringLiteral("tzm-sealed:@@@"), "not base64"},
      {"cut short", reencode(env.left(40)), "cut short"},
      {"empty", QStringLiteral("tzm-sealed:"), "cut short"},
      {"tag altered", reencode(flippedTag), "does not open"},
      {"nonce altered", reencode(flippedNonce), "does not open"},
      {"unknown form", reencode(version), "unknown form 2"},
      {"other key", SecretSealer(keyOf('o')).seal("secret", kWhere), "another data key"},
  };
  for (const auto& c : cases) {
    try {
      sealer.open(c.stored, kWhere);
      ADD_FAILURE() << c.name;
    } catch (const SealError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

TEST(SecretSealer, FormerKeysOpenButNeverSeal) {
  const SecretSealer old(keyOf('o'));
  const QString sealedBefore = old.seal("secret", kWhere);
  const SecretSealer sealer(keyOf('n'), {keyOf('o')});
  EXPECT_EQ(sealer.open(sealedBefore, kWhere), QByteArray("secret"));
  EXPECT_EQ(decoded(sealer.seal("x", kWhere)).mid(1, 8).toHex(), sealer.keyIdHex().toLatin1());
  // The old sealer was never given the new key, so values sealed after the change are out of its
  // reach.
  EXPECT_THROW(old.open(sealer.seal("x", kWhere), kWhere), SealError);
}

TEST(SecretSealer, EmptySecretsAndKeyMisuse) {
  const SecretSealer sealer(keyOf('k'));
  EXPECT_EQ(sealer.open(sealer.seal(QByteArray(), kWhere), kWhere), QByteArray());
  // One byte short and, for a former key, one byte long: the constructor refuses both.
  EXPECT_THROW(SecretSealer(QByteArray(31, 'k')), std::invalid_argument);
  EXPECT_THROW(SecretSealer(keyOf('k'), {QByteArray(33, 'k')}), std::invalid_argument);
  const QByteArray a = SecretSealer::newDataKey();
  EXPECT_EQ(a.size(), 32);
  EXPECT_NE(a, SecretSealer::newDataKey());
  EXPECT_FALSE(sealer.keyIdHex().contains(QString::fromLatin1(keyOf('k').toHex())));
}

}  // namespace
}  // namespace tzm
