#pragma once
// Small helpers shared by the codec tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "stowbin/binary/binary_reader_impl.h"
#include "stowbin/binary/binary_writer_impl.h"
#include "stowbin/stowbin_logger.h"

namespace stowbin::test {

using ByteVec = std::vector<std::uint8_t>;

inline ByteVec encode(const Value& value, const TypeRegistryImpl& registry) {
  BinaryWriterImpl writer(registry);
  writer.write(value);
  auto bytes = writer.toBytes();
  return ByteVec(bytes.begin(), bytes.end());
}

inline Value decode(const ByteVec& bytes, const TypeRegistry& registry) {
  BinaryReaderImpl reader(bytes, registry);
  Value value = reader.read();
  EXPECT_EQ(reader.availableBytes(), 0u) << "value left bytes unread";
  return value;
}

inline ByteVec le64(double d) {
  ByteVec out(8);
  const auto bits = std::bit_cast<std::uint64_t>(d);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return out;
}

inline ByteVec cat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Collects what the engine prints while alive.
class CapturedLog {
 public:
  CapturedLog() {
    StowbinLogger::setSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~CapturedLog() { StowbinLogger::setSink({}); }
  std::vector<std::string> lines;
};

}  // namespace stowbin::test
