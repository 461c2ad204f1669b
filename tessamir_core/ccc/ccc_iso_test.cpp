// The cipher chain: padding, associated data, layer keys, routes, and every way a ciphertext can
// be wrong.

#include "tessamir_core/ccc/ccc_iso.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <random>
#include <span>

#include "tessamir_core/ccc/ccc_bounds.h"
#include "tessamir_core/ccc/ccc_errors.h"
#include "tessamir_core/ccc/ccc_iso_operation.h"
#include "tessamir_core/ccc/ccc_iso_result.h"
#include "tessamir_core/ccc/cipher_constants.h"
#include "tessamir_core/utilz/ordered_map.h"

namespace tzm::ccc_iso {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const QString rootKeyA = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");
const QString rootKeyB = QStringLiteral("_-7t7Ovq6ejn5uXk4-Lh4N_e3dzb2tnY19bV1NPS0dA");

QVariantMap associatedData(const QString& channelUuid, const QString& direction = "out",
                           int messageSequence = 0) {
  QVariantMap ad;
  ad.insert("v", "phase2-ratchet");
  ad.insert("channel_uuid", channelUuid);
  ad.insert("ccc_combo", 1);
  ad.insert("ccc_iterations", 1);
  ad.insert("message_sequence", messageSequence);
  ad.insert("direction", direction);
  ad.insert("kdf_function", "sha256");
  ad.insert("kdf_function_value", 1);
  return ad;
}

QVariantMap params(const QString& rootKey = rootKeyA,
                   const QVariantMap& ad = associatedData("chan-1")) {
  QVariantMap p;
  p.insert(rootKeyParam, rootKey);
  p.insert(associatedDataParam, ad);
  return p;
}

QByteArray encrypt(const QByteArray& data, const QList<int>& route,
                   const QVariantMap& p = params()) {
  return _executeCipherChain(data, route, p, OperationType::encrypt);
}

QByteArray decrypt(const QByteArray& data, const QList<int>& route,
                   const QVariantMap& p = params()) {
  return _executeCipherChain(data, route, p, OperationType::decrypt);
}

// The failure text of a decryption that must fail; a decryption that succeeds fails the test.
std::string decryptFailure(const QByteArray& data, const QList<int>& route,
                           const QVariantMap& p = params()) {
  try {
    const QByteArray plain = decrypt(data, route, p);
    ADD_FAILURE() << "decryption succeeded with " << plain.size() << " bytes";
    // ADD_FAILURE records the failure without leaving the function; the empty text returned here
    // then fails the caller's comparison too.
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

QByteArray pattern(qsizetype n) {
  QByteArray b(n, Qt::Uninitialized);
  // The bytes run 7, 38, 69 and so on; as 31 is odd, the 256 values appear once each before they
  // repeat, so a shifted or swapped stretch shows in a comparison.
  for (qsizetype i = 0; i < n; ++i) b[i] = static_cast<char>((i * 31 + 7) & 0xff);
  return b;
}

// Bytes one layer adds: a 12-byte nonce and a 16-byte tag make 28, XChaCha20's 24-byte nonce makes
// it 40, and HMAC-SHA512 and BLAKE2b append a 64-byte digest. The default branch also answers 64
// for ids that have no layer, so pass supported ids only.
qsizetype layerOverhead(int cipher) {
  switch (cipher) {
    case 12:
    case 13:
      return 28;
    case 14:
      return 40;
    default:
      return 64;
  }
}

quint32 lengthField(const QByteArray& padded) {
  quint32 v = 0;
  for (int i = 0; i < 4; ++i) {
    // Least significant byte first: 9c 00 00 00 reads as 156. The cast to quint8 matters where
    // char is signed, since 0x9c would otherwise widen to a negative number and set the upper 24
    // bits. The input must hold at least four bytes.
    v |= static_cast<quint32>(static_cast<quint8>(padded[padded.size() - 4 + i])) << (8 * i);
  }
  return v;
}

TEST(CipherConstants, NamesKnownAndUnknownIds) {
  EXPECT_EQ(CipherConstants::getCipherName(1), "Argon2id");
  EXPECT_EQ(CipherConstants::getCipherName(14), "XChaCha20-Poly1305");
  EXPECT_EQ(CipherConstants::getCipherName(33), "BLAKE2b");
  EXPECT_EQ(CipherConstants::getCipherName(43), "BLAKE2b-Hash");
  EXPECT_EQ(CipherConstants::getCipherName(99), "Unknown Cipher (99)");
  EXPECT_EQ(CipherConstants::getCipherName(-3), "Unknown Cipher (-3)");
}

TEST(Padding, SizesAndLengthField) {
  struct Case {
    qsizetype length;
    QVariant minPad, block;
    qsizetype total;
  };
  // The total is the data, the minimum padding and 4 length bytes, rounded up to the block. With
  // the defaults 220 + 32 + 4 = 256 fits exactly, while 221 gives 257 and so 512. A block of 0 or
  // below counts as 1, a negative minimum as 0, and texts that are no numbers fall back to the
  // defaults: 1000 + 36 goes up to 1280.
  const Case cases[] = {
      {0, {}, {}, 256},       {100, {}, {}, 256}, {220, {}, {}, 256}, {221, {}, {}, 512},
      {10, {}, 0, 46},        {10, {}, 1, 46},    {10, {}, -5, 46},   {10, 0, 1, 14},
      {10, -7, 1, 14},        {0, 0, 16, 16},     {56, 4, 64, 64},    {57, 4, 64, 128},
      {1000, "x", "y", 1280},
  };
  for (const Case& c : cases) {
    QVariantMap p;
    if (c.minPad.isValid()) p.insert(minPaddingParam, c.minPad);
    if (c.block.isValid()) p.insert(blockSizeParam, c.block);
    const QByteArray data = pattern(c.length);
    const QByteArray padded = _applyPadding(data, p);
    SCOPED_TRACE(c.length);
    ASSERT_EQ(padded.size(), c.total);
    EXPECT_EQ(padded.first(c.length), data);
    // The field counts everything behind the data, its own four bytes included, which is why
    // stripping can cut by this number alone.
    EXPECT_EQ(lengthField(padded), static_cast<quint32>(c.total - c.length));
    EXPECT_EQ(_stripPadding(padded), data);
  }
  EXPECT_EQ(_applyPadding({}, {}).last(4), QByteArray::fromHex("00010000"));
  EXPECT_EQ(_applyPadding(pattern(100), {}).last(4), QByteArray::fromHex("9c000000"));
  EXPECT_EQ(_applyPadding(pattern(220), {}).last(4), QByteArray::fromHex("24000000"));
  EXPECT_EQ(_applyPadding(pattern(221), {}).last(4), QByteArray::fromHex("23010000"));
}

TEST(Padding, RandomBytesDifferBetweenRuns) {
  EXPECT_NE(_applyPadding("same", {}), _applyPadding("same", {}));
}

TEST(CccBounds, AConfigurationFromOutsideIsHeldToTheBounds) {
  struct Case {
    qint64 blockSize, minPadding, iterations;
    std::optional<QString> refusal;
  };
  // Both ends of a range are allowed. Narrowed to 32 bits before the test, 2^31 would turn
  // negative and 2^32 would become 0, and the refusal would then name the wrong number.
  const Case cases[] = {
      {256, 32, 1, std::nullopt},
      {1, 0, 16, std::nullopt},
      {65536, 65536, 1, std::nullopt},
      {65537, 32, 1, "block size 65537 is outside 1..65536"},
      {0, 32, 1, "block size 0 is outside 1..65536"},
      {qint64{1} << 32, 32, 1, "block size 4294967296 is outside 1..65536"},
      {256, -1, 1, "minimum padding -1 is outside 0..65536"},
      {256, qint64{1} << 31, 1, "minimum padding 2147483648 is outside 0..65536"},
      {256, 32, 0, "iterations 0 is outside 1..16"},
      {256, 32, 17, "iterations 17 is outside 1..16"},
  };
  for (const Case& c : cases) {
    CCCData ccc;
    ccc.blockSize = c.blockSize;
    ccc.minPaddingBytes = c.minPadding;
    ccc.iterrations = c.iterations;
    EXPECT_EQ(ccc_bounds::outOfBounds(ccc), c.refusal);
  }
}

TEST(Padding, SettingsBeyondTheBoundsFailWhateverTheChannelSays) {
  struct Case {
    const char* key;
    qint64 value;
    bool fails;
  };
  // Cut to 32 bits, 2^32 and 2^33 become 0, which padding treats as a block of 1 and accepts; 2^32
  // - 4 plus the four length bytes wraps to 0. These rows throw only if the full 64-bit value is
  // checked.
  const Case cases[] = {
      {blockSizeParam, ccc_bounds::maxBlockSize, false},
      {blockSizeParam, ccc_bounds::maxBlockSize + 1, true},
      {blockSizeParam, qint64{1} << 32, true},
      {blockSizeParam, qint64{1} << 33, true},
      {minPaddingParam, ccc_bounds::maxMinPaddingBytes, false},
      {minPaddingParam, ccc_bounds::maxMinPaddingBytes + 1, true},
      {minPaddingParam, (qint64{1} << 32) - 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
    QVariantMap p;
    p.insert(c.key, c.value);
    if (c.fails) {
      EXPECT_THROW(_applyPadding("x", p), CryptoArgumentError);
    } else {
      // The largest case is the minimum padding: 1 + 65536 + 4 = 65541 goes up to 65792, the next
      // multiple of 256, well under 131072.
      EXPECT_LE(_applyPadding("x", p).size(), 2 * ccc_bounds::maxBlockSize);
    }
  }
}

TEST(Padding, StripLeavesDataWithALyingLengthFieldUnchanged) {
  struct Case {
    const char* name;
    QByteArray data;
    QByteArray stripped;
  };
  const QByteArray body = "payload!";
  // A field counts only from 4 up to the data's length. The body has 8 bytes, 12 with its field,
  // so 0x0c strips to nothing and 0x0d is one too many. Stripping does not throw on such data; it
  // hands it back whole, field included.
  const Case cases[] = {
      {"shorter than the field", QByteArray::fromHex("0400"), QByteArray::fromHex("0400")},
      {"field of 3", body + QByteArray::fromHex("03000000"),
       body + QByteArray::fromHex("03000000")},
      {"field beyond the data", body + QByteArray::fromHex("0d000000"),
       body + QByteArray::fromHex("0d000000")},
      {"field of 0xffffffff", body + QByteArray::fromHex("ffffffff"),
       body + QByteArray::fromHex("ffffffff")},
      {"field of 4", body + QByteArray::fromHex("04000000"), body},
      {"field equal to the length", body + QByteArray::fromHex("0c000000"), QByteArray()},
      {"empty", QByteArray(), QByteArray()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_stripPadding(c.data), c.stripped) << c.name;
  }
}

TEST(AssociatedData, CanonicalFormDropsPerDirectionKeys) {
  // The sequence 41 and the direction do not show in the bytes, so both ends of a channel, each
  // with its own view of them, authenticate the same text.
  const auto out = _buildAssociatedDataBytes(params(rootKeyA, associatedData("chan-1", "in", 41)));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, QByteArray(R"({"ccc_combo":1,"ccc_iterations":1,"channel_uuid":"chan-1",)"
                             R"("kdf_function":"sha256","kdf_function_value":1,)"
                             R"("v":"phase2-ratchet"})"));
  EXPECT_EQ(out, _buildAssociatedDataBytes(params(rootKeyA, associatedData("chan-1", "out", 0))));
}

TEST(AssociatedData, NestedValuesAndOtherShapes) {
  // A QVariantHash has no fixed order, so the sorted bytes expected below can come only from the
  // encoder.
  QVariantHash inner;
  inner.insert("b", 2);
  inner.insert("a", QVariantList{3, "x"});
  QVariantMap outer;
  outer.insert("z", inner);
  outer.insert("Z", true);
  outer.insert(QString::fromUtf8("\xc3\xa9"), "quote\" and \xc3\xa9");
  outer.insert("message_sequence", 7);
  QVariantMap p;
  p.insert(associatedDataParam, outer);
  // Keys in code-unit order ("Z" < "z" < "é"); nested maps sorted too; UTF-8 kept as is.
  EXPECT_EQ(_buildAssociatedDataBytes(p),
            QByteArray(R"({"Z":true,"z":{"a":[3,"x"],"b":2},)") +
                QByteArray("\"\xc3\xa9\":\"quote\\\" and \xc3\xa9\"}"));

  p.insert(associatedDataParam, QVariantList{QVariantMap{{"b", 1}, {"a", 2}}, "s"});
  EXPECT_EQ(_buildAssociatedDataBytes(p), QByteArray(R"([{"a":2,"b":1},"s"])"));
  p.insert(associatedDataParam, 42);
  EXPECT_EQ(_buildAssociatedDataBytes(p), QByteArray("42"));
  // A null value counts as no associated data, which is nullopt and not an empty text or the word
  // null.
  p.insert(associatedDataParam, QVariant());
  EXPECT_EQ(_buildAssociatedDataBytes(p), std::nullopt);
  EXPECT_EQ(_buildAssociatedDataBytes({}), std::nullopt);
}

// More entries than the ordered form's bytes are written for directly.
QVariantMap manyKeys() {
  QVariantMap map;
  for (int i = 0; i < 40; ++i) map.insert(QStringLiteral("k%1").arg(i), i);
  return map;
}

// Flat maps of texts, integers and booleans are written without a JSON document: the bytes must
// be the document's, whatever the map's kind, key order or values.
TEST(AssociatedData, FlatMapsBindTheDocumentsBytes) {
  const auto reference = [](QVariantMap map) {
    map.remove("direction");
    map.remove("message_sequence");
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
  };
  const QVariantMap typical{{"v", "phase2-ratchet"},
                            {"channel_uuid", "5b2f7c1e-0d3a-4c8e-9f61-2a7d4e8b9c10"},
                            {"ccc_combo", 7},
                            {"ccc_iterations", 2},
                            {"message_sequence", qint64{42}},
                            {"direction", "out"},
                            {"kdf_function", "sha512"},
                            {"kdf_function_value", 3}};
  // The empty map and the one with a direction alone both come out as an empty object, the latter
  // because its sole key is dropped. 4000000000 would turn negative in a signed 32-bit integer,
  // and 2^62 needs 64 bits.
  const QList<QVariantMap> maps = {
      typical,
      {},
      {{"direction", "in"}},
      {{"n", -1}, {"big", qint64{1} << 62}, {"u", 4000000000u}, {"t", true}, {"f", false}},
      {{"empty", QString()}, {"blank", ""}, {"Z", 1}, {"a", 2}, {"_", 3}},
      // These take the document's way.
      {{"text", QString::fromUtf8("caf\xc3\xa9")}},
      {{"text", "tab\there"}},
      {{"text", "say \"hi\""}},
      {{"text", "back\\slash"}},
      {{"d", 1.5}},
      {{"list", QVariantList{1, 2}}},
      {{"null", QVariant()}},
      manyKeys(),
  };
  for (const QVariantMap& map : maps) {
    QVariantMap p{{associatedDataParam, map}};
    EXPECT_EQ(_buildAssociatedDataBytes(p), reference(map)) << reference(map).toStdString();
    // The key schedule's own ordered form, in an order that is not the sorted one.
    OrderedVariantMap ordered;
    // Walks back from the end, stepping before it reads because the end holds no entry, so the
    // ordered map receives the keys in descending order. An empty map skips the loop.
    for (auto it = map.keyValueEnd(); it != map.keyValueBegin();) {
      --it;
      ordered.insert((*it).first, (*it).second);
    }
    p.insert(associatedDataParam, QVariant::fromValue(ordered));
    EXPECT_EQ(_buildAssociatedDataBytes(p), reference(map)) << reference(map).toStdString();
  }
}

TEST(LayerKeys, DependOnPositionCipherAndRoot) {
  const QVariantMap p = params();
  const QByteArray k0 = _deriveLayerKey(p, 0, 12, 32);
  EXPECT_EQ(k0.size(), 32);
  EXPECT_EQ(_deriveLayerKey(p, 0, 32, 64).size(), 64);
  EXPECT_NE(k0, _deriveLayerKey(p, 1, 12, 32));
  EXPECT_NE(k0, _deriveLayerKey(p, 0, 13, 32));
  EXPECT_NE(k0, _deriveLayerKey(params(rootKeyB), 0, 12, 32));
  // Labels must not run together: layer 1 cipher 12 vs layer 11 cipher 2.
  EXPECT_NE(_deriveLayerKey(p, 1, 12, 32), _deriveLayerKey(p, 11, 2, 32));
}

// Key texts are decoded by a fast path of our own; Qt's decoder is the reference for every
// length, a letter outside the alphabet fails the text wherever it stands, and the
// bits beyond the last whole byte are dropped as Qt drops them.
TEST(LayerKeys, KeyTextDecodingMatchesQtsDecoder) {
  std::mt19937 random(89);
  for (int length = 0; length <= 70; ++length) {
    QByteArray bytes(length, Qt::Uninitialized);
    for (char& b : bytes) b = static_cast<char>(random());
    const QByteArray text =
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    EXPECT_EQ(_decodeBase64UrlNoPad(QString::fromLatin1(text)), bytes) << length;
    // Steps of 5 reach the four places within a base64 group in turn: 0, 5, 10 and 15 leave 0, 1,
    // 2 and 3 when divided by 4.
    for (qsizetype at = 0; at < text.size(); at += 5) {
      for (const char* letter : {"+", "/", " ", "\xc3\xa9"}) {
        QString spoilt = QString::fromLatin1(text);
        spoilt.replace(at, 1, QString::fromUtf8(letter));
        EXPECT_THROW(_decodeBase64UrlNoPad(spoilt), CryptoFormatError) << length << " at " << at;
      }
    }
  }
  // Three trailing letters carry 18 bits for 2 bytes and two carry 12 bits for 1, which leaves 2
  // or 4 bits over; a text is accepted even where these are set.
  for (const char* loose : {"AQJ", "AR", "AQID_w", "AQID__8"}) {
    EXPECT_EQ(_decodeBase64UrlNoPad(QString::fromLatin1(loose)),
              QByteArray::fromBase64(loose, QByteArray::Base64UrlEncoding))
        << loose;
  }
}

TEST(LayerKeys, RootKeyTextMustBeBase64UrlAndPresent) {
  EXPECT_EQ(_decodeBase64UrlNoPad("AQID"), QByteArray::fromHex("010203"));
  EXPECT_EQ(_decodeBase64UrlNoPad("AQI"), QByteArray::fromHex("0102"));
  EXPECT_EQ(_decodeBase64UrlNoPad("_-8"), QByteArray::fromHex("ffef"));
  EXPECT_EQ(_decodeBase64UrlNoPad(rootKeyA).size(), 32);
  for (const char* bad : {"A", "AQ+D", "AQ/D", "AQ D", "A\xc3\xa9QI"}) {
    EXPECT_THROW(_decodeBase64UrlNoPad(QString::fromUtf8(bad)), CryptoFormatError) << bad;
  }
  EXPECT_THROW(encrypt("x", {12}, params("AQ+D")), CryptoFormatError);
  try {
    encrypt("x", {32}, QVariantMap{});
    FAIL() << "a keyed layer ran without a root key";
  } catch (const CryptoArgumentError& e) {
    EXPECT_STREQ(e.what(), "Missing phase1_root_key_b64");
  }
  // BLAKE2b needs no key.
  EXPECT_EQ(decrypt(encrypt("x", {33}, {}), {33}, {}), "x");
}

TEST(Chain, RoundTripsOverRoutesRepetitionsAndSizes) {
  const QList<QList<int>> routes = {
      {},
      {12},
      {13},
      {14},
      {32},
      {33},
      {12, 13, 32, 33},
      {13, 14, 12},
      {12, 13, 33},
      {14, 32, 33},
      {12, 13},
      {12, 13, 14},
      {12, 13, 14, 32, 33},
  };
  for (const QList<int>& route : routes) {
    for (int repeat : {1, 2, 3}) {
      QList<int> sequence;
      for (int i = 0; i < repeat; ++i) sequence += route;
      // With the default padding 219 bytes still fit one block, 219 + 36 = 255, and 221 need two,
      // 257; 0 covers a message that is padding alone.
      for (qsizetype size : {0, 1, 219, 221, 5000}) {
        SCOPED_TRACE(::testing::Message()
                     << "route " << ::testing::PrintToString(sequence) << " size " << size);
        const QByteArray plain = pattern(size);
        const QByteArray cipher = encrypt(plain, sequence);
        qsizetype expected = _applyPadding(plain, {}).size();
        for (int id : sequence) expected += layerOverhead(id);
        EXPECT_EQ(cipher.size(), expected);
        EXPECT_EQ(decrypt(cipher, sequence), plain);
      }
    }
  }
}

TEST(Chain, SixteenPassesOfTheFourLayerRoute) {
  QList<int> sequence;
  for (int i = 0; i < 16; ++i) sequence += QList<int>{12, 13, 32, 33};
  ASSERT_EQ(sequence.size(), 64);
  const QByteArray cipher = encrypt("deep", sequence);
  EXPECT_EQ(cipher.size(), 256 + 16 * (28 + 28 + 64 + 64));
  EXPECT_EQ(decrypt(cipher, sequence), "deep");
}

TEST(Chain, FourLayerLayoutOfAPlaintextThatPadsTo256) {
  const QByteArray plain = pattern(200);
  const QByteArray out = encrypt(plain, {12, 13, 32, 33});
  // 200 + 36 goes up to 256, then 284, 312, 376 and 440 after the four layers.
  ASSERT_EQ(out.size(), 440);
  // The outermost layer is the BLAKE2b digest of the 376 bytes of the HMAC layer.
  EXPECT_EQ(_executeBlake2b(out.first(376), true), out);
  const QByteArray hmacLayer = _executeBlake2b(out, false);
  // HMAC-SHA512 draws nothing random, so running it again over the first 312 bytes gives the same
  // layer. The 2 is the layer's place in the route; another place derives another key.
  EXPECT_EQ(_executeHmacSha512(hmacLayer.first(312), params(), true, 2), hmacLayer);
}

TEST(Chain, EmptyRouteOnlyPadsAndStrips) {
  const QByteArray out = encrypt({}, {});
  EXPECT_EQ(out.size(), 256);
  // The field equals the whole length, the upper limit that stripping accepts, so the result is
  // empty rather than the padded block.
  EXPECT_EQ(lengthField(out), 256u);
  EXPECT_EQ(decrypt(out, {}), QByteArray());
}

TEST(Chain, IntegrityOnlyRouteLeavesThePaddedPlaintextReadable) {
  const QByteArray out = encrypt("visible text", {32, 33});
  EXPECT_TRUE(out.startsWith("visible text"));
  QByteArray altered = out;
  // The digests follow the data, so byte 3 is still the text's own, the second i of visible. The
  // change is caught although nothing was encrypted.
  altered[3] = 'X';
  EXPECT_EQ(decryptFailure(altered, {32, 33}), "MAC verification failed");
}

TEST(Chain, TwoEncryptionsOfTheSameInputDiffer) {
  // Route 32 has no nonce, so there the difference comes from the random padding alone.
  for (const QList<int>& route : {QList<int>{12}, QList<int>{13}, QList<int>{14}, QList<int>{32},
                                  QList<int>{12, 13, 32, 33}}) {
    EXPECT_NE(encrypt("same", route), encrypt("same", route));
  }
}

TEST(Chain, RepeatedCipherUsesADifferentKeyPerPosition) {
  // Decrypting with one layer puts place 0's key against bytes sealed under place 1's, so the
  // failure shows that the keys differ; with equal keys the layer would open.
  const QByteArray twice = encrypt("x", {12, 12});
  EXPECT_EQ(decrypt(twice, {12, 12}), "x");
  EXPECT_EQ(decryptFailure(twice, {12}), "AES-256-GCM authentication failed");
}

// Counts up from 0: two runs given their own source draw the same bytes.
RandomSource countingSource() {
  // The count sits behind a shared pointer, so copies of the source go on from one another instead
  // of repeating bytes. It wraps from 255 to 0.
  return [next = std::make_shared<std::uint8_t>(0)](std::span<std::uint8_t> out) {
    for (std::uint8_t& b : out) b = (*next)++;
  };
}

// The bytes with the room a run adds reserved behind them, as a sender reads a large file.
QByteArray withRoom(const QByteArray& bytes) {
  QByteArray b;
  // Reserving before the append keeps the append from allocating again, so the spare room behind
  // the bytes stays.
  b.reserve(bytes.size() + inPlaceRoomBytes);
  b.append(bytes);
  return b;
}

TEST(Chain, HandedOverBytesWithRoomAreWorkedOnInTheirOwnBuffer) {
  for (const QList<int>& route :
       {QList<int>{}, QList<int>{12}, QList<int>{12, 13, 32, 33}, QList<int>{14, 32, 14, 33}}) {
    for (qsizetype size : {0, 1, 5000}) {
      SCOPED_TRACE(::testing::Message()
                   << "route " << ::testing::PrintToString(route) << " size " << size);
      const QByteArray plain = pattern(size);
      // The const input cannot be taken over, so this run gives the reference bytes. A fresh
      // counting source on both runs yields the same filler and nonces, without which the results
      // could not be compared.
      const QByteArray copied =
          _executeCipherChain(plain, route, params(), OperationType::encrypt, countingSource());
      QByteArray handed = withRoom(plain);
      const char* buffer = handed.constData();
      const QByteArray sealed = _executeCipherChain(std::move(handed), route, params(),
                                                    OperationType::encrypt, countingSource());
      EXPECT_EQ(sealed, copied);
      EXPECT_EQ(sealed.constData(), buffer) << "encrypted in a copy";

      // Built from pointer and length for a buffer of its own; a plain copy would share the buffer
      // of copied and force the chain to detach. No spare room is needed, as opening only shrinks
      // the bytes.
      QByteArray toOpen(copied.constData(), copied.size());
      const char* openBuffer = toOpen.constData();
      const QByteArray opened =
          _executeCipherChain(std::move(toOpen), route, params(), OperationType::decrypt);
      EXPECT_EQ(opened, plain);
      EXPECT_EQ(opened.constData(), openBuffer) << "decrypted in a copy";
    }
  }
}

TEST(Chain, HandedOverBytesThatAreSharedOrShortOfRoomAreCopiedNotOverwritten) {
  const QByteArray plain = pattern(3000);
  QByteArray handed = withRoom(plain);
  // Copying a QByteArray shares the buffer until one side writes, so after the move there is still
  // a second owner whose bytes must survive.
  const QByteArray otherHolder = handed;
  const QByteArray sealed =
      _executeCipherChain(std::move(handed), {12, 13}, params(), OperationType::encrypt);
  EXPECT_EQ(otherHolder, plain);
  EXPECT_EQ(decrypt(sealed, {12, 13}), plain);

  QByteArray tight(plain.constData(), plain.size());
  // Gives up spare capacity, so the padding and the layers' 56 bytes do not fit and the chain has
  // to allocate.
  tight.squeeze();
  EXPECT_EQ(
      decrypt(_executeCipherChain(std::move(tight), {12, 13}, params(), OperationType::encrypt),
              {12, 13}),
      plain);

  // A failed decryption wipes only a buffer of its own.
  QByteArray tampered(sealed.constData(), sealed.size());
  tampered[40] = static_cast<char>(tampered[40] ^ 1);
  // Shares the buffer with tampered, so a wipe in place would show here. The last comparison
  // starts at 41, past the byte flipped above.
  const QByteArray kept = tampered;
  EXPECT_THROW(_executeCipherChain(std::move(tampered), {12, 13}, params(), OperationType::decrypt),
               CryptoAuthenticationError);
  EXPECT_EQ(kept.size(), sealed.size());
  EXPECT_EQ(kept.mid(41), sealed.mid(41));
}

TEST(Chain, UnsupportedCiphersFailWithTheirNames) {
  struct Case {
    int id;
    const char* message;
  };
  // 20 and 30 have names but no layer; 99 has neither, and the name made up for it carries the
  // number.
  for (const Case& c : {Case{20, "Cipher not implemented: AES-128-CBC"},
                        Case{99, "Cipher not implemented: Unknown Cipher (99)"},
                        Case{30, "Cipher not implemented: HMAC-SHA256"}}) {
    try {
      encrypt("x", {12, c.id});
      ADD_FAILURE() << c.id;
    } catch (const CryptoUnsupportedError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(decryptFailure(QByteArray(300, 'a'), {c.id}), c.message);
  }
}

TEST(Chain, AssociatedDataBindsChannelButNotDirectionOrSequence) {
  const QList<int> route = {12, 13, 32, 33};
  const QByteArray out =
      encrypt("hello", route, params(rootKeyA, associatedData("chan-1", "out", 5)));
  EXPECT_EQ(decrypt(out, route, params(rootKeyA, associatedData("chan-1", "in", 6))), "hello");
  // The first AEAD layer undone is ChaCha20-Poly1305 (position 1).
  EXPECT_EQ(decryptFailure(out, route, params(rootKeyA, associatedData("chan-2"))),
            "ChaCha20-Poly1305 authentication failed");
  QVariantMap noAd = params();
  noAd.remove(associatedDataParam);
  EXPECT_EQ(decryptFailure(out, route, noAd), "ChaCha20-Poly1305 authentication failed");
  // Without associated data on both sides the AEAD layers use an empty one.
  EXPECT_EQ(decrypt(encrypt("plain", {14}, noAd), {14}, noAd), "plain");
}

TEST(Chain, ShortLayerInputsFailWithTheirLengthMessages) {
  struct Case {
    int cipher;
    qsizetype length;
    const char* message;
  };
  // The limit is what the layer adds: 28 bytes are a nonce and a tag with no ciphertext, so they
  // are tried and fail authentication, while 27 fail on their length.
  const Case cases[] = {
      {12, 27, "Invalid AES-GCM derived-key data length"},
      {12, 0, "Invalid AES-GCM derived-key data length"},
      {13, 27, "Invalid ChaCha20-Poly1305 derived-key data length"},
      {14, 39, "Invalid XChaCha20-Poly1305 derived-key data length"},
      {32, 63, "Invalid HMAC-SHA512 derived-key data length"},
      {33, 63, "Invalid BLAKE2b data length"},
      // Exactly the minimum reaches authentication.
      {12, 28, "AES-256-GCM authentication failed"},
      {13, 28, "ChaCha20-Poly1305 authentication failed"},
      {14, 40, "XChaCha20-Poly1305 authentication failed"},
      {32, 64, "MAC verification failed"},
      {33, 64, "MAC verification failed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decryptFailure(QByteArray(c.length, '\x5a'), {c.cipher}), c.message)
        << c.cipher << " with " << c.length << " bytes";
  }
}

TEST(Chain, EmptyCiphertextOfAnAeadLayerAuthenticates) {
  // Called directly, the layer gets no padding, so an empty input leaves a nonce and a tag, 12 +
  // 16 bytes. Place 0 and the absent associated data must match on opening.
  const QByteArray sealed = _executeAesGcm256({}, params(), true, std::nullopt, 0);
  ASSERT_EQ(sealed.size(), 28);
  EXPECT_EQ(_executeAesGcm256(sealed, params(), false, std::nullopt, 0), QByteArray());
}

// Tampers with one layer and re-wraps the layers outside it correctly, so the failure comes
// from the tampered layer itself.
TEST(Chain, TamperingWithAnyLayerFailsThere) {
  const QList<int> route = {12, 13, 32, 33};
  const QVariantMap p = params();
  const auto ad = _buildAssociatedDataBytes(p);
  const char* expected[] = {"AES-256-GCM authentication failed",
                            "ChaCha20-Poly1305 authentication failed", "MAC verification failed",
                            "MAC verification failed"};
  const QByteArray out = encrypt(pattern(300), route);
  for (int layer = 0; layer < 4; ++layer) {
    // Unwrap down to this layer's output.
    QByteArray inner = out;
    // For layer 1 this undoes places 3 and 2 and leaves the ChaCha20-Poly1305 output. The place is
    // passed with the cipher because the key depends on it.
    for (int i = 3; i > layer; --i) inner = _executeCipher(inner, route[i], p, false, ad, i);
    // One bit is flipped in the first, middle or last byte, so the front, the body and the end are
    // shown to be covered.
    for (qsizetype at : {qsizetype{0}, inner.size() / 2, inner.size() - 1}) {
      QByteArray tampered = inner;
      tampered[at] = static_cast<char>(tampered[at] ^ 0x80);
      // Without fresh outer layers the BLAKE2b digest, checked first, would fail and the inner
      // checks would go untested.
      for (int i = layer + 1; i < 4; ++i)
        tampered = _executeCipher(tampered, route[i], p, true, ad, i);
      EXPECT_EQ(decryptFailure(tampered, route, p), expected[layer])
          << "layer " << layer << " byte " << at;
    }
  }
}

TEST(Chain, WrongKeyRouteOrTruncationFails) {
  const QList<int> route = {12, 13, 32, 33};
  const QByteArray out = encrypt(pattern(100), route);
  // BLAKE2b takes no key and passes, so this message is from the HMAC layer beneath it.
  EXPECT_EQ(decryptFailure(out, route, params(rootKeyB)), "MAC verification failed");
  EXPECT_EQ(decryptFailure(encrypt("x", {14}), {14}, params(rootKeyB)),
            "XChaCha20-Poly1305 authentication failed");
  // Places 3 and 2 still match; the first wrong one is place 1, where AES-GCM now stands.
  EXPECT_EQ(decryptFailure(out, {13, 12, 32, 33}), "AES-256-GCM authentication failed");
  // HMAC, still at place 2, gets 440 bytes with the BLAKE2b digest at the end and takes that for
  // its own code.
  EXPECT_EQ(decryptFailure(out, {12, 13, 32}), "MAC verification failed");
  EXPECT_EQ(decryptFailure(out.chopped(1), route), "MAC verification failed");
  EXPECT_EQ(decryptFailure(out.first(63), route), "Invalid BLAKE2b data length");
  EXPECT_EQ(decryptFailure(out + "x", route), "MAC verification failed");
}

TEST(Chain, FailureNamesTheLayerThatWasRunning) {
  QString where;
  EXPECT_THROW(_executeCipherChain(QByteArray(500, 'a'), {12, 13, 32, 33}, params(),
                                   OperationType::decrypt, secureRandomSource(), &where),
               std::exception);
  // Places count from 0 and decryption starts at the last, hence 3 of 4 for the first layer run.
  // 500 bytes get past the length check and fail on the digest.
  EXPECT_EQ(where, "_executeCipherChain: layer 3 of 4 (BLAKE2b, decrypt)");
}

TEST(Argon2idLayer, PasswordIsTheBytesAsCharactersInUtf8) {
  QVariantMap small;
  // Argon2 needs at least 8 KiB for a lane, so 32 is the least that four lanes allow and keeps the
  // test quick.
  small.insert("argon2_memory", 32);
  small.insert("argon2_parallelism", 4);
  small.insert("argon2_iterations", 1);
  // 0xC3 0xA9 as characters is "Ã©", whose UTF-8 differs from the raw bytes; the raw bytes
  // taken as UTF-8 would be "é" and give another key.
  const QByteArray latin = "0123456789abcdef\xc3\xa9";
  const QByteArray asUtf8Chars = "0123456789abcdef\xc3\x83\xc2\xa9";
  EXPECT_NE(_executeArgon2id(latin, small), _executeArgon2id(asUtf8Chars, small));
  EXPECT_EQ(_executeArgon2id(latin, small).size(), 32);
  small.insert("argon2_parallelism", 0);
  EXPECT_THROW(_executeArgon2id(latin, small), CryptoArgumentError);
}

TEST(Argon2idLayer, SettingsBeyondTheBoundsFailBeforeAnyWork) {
  const std::pair<const char*, qint64> cases[] = {
      {"argon2_memory", ccc_bounds::maxArgon2MemoryKiB + 1},
      {"argon2_memory", qint64{1} << 32},
      {"argon2_parallelism", ccc_bounds::maxArgon2Parallelism + 1},
      {"argon2_iterations", ccc_bounds::maxArgon2Iterations + 1},
      {"argon2_hash_length", ccc_bounds::maxArgon2HashLength + 1},
  };
  for (const auto& [key, value] : cases) {
    SCOPED_TRACE(key);
    QVariantMap p{{"argon2_memory", 32}, {"argon2_parallelism", 1}, {"argon2_iterations", 1}};
    p.insert(key, value);
    EXPECT_THROW(_executeArgon2id("password", p), CryptoArgumentError);
  }
}

QVariantMap operationMap(const QByteArray& data, const QList<int>& route, const char* type) {
  // withId keeps the given id where the factories would draw a new one, so the tests can look for
  // s_9 in the answer.
  CryptoOperation op = CryptoOperation::withId(
      "s_9", data, route, params(), operationTypeFromString(type), WorkPriority::high, "chan-1", 3);
  return op.toMap();
}

TEST(WorkerFunction, AnswersSuccessAndFailureAsResultMaps) {
  const CryptoResult ok =
      CryptoResult::fromMap(cryptoWorkerFunction(operationMap("hi", {12, 33}, "encrypt")));
  ASSERT_TRUE(ok.success);
  EXPECT_EQ(ok.operationId, "s_9");
  EXPECT_THAT(ok.workerId.toStdString(), StartsWith("ccc_worker_"));
  EXPECT_EQ(ok.workerId, currentWorkerId());
  const CryptoResult back =
      CryptoResult::fromMap(cryptoWorkerFunction(operationMap(ok.data, {12, 33}, "decrypt")));
  EXPECT_EQ(back.data, "hi");

  QByteArray tampered = ok.data;
  tampered[10] = static_cast<char>(tampered[10] ^ 1);
  const CryptoResult bad =
      CryptoResult::fromMap(cryptoWorkerFunction(operationMap(tampered, {12, 33}, "decrypt")));
  EXPECT_FALSE(bad.success);
  EXPECT_TRUE(bad.data.isEmpty());
  EXPECT_EQ(bad.error, "MAC verification failed");
  // A failed result carries the layer that was running where a stack trace would be; BLAKE2b is
  // place 1, the last of two.
  EXPECT_EQ(bad.stackTrace, "_executeCipherChain: layer 1 of 2 (BLAKE2b, decrypt)");
  EXPECT_EQ(bad.workerId, ok.workerId);
}

TEST(WorkerFunction, UnreadableOperationMapsBecomeFailedResults) {
  QVariantMap wrongType = operationMap("hi", {12}, "encrypt");
  // Set in the finished map, because operationMap parses the type and would throw on this name
  // itself.
  wrongType.insert("type", "sideways");
  CryptoResult r = CryptoResult::fromMap(cryptoWorkerFunction(wrongType));
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.error, "Invalid OperationType: sideways");
  // The id is kept although the type is unreadable, so the caller can still match the failure to
  // its request.
  EXPECT_EQ(r.operationId, "s_9");

  QVariantMap noId = operationMap("hi", {12}, "encrypt");
  noId.remove("id");
  r = CryptoResult::fromMap(cryptoWorkerFunction(noId));
  EXPECT_FALSE(r.success);
  // fromMap demands an operation id, so a map without one is answered under the name unknown
  // instead of by an exception.
  EXPECT_EQ(r.operationId, "unknown");
  EXPECT_THAT(r.error->toStdString(), HasSubstr("id"));
}

}  // namespace
}  // namespace tzm::ccc_iso
