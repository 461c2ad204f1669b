// The key schedule: the kdf value rules, golden root keys that pin the root label's fixed tags,
// and the key material of the static contexts with the associated data the chain binds.
//
// The golden root keys were computed independently of this code with Python's hashlib from the
// label laid out in ccc_fixed_tags.h:
//   label = f"tessamir/phase1-v1/root-key/{uuid}/combo/{combo}/iterations/{iterations}"
//   digest = hashlib.sha256 | sha384 | sha512 | blake2b(digest_size=64) of label.encode("utf-8")
// A failure here means stored channels and peers would no longer share their keys.

#include "tessamir_core/ccc/ccc_key_schedule.h"

#include <gtest/gtest.h>

#include "tessamir_core/ccc/ccc_errors.h"
#include "tessamir_core/ccc/ccc_iso.h"
#include "tessamir_core/utilz/json_text.h"

namespace tzm {
namespace {

// Holds lower-case letters, so that toUpper() gives a different text in the label test below.
const QString uuidA = QStringLiteral("5b2f7c1e-0d3a-4c8e-9f61-2a7d4e8b9c10");

// The kdf number is stored as given, so a test can pass one outside 1 to 4, such as 9, and see it
// normalised on the way to the key.
CCCData ccc(qint64 combo, qint64 iterations, qint64 kdf) {
  CCCData d;
  d.combo = combo;
  d.iterrations = iterations;
  d.kdfFunction = kdf;
  return d;
}

// Runs the coroutine to its end, so the tests can compare plain bytes.
QByteArray rootKey(const CCCData& d, const QString& uuid) {
  return QCoro::waitFor(CccKeySchedule::deriveRootKey(d, uuid));
}

// Passing std::nullopt for the record takes the path of a channel without one.
CccPhase1KeyMaterial material(const std::optional<CCCData>& d, const QString& uuid, bool outgoing,
                              OrderedVariantMap profileParams = {}) {
  return QCoro::waitFor(
      CccKeySchedule::buildMessageParams(std::move(profileParams), d, uuid, outgoing));
}

// Returns a separate map, so a test may change it without touching the params it came from.
OrderedVariantMap associatedOf(const CccPhase1KeyMaterial& m) {
  return m.params.value(ccc_keys::associatedData).value<OrderedVariantMap>();
}

TEST(CccKdf, ValuesNamesAndDigestLengths) {
  struct Case {
    CccKdfFunction f;
    int value;
    const char* name;
    int length;
  };
  // The lengths are looked up through cccKdfDigest, so this table also catches a hash mapped to a
  // digest of another size. It cannot tell sha512 from blake2b512, both 64 bytes; the golden keys
  // do that.
  const Case cases[] = {{CccKdfFunction::sha256, 1, "sha256", 32},
                        {CccKdfFunction::sha384, 2, "sha384", 48},
                        {CccKdfFunction::sha512, 3, "sha512", 64},
                        {CccKdfFunction::blake2b512, 4, "blake2b512", 64}};
  for (const Case& c : cases) {
    EXPECT_EQ(cccKdfFunctionValue(c.f), c.value);
    EXPECT_EQ(cccKdfFunctionName(c.f), QLatin1String(c.name));
    EXPECT_EQ(cccKdfDigestLength(c.f), c.length);
    EXPECT_EQ(cccKdfFunctionFromInt(c.value), c.f);
  }
}

TEST(CccKdf, NormalisationFallsBackToSha256ForAnythingOutsideOneToFour) {
  struct Case {
    QVariant given;
    qint64 normalized;
  };
  // Surrounding blanks are skipped by the parser, so " 2 " is 2, but a trailing letter fails the
  // whole text, so "3x" is 1 and not 3. The largest quint64 takes the unsigned branch, where it is
  // compared before being narrowed.
  const Case cases[] = {
      {QVariant(3), 3},
      {QVariant(qint64{4}), 4},
      {QVariant(QStringLiteral("3")), 3},
      {QVariant(QStringLiteral(" 2 ")), 2},
      {QVariant(7), 1},
      {QVariant(0), 1},
      {QVariant(-3), 1},
      {QVariant(qint64{1} << 40), 1},
      {QVariant(std::numeric_limits<quint64>::max()), 1},
      {QVariant(QStringLiteral("x")), 1},
      {QVariant(QStringLiteral("3x")), 1},
      {QVariant(QStringLiteral("")), 1},
      {QVariant(), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalizeCccKdfFunctionValue(c.given), c.normalized)
        << c.given.toString().toStdString();
  }
  EXPECT_EQ(cccKdfFunctionFromInt(normalizeCccKdfFunctionValue(QStringLiteral("3"))),
            CccKdfFunction::sha512);
  // Called without normalising first: the conversion has to hold its own range, because a caller
  // may hand it a stored number directly.
  for (qint64 other : {0, 5, 7, -1}) {
    EXPECT_EQ(cccKdfFunctionFromInt(other), CccKdfFunction::sha256) << other;
  }
  EXPECT_EQ(CccKeySchedule::kdfFunctionOf(std::nullopt), CccKdfFunction::sha256);
  EXPECT_EQ(CccKeySchedule::kdfFunctionOf(ccc(1, 1, 9)), CccKdfFunction::sha256);
  EXPECT_EQ(CccKeySchedule::kdfFunctionOf(ccc(1, 1, 4)), CccKdfFunction::blake2b512);
}

TEST(CccKeySchedule, RootKeysMatchAnIndependentComputation) {
  struct Case {
    QString uuid;
    qint64 combo, iterations, kdf;
    const char* digestHex;
    const char* base64;
  };
  // The first four rows share one label and differ in the hash alone. Hex and base64 columns both
  // hold the whole digest, so a wrong digest and a wrong text encoding show up as separate
  // failures.
  const Case cases[] = {
      {uuidA, 1, 1, 1, "d71c291a2c7627967f5fbbf281e6966c6d5778a5f440109e36a5dfcc04c36476",
       "1xwpGix2J5Z_X7vygeaWbG1XeKX0QBCeNqXfzATDZHY"},
      {uuidA, 1, 1, 2,
       "d290284343aaba8e4bafc01a29f8c771ee0f8131597c15763de53c0d7479cc77"
       "7647556368be8e34ba72e5acc75d5546",
       "0pAoQ0Oquo5Lr8AaKfjHce4PgTFZfBV2PeU8DXR5zHd2R1VjaL6ONLpy5azHXVVG"},
      {uuidA, 1, 1, 3,
       "ebd7946d54b87122ce05f7c3ec1a0691e076d7d519bc8c9b6bde9096a0d1cece"
       "b68e4b95c6a3213aa8a55749cb4fddb8a660beadd3b94c0d5fe9622829c19c9d",
       "69eUbVS4cSLOBffD7BoGkeB219UZvIyba96QlqDRzs62jkuVxqMhOqilV0nLT924pmC-rdO5TA1f6WIoKcGcnQ"},
      {uuidA, 1, 1, 4,
       "7ef536b1af7934b200c83e602ed03d9d3d8b93e542472be32f94c0f8d32ab743"
       "9bb31e204e328deb371e34db12e4fffe172023e37dfcd1665654975058164d7d",
       "fvU2sa95NLIAyD5gLtA9nT2Lk-VCRyvjL5TA-NMqt0Obsx4gTjKN6zceNNsS5P_-FyAj43380WZWVJdQWBZNfQ"},
      // Iteration count 0 runs one pass like 1, yet it is another channel key.
      {uuidA, 1, 0, 1, "ed71cf5e80aa61e86e7d74625f9f7d0fe3147716d3aa607f2fab6baac246ae40",
       "7XHPXoCqYehufXRiX599D-MUdxbTqmB_L6trqsJGrkA"},
      {QStringLiteral("0f6e3c2a-91d4-4b7e-a8c5-3d2e1f0a9b87"), 9, 3, 3,
       "3d5ade560089f0e5d823d3bb3d1c7ccf43a806f0f23ab7bd532f7573c8e9f9ee"
       "986b573758e47703cdfd4d70ce6977886e5b9f8c9fd868f6a390b8bed9537289",
       "PVreVgCJ8OXYI9O7PRx8z0OoBvDyOre9Uy91c8jp-e6Ya1c3WOR3A839TXDOaXeIblufjJ_YaPajkLi-2VNyiQ"},
      // Text beyond ASCII goes in as UTF-8; combo and count as stored, sign included.
      {QString::fromUtf8("kanal-\xc3\xbc-\xe9\xa2\x91\xe9\x81\x93"), -1, 17, 4,
       "ac794aef443ee6ea77bb8f7b3745a5b3f4cbb32cbb87b61f09d330acdff0dc57"
       "c576dbc26984904cc6270886bc106d5da528cdd77b018bee9367806c01b784b6",
       "rHlK70Q-5up3u497N0Wls_TLsyy7h7YfCdMwrN_w3FfFdtvCaYSQTMYnCIa8EG1dpSjN13sBi-6TZ4BsAbeEtg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.combo << "/" << c.iterations << "/" << c.kdf);
    const CCCData d = ccc(c.combo, c.iterations, c.kdf);
    const QByteArray digest = QByteArray::fromHex(c.digestHex);
    // Compared as hex so that a failure prints readable text. The left(32) makes one golden digest
    // serve both this cut key and the uncut one below.
    EXPECT_EQ(rootKey(d, c.uuid).toHex(), digest.left(32).toHex());

    const QString text = material(d, c.uuid, false).params.value(ccc_keys::rootKey).toString();
    EXPECT_EQ(text, QLatin1String(c.base64));
    // The sizes follow from four letters per three bytes: 32 bytes give 43, 48 divide evenly into
    // 64, and 64 give 21 * 4 + 2 = 86.
    EXPECT_EQ(text.size(), digest.size() == 32 ? 43 : digest.size() == 48 ? 64 : 86);
    EXPECT_FALSE(text.contains('='));
    // Reads the text with the decoder of ccc_iso, so writer and reader are held to the same
    // digest.
    EXPECT_EQ(ccc_iso::_decodeBase64UrlNoPad(text), digest);
  }
}

TEST(CccKeySchedule, KeyMaterialEntriesAndAssociatedDataInOrder) {
  // This profile has its own "ccc_combo". It stays a top-level entry, while the channel's combo
  // sits inside the nested associated data, so the two do not collide.
  OrderedVariantMap profile{{"argon2_memory", 65536}, {"ccc_combo", 8}};
  const CccPhase1KeyMaterial m = material(ccc(8, 2, 3), uuidA, true, profile);
  EXPECT_EQ(m.effectiveSequence, 0);
  // The names are spelled out instead of taken from ccc_keys, so a changed constant fails here.
  // Profile entries keep their place in front of the added ones.
  EXPECT_EQ(m.params.keys(), QStringList({"argon2_memory", "ccc_combo",
                                          "phase1_key_schedule_version", "phase1_kdf_function",
                                          "phase1_kdf_function_value", "phase1_effective_sequence",
                                          "phase1_root_key_b64", "phase1_associated_data"}));
  EXPECT_EQ(m.params.value("argon2_memory"), 65536);
  EXPECT_EQ(m.params.value("phase1_key_schedule_version"), "phase1-v1");
  EXPECT_EQ(m.params.value("phase1_kdf_function"), "sha512");
  EXPECT_EQ(m.params.value("phase1_kdf_function_value"), 3);
  EXPECT_EQ(m.params.value("phase1_effective_sequence"), 0);
  // Encoding to JSON checks order and value types at once: the combo has to appear as the number
  // 8, not as the text "8".
  EXPECT_EQ(jsontext::encode(associatedOf(m)),
            QByteArray(R"({"v":"phase1-v1","channel_uuid":"5b2f7c1e-0d3a-4c8e-9f61-2a7d4e8b9c10",)"
                       R"("ccc_combo":8,"ccc_iterations":2,"message_sequence":0,"direction":"out",)"
                       R"("kdf_function":"sha512","kdf_function_value":3})"));
}

TEST(CccKeySchedule, WithoutARecordCombosAndCountsAreZeroUnderSha256) {
  const CccPhase1KeyMaterial m = material(std::nullopt, uuidA, false);
  const OrderedVariantMap ad = associatedOf(m);
  EXPECT_EQ(ad.value("ccc_combo"), 0);
  EXPECT_EQ(ad.value("ccc_iterations"), 0);
  EXPECT_EQ(ad.value("kdf_function"), "sha256");
  EXPECT_EQ(ad.value("direction"), "in");
  // No record has to equal a record of 0, 0 and hash 1. The sides compare without a cut because a
  // sha256 digest is already 32 bytes.
  EXPECT_EQ(ccc_iso::_decodeBase64UrlNoPad(m.params.value(ccc_keys::rootKey).toString()),
            rootKey(ccc(0, 0, 1), uuidA));
}

TEST(CccKeySchedule, WiderHashesKeepTheirWholeDigestInTheParamsAndHalfInTheRootKey) {
  // Hash 1 is left out, since there the whole digest and the root key are the same 32 bytes. The
  // others drop 16 bytes for sha384 and 32 for the two 64-byte hashes.
  for (qint64 kdf : {2, 3, 4}) {
    const CCCData d = ccc(4, 1, kdf);
    const QByteArray whole = ccc_iso::_decodeBase64UrlNoPad(
        material(d, uuidA, true).params.value(ccc_keys::rootKey).toString());
    EXPECT_EQ(whole.size(), kdf == 2 ? 48 : 64);
    EXPECT_EQ(rootKey(d, uuidA), whole.left(32)) << kdf;
  }
}

TEST(CccKeySchedule, EveryInputOfTheLabelChangesTheKey) {
  const QByteArray base = rootKey(ccc(1, 1, 1), uuidA);
  EXPECT_EQ(base.size(), 32);
  // A second derivation gives the same bytes, so nothing random or time-dependent enters the
  // label.
  EXPECT_EQ(rootKey(ccc(1, 1, 1), uuidA), base);
  EXPECT_NE(rootKey(ccc(2, 1, 1), uuidA), base);
  EXPECT_NE(rootKey(ccc(1, 2, 1), uuidA), base);
  // The hash is not written into the label. The key still changes, because the same label goes
  // through another digest.
  EXPECT_NE(rootKey(ccc(1, 1, 3), uuidA), base);
  // The uuid is hashed in the spelling given, with no case folding, so both ends of a channel have
  // to use the same one.
  EXPECT_NE(rootKey(ccc(1, 1, 1), uuidA.toUpper()), base);
  // Settings outside the label do not touch the key.
  CCCData other = ccc(1, 1, 1);
  other.blockSize = 512;
  other.executionMode = QStringLiteral("strict");
  other.ratchetFrequency = 7;
  EXPECT_EQ(rootKey(other, uuidA), base);
}

TEST(CccKeySchedule, DirectionsShareRootKeyAndBoundBytes) {
  const CCCData d = ccc(3, 1, 2);
  const CccPhase1KeyMaterial out = material(d, uuidA, true);
  const CccPhase1KeyMaterial in = material(d, uuidA, false);
  // Direction is recorded in the associated data and not in the root label, so sender and receiver
  // reach the same key text.
  EXPECT_EQ(out.params.value(ccc_keys::rootKey), in.params.value(ccc_keys::rootKey));
  OrderedVariantMap outAd = associatedOf(out);
  OrderedVariantMap inAd = associatedOf(in);
  EXPECT_EQ(outAd.value("direction"), "out");
  EXPECT_EQ(inAd.value("direction"), "in");
  // Once this entry is levelled the maps must match, which proves that direction is their sole
  // difference.
  outAd.insert("direction", "in");
  EXPECT_EQ(outAd, inAd);

  // What the chain binds: the canonical map without direction and sequence, whether the pool
  // gets the params as a plain map or the ordered map as it is.
  const QByteArray expected(R"({"ccc_combo":3,"ccc_iterations":1,)"
                            R"("channel_uuid":"5b2f7c1e-0d3a-4c8e-9f61-2a7d4e8b9c10",)"
                            R"("kdf_function":"sha384","kdf_function_value":2,"v":"phase1-v1"})");
  // Keys are expected in sorted order here, unlike the insertion order of the map itself, so the
  // bound bytes do not hang on how the map was filled.
  EXPECT_EQ(ccc_iso::_buildAssociatedDataBytes(toVariantMap(out.params)), expected);
  EXPECT_EQ(ccc_iso::_buildAssociatedDataBytes(toVariantMap(in.params)), expected);
  // Carries the associated data and no other params entry, which also shows that the bound bytes
  // do not depend on the rest of the params.
  const QVariantMap ordered{{ccc_keys::associatedData, out.params.value(ccc_keys::associatedData)}};
  EXPECT_EQ(ccc_iso::_buildAssociatedDataBytes(ordered), expected);
}

TEST(CccKeySchedule, HashHelpers) {
  // The well-known sha256 test value for "abc" ties the helper to the standard and not just to
  // itself.
  EXPECT_EQ(CccKeySchedule::_hashUtf8(QStringLiteral("abc"), CccKdfFunction::sha256).toHex(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The letter is one UTF-16 unit but the two bytes c3 bc in UTF-8; hashing the text must equal
  // hashing those bytes.
  EXPECT_EQ(CccKeySchedule::_hashUtf8(QString::fromUtf8("\xc3\xbc"), CccKdfFunction::sha384),
            CccKeySchedule::_hashBytes("\xc3\xbc", CccKdfFunction::sha384));
  // These two bytes yield both letters that differ from plain base64, "-" and "_", and end in a
  // two-byte tail.
  EXPECT_EQ(CccKeySchedule::_toBase64UrlNoPad(QByteArray::fromHex("fbff")), "-_8");
  EXPECT_EQ(CccKeySchedule::_toBase64UrlNoPad({}), "");
}

// Key texts are written and read by hand; Qt's base64 is the reference, over every length's
// tail and all byte values.
TEST(CccKeySchedule, KeyTextsMatchQtsBase64BothWays) {
  // Runs from the empty input past 64 bytes, the longest digest, so the lengths of real key texts
  // are covered with each tail of 0, 1 and 2 bytes.
  for (int length = 0; length <= 67; ++length) {
    QByteArray bytes(length, Qt::Uninitialized);
    // As 97 is odd, the bytes within one length are all different, and the length shifts the
    // starting value: length 2 gives 61 and 158.
    for (int i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 97 + length * 31 + 255) % 256);
    SCOPED_TRACE(bytes.toHex().toStdString());
    const QString text = CccKeySchedule::_toBase64UrlNoPad(bytes);
    EXPECT_EQ(text, QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding |
                                                       QByteArray::OmitTrailingEquals)));
    EXPECT_EQ(ccc_iso::_decodeBase64UrlNoPad(text), bytes);
  }
  // Texts the direct reader leaves to Qt's decoder (padded, a lone last letter, letters of the
  // other alphabet) are judged as before.
  const auto general = [](const QString& text) -> std::optional<QByteArray> {
    // Qt's strict decoding is given padded text, so "A" becomes "A===" here, while "AQ==" already
    // has a length divisible by four and stays as it is.
    QByteArray padded = text.toLatin1();
    while (padded.size() % 4 != 0) padded.append('=');
    // Without the abort flag Qt skips characters it does not know, and "AQ+D" would decode to
    // something instead of being refused.
    auto decoded = QByteArray::fromBase64Encoding(
        padded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded;
  };
  // A lone last letter, as in "A" or "AQIDB", carries six bits, too few for a byte. The later
  // entries put a foreign letter, an early "=" or a blank inside the text.
  for (const char* text : {"AQ==", "AQI=", "A", "AQIDB", "AQ+D", "AQ/D", "=AQI", "AQ=I", "AQ I"}) {
    const QString t = QString::fromLatin1(text);
    // Stays empty when the reader throws CryptoFormatError, which lines up with the empty result
    // of the reference. Another exception type is not caught and fails the test.
    std::optional<QByteArray> decoded;
    try {
      decoded = ccc_iso::_decodeBase64UrlNoPad(t);
    } catch (const CryptoFormatError&) {
    }
    // Two empty results count as equal, so the reader has to refuse exactly the texts Qt refuses
    // and return the same bytes for those it accepts.
    EXPECT_EQ(decoded, general(t)) << text;
  }
}

}  // namespace
}  // namespace tzm
