// Feeds arbitrary bytes to the box file reader: it must end at a damaged frame or raise one of
// the engine's errors, never crash, read out of bounds or allocate what a length field claims.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "stowbin/stowbin_testing.h"

namespace {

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
  // The input as the key and value of one frame with a correct length and CRC, so that the
  // fuzzer reaches the key and value decoders instead of stopping at the checksum.
  readAll(stowbin::test::sealedFrame(stowbin::test::ByteVec(data, data + size)));
  return 0;
}
