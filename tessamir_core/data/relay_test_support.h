// Byte helpers of the tests of records that keep secrets (relays, ratchet states).
#pragma once

#include <memory>

#include "tessamir_core/data/ratchet_state.h"
#include "tessamir_core/data/record_test_support.h"
#include "tessamir_core/data/relay_data.h"
#include "tessamir_core/data/relay_pool_data.h"

namespace tzm::test {

// The bytes of a string value: type 4, u32 length, UTF-8.
inline Bytes stringValue(const QByteArray& utf8) {
  Bytes out{4};
  const auto n = static_cast<std::uint32_t>(utf8.size());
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
  return QByteArray::fromRawData(reinterpret_cast<const char*>(haystack.data()),
                                 static_cast<qsizetype>(haystack.size()))
      .contains(needle);
}

}  // namespace tzm::test
