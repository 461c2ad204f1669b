// Feeds arbitrary bytes to the box file reader: it must end at a damaged frame or raise one of
// the engine's errors, never crash, read out of bounds or allocate what a length field claims.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "stowbin/stowbin_testing.h"

namespace {

// The input as the key and value of one frame with a correct length and CRC, so that the
// fuzzer reaches the key and value decoders instead of stopping at the checksum.
std::vector<std::uint8_t> sealed(const std::uint8_t* data, std::size_t size) {
  const auto length = static_cast<std::uint32_t>(size + 8);
  std::vector<std::uint8_t> out;
  out.reserve(size + 8);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  out.insert(out.end(), data, data + size);
  const std::uint32_t crc = stowbin::Crc32::compute(out.data(), 0, out.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  return out;
}

void readAll(std::span<const std::uint8_t> bytes) {
  static const stowbin::TypeRegistryImpl registry;
  for (bool lazy : {false, true}) {
    try {
      stowbin::FrameHelper::framesFromBytes(
          bytes, registry,
          [](stowbin::Frame&& frame) {
            // Whatever decodes must encode again.
            if (frame.value) {
              stowbin::BinaryWriterImpl writer(registry);
              writer.writeFrame(frame);
            }
          },
          lazy);
    } catch (const std::exception&) {
      // A frame that passed its CRC but does not decode: a defined, reported outcome.
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  readAll({data, size});
  const auto frame = sealed(data, size);
  readAll(frame);
  return 0;
}
