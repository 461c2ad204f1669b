// A registry with the relay, pool and ratchet adapters under a fixed test data key.
#pragma once

#include <memory>

#include "tessamir_core/data/records/ratchet_state.h"
#include "tessamir_core/data/records/record_test_support.h"
#include "tessamir_core/data/records/relay_data.h"
#include "tessamir_core/data/records/relay_pool_data.h"

namespace tzm::test {

// The key is the fill character repeated to the full key length. Equal fills give equal keys, so
// separate registries can read each other's bytes; another fill gives a sealer with a different
// key.
inline std::shared_ptr<const SecretSealer> testSealer(char fill = 'k') {
  return std::make_shared<SecretSealer>(QByteArray(SecretSealer::kKeyBytes, fill));
}

// Registers the adapters as the main store does, with the given sealing context.
inline void registerRelayAdapters(stowbin::TypeRegistryImpl& registry,
                                  const std::shared_ptr<RecordSealing>& sealing) {
  registry.registerAdapter<RelayPoolData>(
      std::make_shared<RelayPoolDataAdapter>(RelayPoolData::kTypeId));
  registry.registerAdapter<EnumValue<RelayMode>>(
      std::make_shared<RelayModeAdapter>(kRelayModeTypeId));
  registry.registerAdapter<RelayPoolModeData>(
      std::make_shared<RelayPoolModeDataAdapter>(RelayPoolModeData::kTypeId));
  // The relay and ratchet adapters get the same sealing context, whose notes are kept apart by
  // type id.
  registry.registerAdapter<RelayData>(
      std::make_shared<RelayDataAdapter>(RelayData::kTypeId, sealing));
  registry.registerAdapter<RatchetState>(
      std::make_shared<RatchetStateAdapter>(RatchetState::kTypeId, sealing));
}

struct SealedRegistry {
  explicit SealedRegistry(std::shared_ptr<const SecretSealer> sealer = testSealer())
      : sealing(std::make_shared<RecordSealing>(std::move(sealer))) {
    // Runs in the body because both members must exist by then: the adapters take a share of the
    // sealing context and are put into the registry.
    registerRelayAdapters(registry, sealing);
  }
  template <class R>
  Bytes stored(const R& record) const {
    // Stores a copy of the record. Although const, writing a relay this way updates the notes in
    // the shared sealing context, just as a store's write would.
    return storedBytes(registry, stowbin::Value(std::make_shared<R>(record)));
  }
  template <class R>
  std::shared_ptr<R> read(const Bytes& bytes) const {
    return readStored(registry, bytes).typed<R>();
  }

  std::shared_ptr<RecordSealing> sealing;
  stowbin::TypeRegistryImpl registry;
};

// The bytes of a string value: type 4, u32 length, UTF-8.
inline Bytes stringValue(const QByteArray& utf8) {
  // The braces make a vector holding the single byte 4; parentheses would make four zero bytes.
  Bytes out{4};
  const auto n = static_cast<std::uint32_t>(utf8.size());
  // Lowest byte first: a length of 300 (0x12C) becomes 2C 01 00 00. The length counts UTF-8 bytes,
  // not characters.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.insert(out.end(), utf8.begin(), utf8.end());
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline bool containsBytes(const Bytes& haystack, const QByteArray& needle) {
  // fromRawData wraps the bytes without copying them, which is fine here because the view ends
  // with this expression, while haystack is still alive.
  return QByteArray::fromRawData(reinterpret_cast<const char*>(haystack.data()),
                                 static_cast<qsizetype>(haystack.size()))
      .contains(needle);
}

}  // namespace tzm::test
