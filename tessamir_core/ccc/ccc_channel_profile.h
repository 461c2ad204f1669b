#pragma once
// A channel's cipher profile: its CCCData resolved into the route of layers (each with a
// provider label and fallback labels), the flat cipher sequence with the route repeated, and
// the params that travel with every operation. Pure and cheap; callers build it whenever they
// build a crypto context.

#include <QList>
#include <array>
#include <optional>

#include "tessamir_core/ccc/ccc_provider_spec.h"
#include "tessamir_core/data/ccc_data.h"
#include "tessamir_core/utilz/ordered_map.h"

namespace tzm {

struct CccCipherCapability {
  bool preferred = false;
  int primaryScore = 0;  // higher ranks first
  int secondaryScore = 0;
};

// Which provider label has an entry for which cipher.
class CccProviderCatalog {
 public:
  // Providers with an entry for the cipher (only preferred ones when asked), in table order,
  // then sorted stably by primary and secondary score, higher first.
  static QList<CccCryptoProvider> providersSupporting(int cipher, bool preferredOnly);
  [[nodiscard]] static std::optional<CccCipherCapability> capability(CccCryptoProvider provider,
                                                                     int cipher);
  [[nodiscard]] static bool supports(CccCryptoProvider provider, int cipher);
};

struct CccRouteStep {
  int cipher = 0;
  CccCryptoProvider provider = CccCryptoProvider::cryptography;
  QList<CccCryptoProvider> fallbackProviders;

  // "cipher", "provider" (name), "fallbackProviders" (names), in this order.
  OrderedVariantMap toMap() const;
  bool operator==(const CccRouteStep&) const = default;
};

// Params keys of the profile.
namespace ccc_profile_keys {
inline constexpr char combo[] = "ccc_combo";
inline constexpr char iterations[] = "ccc_iterations";
inline constexpr char kdfFunction[] = "ccc_kdf_function";
inline constexpr char kdfFunctionValue[] = "ccc_kdf_function_value";
inline constexpr char executionMode[] = "ccc_execution_mode";
inline constexpr char allowFallback[] = "ccc_allow_fallback";
inline constexpr char providers[] = "ccc_providers";
inline constexpr char route[] = "ccc_route";
}  // namespace ccc_profile_keys

class ChannelCccProfile {
 public:
  static constexpr qint64 minIterations = 1;
  static constexpr qint64 maxIterations = 16;

  QList<CccRouteStep> route;
  QList<int> cipherSequence;  // the route's ciphers, repeated iterations times
  // The fixed defaults ("argon2_memory" 65536 ... "blake2b_hash_size" 64), then "ccc_combo",
  // "ccc_iterations" (clamped), "ccc_kdf_function", "ccc_kdf_function_value",
  // "ccc_execution_mode", "ccc_allow_fallback", "ccc_providers", "ccc_route",
  // "ccc_min_padding_bytes", "ccc_block_size", in this order.
  OrderedVariantMap params;
  // The same params in the map form the cipher chain takes, converted once for every message.
  QVariantMap plainParams;
  // params followed by the keys a ratchet message's context adds, in the order it adds them, with
  // null values: each message only sets values, so no copy rebuilds an index or grows a list.
  OrderedVariantMap ratchetParams;
  // Where in ratchetParams each of those keys stands, in the order they are added.
  std::array<qsizetype, 6> ratchetSlots{};
  // Of ratchetParams, only what the cipher chain reads (ccc_iso::chainParamKeys), in its map
  // form: a message copies a few entries instead of all of them.
  QVariantMap ratchetChainParams;

  // Without a record: combo 0 (no layer), one pass, sha256, mode auto, padding 32, block 256.
  // Combos outside 0..9 take the five-cipher route; iterations are clamped to 1..16. Throws
  // CryptoArgumentError only for an execution mode it does not know.
  static ChannelCccProfile fromCccData(const std::optional<CCCData>& ccc);

  static QList<CccProviderSpec> _providersForCombo(qint64 combo);
  static QList<CccRouteStep> _resolveRoute(const QList<CccProviderSpec>& providerSpecs,
                                           bool allowFallback, CccExecutionMode mode);
  // `comboProviders`: every provider the combo's provider specs name, in their order.
  static QList<CccCryptoProvider> _orderedProviderCandidates(
      int cipher, const QList<CccCryptoProvider>& comboProviders, CccExecutionMode mode);
};

}  // namespace tzm
