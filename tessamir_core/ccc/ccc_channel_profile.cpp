/*
 * Turns a channel's cipher settings into a ready profile: the route of cipher steps with their
 * providers, the flat cipher sequence and the parameter maps. ChannelCccProfile::fromCccData
 * drives it: the combo selects provider specs, _resolveRoute turns them into steps, and outside
 * strict mode the provider catalog decides which provider comes first and which remain as
 * fallbacks. The parameters are then filled in and copied into the plain and ratchet forms, so
 * that order has to be kept. The catalog is a constant table, the one piece of state shared
 * between calls.
 */
#include "tessamir_core/ccc/ccc_channel_profile.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "tessamir_core/ccc/ccc_iso.h"
#include "tessamir_core/ccc/ccc_kdf.h"
#include "tessamir_core/ccc/ccc_key_schedule.h"
#include "tessamir_core/ccc/cipher_constants.h"

namespace tzm {
namespace {

using P = CccCryptoProvider;
using C = CipherConstants;

struct CatalogEntry {
  P provider;
  QList<int> ciphers;
  bool preferred;
};

// Serves as both the primary and the secondary score of every catalog entry, so the ranking ends
// in ties and the order the providers came in decides.
constexpr int defaultScore = 50;

// Table order is the order of providersSupporting before its stable sort.
const std::array<CatalogEntry, 4>& catalog() {
  // Built once, on first use. Only cryptography is marked preferred, and openssl is the one entry
  // without xchacha20Poly1305.
  static const std::array<CatalogEntry, 4> table = {{
      {P::cryptography,
       {C::aes256Gcm, C::chacha20Poly1305, C::xchacha20Poly1305, C::hmacSha512, C::blake2b},
       true},
      {P::wolfssl,
       {C::aes256Gcm, C::chacha20Poly1305, C::xchacha20Poly1305, C::hmacSha512, C::blake2b},
       false},
      {P::openssl, {C::aes256Gcm, C::chacha20Poly1305, C::hmacSha512, C::blake2b}, false},
      {P::boringssl,
       {C::aes256Gcm, C::chacha20Poly1305, C::xchacha20Poly1305, C::hmacSha512, C::blake2b},
       false},
  }};
  return table;
}

bool ranksBefore(P a, P b, int cipher) {
  // value() throws if the provider lacks the cipher, so callers must filter by support before they
  // sort.
  const CccCipherCapability ca = CccProviderCatalog::capability(a, cipher).value();
  const CccCipherCapability cb = CccProviderCatalog::capability(b, cipher).value();
  if (ca.primaryScore != cb.primaryScore) return ca.primaryScore > cb.primaryScore;
  return ca.secondaryScore > cb.secondaryScore;
}

void sortByScore(QList<P>& providers, int cipher) {
  // Has to be stable: with equal scores std::sort could shuffle the providers and so change which
  // one a step gets.
  std::stable_sort(providers.begin(), providers.end(),
                   [cipher](P a, P b) { return ranksBefore(a, b, cipher); });
}

QVariantList providerNames(const QList<P>& providers) {
  QVariantList out;
  for (P p : providers) out.append(cccCryptoProviderName(p));
  return out;
}

}  // namespace

QList<CccCryptoProvider> CccProviderCatalog::providersSupporting(int cipher, bool preferredOnly) {
  QList<P> out;
  for (const CatalogEntry& e : catalog()) {
    if (e.ciphers.contains(cipher) && (!preferredOnly || e.preferred)) out.append(e.provider);
  }
  sortByScore(out, cipher);
  return out;
}

std::optional<CccCipherCapability> CccProviderCatalog::capability(CccCryptoProvider provider,
                                                                  int cipher) {
  for (const CatalogEntry& e : catalog()) {
    if (e.provider == provider && e.ciphers.contains(cipher)) {
      return CccCipherCapability{e.preferred, defaultScore, defaultScore};
    }
  }
  // Reached both for a provider that is not in the table and for one that does not list the
  // cipher; supports() gives false in either case.
  return std::nullopt;
}

bool CccProviderCatalog::supports(CccCryptoProvider provider, int cipher) {
  return capability(provider, cipher).has_value();
}

OrderedVariantMap CccRouteStep::toMap() const {
  return {{QStringLiteral("cipher"), cipher},
          {QStringLiteral("provider"), cccCryptoProviderName(provider)},
          {QStringLiteral("fallbackProviders"), providerNames(fallbackProviders)}};
}

ChannelCccProfile ChannelCccProfile::fromCccData(const std::optional<CCCData>& ccc) {
  const qint64 combo = ccc ? ccc->combo : 0;
  // Without a record the count starts at 0 and is raised to the minimum. The upper limit matters
  // because the sequence below grows with every pass.
  const qint64 iterations =
      std::clamp<qint64>(ccc ? ccc->iterrations : 0, minIterations, maxIterations);
  const CccKdfFunction hash = CccKeySchedule::kdfFunctionOf(ccc);
  const CccExecutionMode mode =
      cccExecutionModeFromString(ccc ? ccc->executionMode : QStringLiteral("auto"));
  const bool allowFallback = mode != CccExecutionMode::strict;

  ChannelCccProfile profile;
  const QList<CccProviderSpec> providerSpecs = _providersForCombo(combo);
  profile.route = _resolveRoute(providerSpecs, allowFallback, mode);
  // The whole route is repeated, not each cipher in turn: combo 8 with 2 iterations gives AES,
  // ChaCha20, AES, ChaCha20. Combo 0 has an empty route, so its sequence stays empty whatever the
  // count.
  for (qint64 pass = 0; pass < iterations; ++pass) {
    for (const CccRouteStep& step : profile.route) profile.cipherSequence.append(step.cipher);
  }

  QVariantList specMaps;
  for (const CccProviderSpec& providerSpec : providerSpecs)
    specMaps.append(QVariant::fromValue(providerSpec.toMap()));
  QVariantList stepMaps;
  for (const CccRouteStep& step : profile.route) {
    stepMaps.append(QVariant::fromValue(step.toMap()));
  }

  namespace k = ccc_profile_keys;
  OrderedVariantMap& p = profile.params;
  p.insert(ccc_iso::argon2MemoryParam, static_cast<int>(ccc_iso::defaultArgon2Memory));
  p.insert(ccc_iso::argon2ParallelismParam,
           static_cast<int>(ccc_iso::defaultArgon2Parallelism));
  p.insert(ccc_iso::argon2IterationsParam, static_cast<int>(ccc_iso::defaultArgon2Iterations));
  p.insert(ccc_iso::argon2HashLengthParam,
           static_cast<int>(ccc_iso::defaultArgon2HashLength));
  // The AES key size is in bits, while the nonce sizes below are in bytes.
  p.insert(QStringLiteral("aes_key_size"), 256);
  p.insert(QStringLiteral("aes_nonce_size"), 12);
  p.insert(QStringLiteral("chacha_nonce_size"), 12);
  p.insert(QStringLiteral("xchacha_nonce_size"), 24);
  p.insert(QStringLiteral("hmac_key_size"), 64);
  p.insert(QStringLiteral("blake2b_hash_size"), 64);
  p.insert(k::combo, combo);
  p.insert(k::iterations, iterations);
  p.insert(k::kdfFunction, cccKdfFunctionName(hash));
  p.insert(k::kdfFunctionValue, cccKdfFunctionValue(hash));
  p.insert(k::executionMode, cccExecutionModeName(mode));
  p.insert(k::allowFallback, allowFallback);
  p.insert(k::providers, specMaps);
  p.insert(k::route, stepMaps);
  p.insert(ccc_iso::minPaddingParam, ccc ? ccc->minPaddingBytes : ccc_iso::defaultMinPadding);
  p.insert(ccc_iso::blockSizeParam, ccc ? ccc->blockSize : ccc_iso::defaultBlockSize);
  // Both copies are taken once p is complete; an entry added to p after this point would be
  // missing from them.
  profile.plainParams = toVariantMap(p);
  profile.ratchetParams = p;
  // The order here gives the ratchetSlots their meaning: slot i holds the position of key i.
  // Reordering the keys changes what each slot points to, and the assertion below catches only a
  // change in their number.
  const char* const ratchetKeys[] = {ccc_keys::scheduleVersion,   ccc_keys::kdfFunction,
                                     ccc_keys::kdfFunctionValue,  ccc_keys::effectiveSequence,
                                     ccc_keys::rootKey,           ccc_keys::associatedData};
  static_assert(std::size(ratchetKeys) == std::tuple_size_v<decltype(profile.ratchetSlots)>);
  for (std::size_t i = 0; i < std::size(ratchetKeys); ++i) {
    const QString key = QString::fromLatin1(ratchetKeys[i]);
    // The null value gives the key an entry, so that there is a position to record before the real
    // value is known.
    profile.ratchetParams.insert(key, QVariant());
    profile.ratchetSlots[i] = profile.ratchetParams.indexOf(key);
  }
  // Runs after the slots are made, so a slot key that is also a chain parameter is carried over,
  // still null. Names absent from ratchetParams are skipped.
  for (const char* key : ccc_iso::chainParamKeys) {
    const QString name = QString::fromLatin1(key);
    if (profile.ratchetParams.contains(name)) {
      profile.ratchetChainParams.insert(name, profile.ratchetParams.value(name));
    }
  }
  return profile;
}

// The order of specs, and of ciphers within them, is the order in which the steps run. Combo 0
// means no ciphers at all, while a number outside 0 to 9, negative ones included, gets all five
// from cryptography.
QList<CccProviderSpec> ChannelCccProfile::_providersForCombo(qint64 combo) {
  switch (combo) {
    case 0:
      return {};
    case 1:
      return {{P::wolfssl, {C::aes256Gcm, C::chacha20Poly1305}},
              {P::cryptography, {C::hmacSha512, C::blake2b}}};
    case 2:
      return {{P::boringssl, {C::chacha20Poly1305, C::xchacha20Poly1305}},
              {P::cryptography, {C::aes256Gcm}}};
    case 3:
      return {{P::openssl, {C::aes256Gcm}},
              {P::wolfssl, {C::chacha20Poly1305}},
              {P::cryptography, {C::blake2b}}};
    case 4:
      return {{P::wolfssl, {C::xchacha20Poly1305}},
              {P::openssl, {C::hmacSha512}},
              {P::cryptography, {C::blake2b}}};
    case 5:
      return {{P::cryptography, {C::aes256Gcm}}};
    case 6:
      return {{P::cryptography, {C::chacha20Poly1305}}};
    case 7:
      return {{P::cryptography, {C::xchacha20Poly1305}}};
    case 8:
      return {{P::cryptography, {C::aes256Gcm, C::chacha20Poly1305}}};
    case 9:
      return {{P::cryptography, {C::aes256Gcm, C::chacha20Poly1305, C::xchacha20Poly1305}}};
    default:
      return {
          {P::cryptography,
           {C::aes256Gcm, C::chacha20Poly1305, C::xchacha20Poly1305, C::hmacSha512, C::blake2b}}};
  }
}

QList<CccRouteStep> ChannelCccProfile::_resolveRoute(const QList<CccProviderSpec>& providerSpecs,
                                                     bool allowFallback, CccExecutionMode mode) {
  QList<CccRouteStep> steps;
  QList<P> comboProviders;
  for (const CccProviderSpec& providerSpec : providerSpecs) {
    if (!comboProviders.contains(providerSpec.provider))
      comboProviders.append(providerSpec.provider);
    for (int cipher : providerSpec.ciphers) steps.append({cipher, providerSpec.provider, {}});
  }
  // Strict mode keeps the providers named in the specs and gives no fallbacks, so it must return
  // before the candidates can replace them.
  if (mode == CccExecutionMode::strict) return steps;

  for (CccRouteStep& step : steps) {
    QList<P> candidates = _orderedProviderCandidates(step.cipher, comboProviders, mode);
    if (candidates.isEmpty()) continue;
    // The best candidate may replace the provider the spec named. For the AES step of combo 1,
    // which names wolfssl, the automatic order is cryptography, then wolfssl, so cryptography
    // takes the step and wolfssl becomes its fallback. In efficient mode wolfssl stays first,
    // being first in the combo.
    step.provider = candidates.takeFirst();
    if (allowFallback) step.fallbackProviders = candidates;
  }
  return steps;
}

QList<CccCryptoProvider> ChannelCccProfile::_orderedProviderCandidates(
    int cipher, const QList<CccCryptoProvider>& comboProviders, CccExecutionMode mode) {
  if (mode == CccExecutionMode::efficient) {
    QList<P> supported;
    for (P p : comboProviders) {
      if (CccProviderCatalog::supports(p, cipher)) supported.append(p);
    }
    sortByScore(supported, cipher);
    return supported;
  }
  QList<P> out;
  // The first pass takes preferred providers and the second adds the rest, skipping those already
  // listed. For AES in combo 2 that gives cryptography, then boringssl; wolfssl and openssl are
  // dropped because the combo does not name them.
  for (bool preferredOnly : {true, false}) {
    for (P p : CccProviderCatalog::providersSupporting(cipher, preferredOnly)) {
      if (comboProviders.contains(p) && !out.contains(p)) out.append(p);
    }
  }
  return out;
}

}  // namespace tzm
