#pragma once
// Small helpers shared by the codec tests, inside the engine and out (through
// stowbin_testing.h). Standard C++ only, so fuzzers can use them too.

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "stowbin/binary/binary_reader_impl.h"
#include "stowbin/binary/binary_writer_impl.h"
#include "stowbin/binary/crc32.h"
#include "stowbin/util/stowbin_logger.h"

namespace stowbin::test {

using ByteVec = std::vector<std::uint8_t>;

inline ByteVec encode(const Value& value, const TypeRegistry& registry) {
  BinaryWriterImpl writer(registry);
  writer.write(value);
  auto bytes = writer.toBytes();
  return ByteVec(bytes.begin(), bytes.end());
}

// One whole value; bytes it leaves unread are a fault of the codec under test.
inline Value decode(const ByteVec& bytes, const TypeRegistry& registry) {
  BinaryReaderImpl reader(bytes, registry);
  Value value = reader.read();
  if (reader.availableBytes() != 0) {
    throw std::logic_error("The value left " + std::to_string(reader.availableBytes()) +
                           " bytes unread.");
  }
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

// Wraps a hand-made key-and-value body into a frame with a correct length and CRC, so the
// decoder (not the CRC check) meets its bytes.
inline ByteVec sealedFrame(const ByteVec& body) {
  const auto l = static_cast<std::uint32_t>(body.size() + 8);
  ByteVec out = {static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(l >> 8),
                 static_cast<std::uint8_t>(l >> 16), static_cast<std::uint8_t>(l >> 24)};
  out.insert(out.end(), body.begin(), body.end());
  const std::uint32_t crc = Crc32::compute(out.data(), 0, out.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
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
