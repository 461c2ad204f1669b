// Where and how a share package is parked: golden vectors from an independent computation
// (Python's hashlib.blake2b and an XChaCha20-Poly1305 built from HChaCha20 and the IETF
// ChaCha20-Poly1305 of the cryptography package), and packages that must not open.
#include "tessamir_core/share/share_park.h"

#include <gtest/gtest.h>

#include <QUuid>

namespace tzm {
namespace {

// Upper case on purpose: the golden values then also show that the code is lowered before it is
// hashed.
const QString kCode = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
const QByteArray kPackage = QByteArrayLiteral(R"({"relayPool":{},"relays":[],"channels":[]})");

// The bytes 0x40 to 0x57, easy to spot in the golden hex right after the version byte 01.
QByteArray fixedNonce() {
  QByteArray nonce;
  for (int i = 0; i < kSealedShareNonceBytes; ++i) nonce.append(static_cast<char>(0x40 + i));
  return nonce;
}

TEST(ShareParkTest, ParkIdIsTheKeyedHashAsAVersion4UuidWhateverTheCodesCase) {
  const QString id = shareParkId(kCode);
  EXPECT_EQ(id, "b0db4492-a193-4a9d-ae86-c8f84f1cbca7");
  EXPECT_EQ(shareParkId(kCode.toLower()), id);
  const QUuid uuid(id);
  EXPECT_EQ(uuid.version(), QUuid::Random);
  EXPECT_EQ(uuid.variant(), QUuid::DCE);
  EXPECT_NE(id, kCode.toLower()) << "the relay never sees the code";
}

// Golden bytes need the overload with a given nonce, since the other one draws a new nonce on each
// call. The package has 42 bytes, so the sealed form has 1 + 24 + 42 + 16 = 83.
TEST(ShareParkTest, SealedLayoutMatchesGoldenBytes) {
  EXPECT_EQ(sealSharePackage(kCode, kPackage, fixedNonce()).toHex(),
            "01404142434445464748494a4b4c4d4e4f5051525354555657e6ef27147ff7f97461a44edf9bef13c35b"
            "7778a3e19491bc2a09f8bccded4ec2d715f9c093f6d31aea019c866b092b85005b2288e79db8c56a82");
  // An empty package is the header and the tag alone.
  EXPECT_EQ(sealSharePackage(kCode, QByteArray(), fixedNonce()).toHex(),
            "01404142434445464748494a4b4c4d4e4f5051525354555657eea182f1e70e1dd0aa3b175c4d12edfd");
  // Twelve bytes is the nonce length of plain IETF ChaCha20-Poly1305, not of the XChaCha20 form
  // used here. The cast to void quiets [[nodiscard]].
  EXPECT_THROW((void)sealSharePackage(kCode, kPackage, QByteArray(12, 'n')),
               std::invalid_argument);
}

TEST(ShareParkTest, OpensUnderItsCodeWithAFreshNonceEachTime) {
  const QByteArray a = sealSharePackage(kCode, kPackage);
  const QByteArray b = sealSharePackage(kCode, kPackage);
  EXPECT_NE(a.mid(1, kSealedShareNonceBytes), b.mid(1, kSealedShareNonceBytes));
  EXPECT_EQ(a.size(), kPackage.size() + kSealedShareOverhead);
  // The first 12 bytes are {"relayPool", a run that would show up if the text were copied through.
  EXPECT_FALSE(a.contains(kPackage.left(12))) << "the package is not readable on the relay";
  EXPECT_EQ(openSharePackage(kCode.toLower(), a), kPackage);
  EXPECT_EQ(openSharePackage(kCode, b), kPackage);
}

TEST(ShareParkTest, WhatWasNotSealedUnderTheCodeDoesNotOpen) {
  const QByteArray sealed = sealSharePackage(kCode, kPackage, fixedNonce());
  // Copies the sealed bytes and inverts the lowest bit at one index, so the result differs from
  // the original at exactly that byte.
  const auto flipped = [&](qsizetype at) {
    QByteArray b = sealed;
    b[at] = static_cast<char>(b[at] ^ 0x01);
    return b;
  };
  QByteArray otherVersion = sealed;
  otherVersion[0] = 0x02;
  // The rows fail at different steps. Those of 0, 25 and 40 bytes are below the 41-byte minimum;
  // the other version and the plain package, 42 bytes starting with "{", fail on the version byte;
  // the remaining rows reach decryption and fail on the tag.
  const struct {
    const char* name;
    QString code;
    QByteArray bytes;
  } cases[] = {
      {"empty", kCode, QByteArray()},
      {"header only", kCode, sealed.left(1 + kSealedShareNonceBytes)},
      {"one byte short of a tag", kCode, sealed.left(kSealedShareOverhead - 1)},
      {"truncated", kCode, sealed.left(sealed.size() - 1)},
      {"other version", kCode, otherVersion},
      {"nonce changed", kCode, flipped(5)},
      {"ciphertext changed", kCode, flipped(1 + kSealedShareNonceBytes + 3)},
      {"tag changed", kCode, flipped(sealed.size() - 1)},
      {"other code", QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3302"), sealed},
      {"plain package", kCode, kPackage},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(openSharePackage(c.code, c.bytes), std::nullopt) << c.name;
  }
}

}  // namespace
}  // namespace tzm
