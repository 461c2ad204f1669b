// The channel cipher profile: every combo's route under every execution mode, the repetition
// of the route, the params map and the mode parser.

#include "tessamir_core/ccc/ccc_channel_profile.h"

#include <gtest/gtest.h>

#include "tessamir_core/ccc/ccc_errors.h"
#include "tessamir_core/utilz/json_text.h"

namespace tzm {
namespace {

// Checks how a stored channel record becomes a cipher profile. The ccc helper builds a record from
// a combo, an iteration count and a mode text, ChannelCccProfile::fromCccData resolves it, and the
// tests compare the route, the repeated cipher sequence and the params with literal values. The
// last two tests bypass the profile and call the mode parser and the provider catalog directly.
// Each test builds its own records, so their order does not matter.
CCCData ccc(qint64 combo, qint64 iterations = 1, QString mode = QStringLiteral("auto")) {
  CCCData d;
  d.combo = combo;
  d.iterrations = iterations;
  d.executionMode = std::move(mode);
  return d;
}

// "12 wolfssl [cryptography], 13 ..." for comparing whole routes at a glance.
std::string routeText(const QList<CccRouteStep>& route) {
  QStringList steps;
  for (const CccRouteStep& s : route) {
    QStringList fallbacks;
    for (CccCryptoProvider p : s.fallbackProviders) fallbacks.append(cccCryptoProviderName(p));
    // A step without fallbacks keeps its empty brackets, as in "12 cryptography []", so a fallback
    // that appears or vanishes changes the text. Fallback names are joined in list order, so a
    // changed ranking shows too.
    steps.append(QStringLiteral("%1 %2 [%3]")
                     .arg(s.cipher)
                     .arg(cccCryptoProviderName(s.provider), fallbacks.join(' ')));
  }
  // An empty route gives an empty text, which is what the row for combo 0 expects.
  return steps.join(QStringLiteral(", ")).toStdString();
}

TEST(ChannelCccProfile, EveryComboGivesItsRouteInEveryMode) {
  struct Case {
    qint64 combo;
    const char *strict, *efficient, *automatic;
  };
  // Every step here names the same provider, so no mode has another one to choose and one text
  // serves all three columns.
  const char* const five =
      "12 cryptography [], 13 cryptography [], 14 cryptography [], 32 cryptography [], "
      "33 cryptography []";
  // Combo 4 shows the three rules. Strict keeps the provider named for each cipher and lists no
  // fallback. Efficient moves all three ciphers to wolfssl, auto puts cryptography first, and both
  // list the combo's other providers as fallbacks. Cipher 14 lacks openssl among its fallbacks
  // because the catalog has no such entry. Providers the combo does not name stay out, so combo 1
  // never lists boringssl although it supports cipher 12.
  const Case cases[] = {
      {0, "", "", ""},
      {1, "12 wolfssl [], 13 wolfssl [], 32 cryptography [], 33 cryptography []",
       "12 wolfssl [cryptography], 13 wolfssl [cryptography], 32 wolfssl [cryptography], "
       "33 wolfssl [cryptography]",
       "12 cryptography [wolfssl], 13 cryptography [wolfssl], 32 cryptography [wolfssl], "
       "33 cryptography [wolfssl]"},
      {2, "13 boringssl [], 14 boringssl [], 12 cryptography []",
       "13 boringssl [cryptography], 14 boringssl [cryptography], 12 boringssl [cryptography]",
       "13 cryptography [boringssl], 14 cryptography [boringssl], 12 cryptography [boringssl]"},
      {3, "12 openssl [], 13 wolfssl [], 33 cryptography []",
       "12 openssl [wolfssl cryptography], 13 openssl [wolfssl cryptography], "
       "33 openssl [wolfssl cryptography]",
       "12 cryptography [wolfssl openssl], 13 cryptography [wolfssl openssl], "
       "33 cryptography [wolfssl openssl]"},
      {4, "14 wolfssl [], 32 openssl [], 33 cryptography []",
       "14 wolfssl [cryptography], 32 wolfssl [openssl cryptography], "
       "33 wolfssl [openssl cryptography]",
       "14 cryptography [wolfssl], 32 cryptography [wolfssl openssl], "
       "33 cryptography [wolfssl openssl]"},
      {5, "12 cryptography []", "12 cryptography []", "12 cryptography []"},
      {6, "13 cryptography []", "13 cryptography []", "13 cryptography []"},
      {7, "14 cryptography []", "14 cryptography []", "14 cryptography []"},
      {8, "12 cryptography [], 13 cryptography []", "12 cryptography [], 13 cryptography []",
       "12 cryptography [], 13 cryptography []"},
      {9, "12 cryptography [], 13 cryptography [], 14 cryptography []",
       "12 cryptography [], 13 cryptography [], 14 cryptography []",
       "12 cryptography [], 13 cryptography [], 14 cryptography []"},
      {10, five, five, five},
      {-1, five, five, five},
      {std::numeric_limits<qint64>::max(), five, five, five},
  };
  for (const Case& c : cases) {
    // Names the combo in every failure below, since all rows share the same assertions.
    SCOPED_TRACE(c.combo);
    const ChannelCccProfile strict = ChannelCccProfile::fromCccData(ccc(c.combo, 1, "strict"));
    const ChannelCccProfile efficient =
        ChannelCccProfile::fromCccData(ccc(c.combo, 1, "efficient"));
    const ChannelCccProfile automatic = ChannelCccProfile::fromCccData(ccc(c.combo, 1, "auto"));
    EXPECT_EQ(routeText(strict.route), c.strict);
    EXPECT_EQ(routeText(efficient.route), c.efficient);
    EXPECT_EQ(routeText(automatic.route), c.automatic);
    // The mode changes labels, never the ciphers or their order.
    EXPECT_EQ(strict.cipherSequence, efficient.cipherSequence);
    EXPECT_EQ(strict.cipherSequence, automatic.cipherSequence);
    // The flag has to agree with the routes above: every strict text has empty brackets, while
    // auto lists fallbacks wherever the combo offers a second provider for the cipher.
    EXPECT_EQ(strict.params.value("ccc_allow_fallback"), false);
    EXPECT_EQ(automatic.params.value("ccc_allow_fallback"), true);
  }
}

TEST(ChannelCccProfile, RouteRepeatsPerClampedIteration) {
  // The route is repeated as a whole, not cipher by cipher: two passes give 12, 13, 33, 12, 13, 33
  // and not 12, 12, 13, 13, 33, 33. The position in this list is the layer index that goes into
  // each layer key, so another order would make stored data unreadable.
  EXPECT_EQ(ChannelCccProfile::fromCccData(ccc(3, 2)).cipherSequence,
            QList<int>({12, 13, 33, 12, 13, 33}));
  EXPECT_EQ(ChannelCccProfile::fromCccData(ccc(5, 0)).cipherSequence, QList<int>({12}));
  EXPECT_EQ(ChannelCccProfile::fromCccData(ccc(5, -4)).cipherSequence, QList<int>({12}));
  // QList<int>(16, 12) is sixteen copies of 12, not a list of two numbers: 17 passes are cut to
  // 16.
  EXPECT_EQ(ChannelCccProfile::fromCccData(ccc(5, 17)).cipherSequence, QList<int>(16, 12));
  const ChannelCccProfile many = ChannelCccProfile::fromCccData(ccc(1, 16));
  // Four ciphers times 16 passes make 64 layers; the last four, from index 60, must again be one
  // whole pass.
  EXPECT_EQ(many.cipherSequence.size(), 64);
  EXPECT_EQ(many.cipherSequence.mid(60), QList<int>({12, 13, 32, 33}));
  // The route itself stays a single pass; the repetition is in cipherSequence alone.
  EXPECT_EQ(many.route.size(), 4);
  // The params carry the clamped count, not the 1000 of the record.
  EXPECT_EQ(ChannelCccProfile::fromCccData(ccc(1, 1000)).params.value("ccc_iterations"), 16);
}

TEST(ChannelCccProfile, WithoutARecord) {
  const ChannelCccProfile p = ChannelCccProfile::fromCccData(std::nullopt);
  EXPECT_TRUE(p.route.isEmpty());
  EXPECT_TRUE(p.cipherSequence.isEmpty());
  // QVariant compares integers by value across their types, so the int literal also matches a
  // stored 64-bit number.
  EXPECT_EQ(p.params.value("ccc_combo"), 0);
  EXPECT_EQ(p.params.value("ccc_iterations"), 1);
  EXPECT_EQ(p.params.value("ccc_kdf_function"), "sha256");
  EXPECT_EQ(p.params.value("ccc_kdf_function_value"), 1);
  EXPECT_EQ(p.params.value("ccc_execution_mode"), "auto");
  // With minimum 32 and block 256 the chain's padding rule turns 220 bytes into 256 (220 + 32 + 4
  // for the length field), and 221 bytes into 512.
  EXPECT_EQ(p.params.value("ccc_min_padding_bytes"), 32);
  EXPECT_EQ(p.params.value("ccc_block_size"), 256);
}

TEST(ChannelCccProfile, ParamsInOrderWithFixedDefaultsAndMapForms) {
  // The mode has spaces and a capital on purpose: the params must hold the parsed name
  // "efficient", not the text of the record.
  CCCData d = ccc(4, 3, " Efficient ");
  d.kdfFunction = 4;
  d.minPaddingBytes = 8;
  d.blockSize = 0;  // taken over unchanged; the chain raises it to 1
  const ChannelCccProfile p = ChannelCccProfile::fromCccData(d);
  EXPECT_EQ(p.params.keys(), QStringList({"argon2_memory",
                                          "argon2_parallelism",
                                          "argon2_iterations",
                                          "argon2_hash_length",
                                          "aes_key_size",
                                          "aes_nonce_size",
                                          "chacha_nonce_size",
                                          "xchacha_nonce_size",
                                          "hmac_key_size",
                                          "blake2b_hash_size",
                                          "ccc_combo",
                                          "ccc_iterations",
                                          "ccc_kdf_function",
                                          "ccc_kdf_function_value",
                                          "ccc_execution_mode",
                                          "ccc_allow_fallback",
                                          "ccc_providers",
                                          "ccc_route",
                                          "ccc_min_padding_bytes",
                                          "ccc_block_size"}));
  const QList<int> defaults = {65536, 4, 3, 32, 256, 12, 12, 24, 64, 64};
  // Matches by position: entry i of the params belongs to the i-th key of the list above, so a
  // reordered default fails here as well.
  for (int i = 0; i < defaults.size(); ++i) {
    EXPECT_EQ(p.params.entries()[i].second, defaults[i])
        << p.params.entries()[i].first.toStdString();
  }
  EXPECT_EQ(p.params.value("ccc_combo"), 4);
  EXPECT_EQ(p.params.value("ccc_iterations"), 3);
  EXPECT_EQ(p.params.value("ccc_kdf_function"), "blake2b512");
  EXPECT_EQ(p.params.value("ccc_kdf_function_value"), 4);
  EXPECT_EQ(p.params.value("ccc_execution_mode"), "efficient");
  EXPECT_EQ(p.params.value("ccc_min_padding_bytes"), 8);
  EXPECT_EQ(p.params.value("ccc_block_size"), 0);
  // Lists the providers as the combo names them, whatever the mode: cipher 32 stands under openssl
  // here, while the efficient route below gives it to wolfssl.
  EXPECT_EQ(jsontext::encode(p.params.value("ccc_providers")),
            QByteArray(R"([{"provider":"wolfssl","ciphers":[14]},)"
                       R"({"provider":"openssl","ciphers":[32]},)"
                       R"({"provider":"cryptography","ciphers":[33]}])"));
  // The comparison is byte for byte, so the key order inside each step counts. Three iterations
  // still give three steps, because the route is stored once.
  EXPECT_EQ(
      jsontext::encode(p.params.value("ccc_route")),
      QByteArray(
          R"([{"cipher":14,"provider":"wolfssl","fallbackProviders":["cryptography"]},)"
          R"({"cipher":32,"provider":"wolfssl","fallbackProviders":["openssl","cryptography"]},)"
          R"({"cipher":33,"provider":"wolfssl","fallbackProviders":["openssl","cryptography"]}])"));
}

TEST(ChannelCccProfile, UnknownKdfValuesTakeSha256) {
  // An unknown kdf number falls back quietly, unlike an unknown mode, which throws.
  for (qint64 kdf : {0, 5, 7, -1}) {
    CCCData d = ccc(5);
    d.kdfFunction = kdf;
    EXPECT_EQ(ChannelCccProfile::fromCccData(d).params.value("ccc_kdf_function"), "sha256") << kdf;
  }
}

TEST(CccExecutionMode, ParsesTrimmedAnyCaseAndRefusesTheRest) {
  EXPECT_EQ(cccExecutionModeFromString(" Efficient "), CccExecutionMode::efficient);
  EXPECT_EQ(cccExecutionModeFromString("STRICT"), CccExecutionMode::strict);
  // The text for this mode is "auto"; the enumerator's own name, "automatic", is refused below.
  EXPECT_EQ(cccExecutionModeFromString("auto\n"), CccExecutionMode::automatic);
  // The mode is a share package sender's text: escaped in the error, which reaches the log.
  const std::pair<const char*, const char*> refused[] = {
      {"fast", "fast"},          {"", ""},
      {"au to", "au to"},        {"automatic", "automatic"},
      {"fa\nst", "fa\\u000ast"}, {"fa\rst", "fa\\u000dst"},
  };
  for (const auto& [bad, shown] : refused) {
    try {
      cccExecutionModeFromString(bad);
      // Reached only when nothing was thrown; without it an accepted bad mode would pass
      // unnoticed.
      ADD_FAILURE() << bad;
    } catch (const CryptoArgumentError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Unsupported CCC execution mode: ") + shown);
    }
  }
  // The parser's error passes through fromCccData unchanged, so callers that build a profile must
  // expect it.
  EXPECT_THROW(ChannelCccProfile::fromCccData(ccc(5, 1, "fast")), CryptoArgumentError);
}

TEST(CccProviderCatalog, EntriesAndRanking) {
  using P = CccCryptoProvider;
  EXPECT_EQ(CccProviderCatalog::providersSupporting(12, false),
            QList<P>({P::cryptography, P::wolfssl, P::openssl, P::boringssl}));
  EXPECT_EQ(CccProviderCatalog::providersSupporting(14, false),
            QList<P>({P::cryptography, P::wolfssl, P::boringssl}));
  // Four providers can run cipher 12, but the preferred filter leaves just one for 33.
  EXPECT_EQ(CccProviderCatalog::providersSupporting(33, true), QList<P>({P::cryptography}));
  // A cipher without entries gives an empty list, not an error.
  EXPECT_TRUE(CccProviderCatalog::providersSupporting(20, false).isEmpty());
  EXPECT_FALSE(CccProviderCatalog::supports(P::openssl, 14));
  EXPECT_TRUE(CccProviderCatalog::supports(P::openssl, 13));
  const auto cap = CccProviderCatalog::capability(P::wolfssl, 32);
  // Stops the test here when there is no entry, since the lines below dereference the optional.
  ASSERT_TRUE(cap);
  EXPECT_FALSE(cap->preferred);
  EXPECT_EQ(cap->primaryScore, 50);
  EXPECT_EQ(cap->secondaryScore, 50);
  // A missing entry is an empty optional, distinct from an entry whose scores are 0.
  EXPECT_TRUE(CccProviderCatalog::capability(P::cryptography, 1) == std::nullopt);
}

}  // namespace
}  // namespace tzm
