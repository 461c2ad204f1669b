/*
 * Decodes a buffer of consecutive frames and hands each to the sink in order.
 */
#include "stowbin/binary/frame_helper.h"

#include "stowbin/binary/binary_reader_impl.h"

namespace stowbin {

std::int64_t FrameHelper::framesFromBytes(std::span<const std::uint8_t> bytes,
                                          const TypeRegistry& registry,
                                          const std::function<void(Frame&&)>& sink, bool lazy) {
  BinaryReaderImpl reader(bytes, registry);
  while (reader.availableBytes() != 0) {
    const auto start = static_cast<std::int64_t>(reader.offset());
    std::optional<Frame> frame = reader.readFrame(lazy, start);
    // Bytes from start on hold no valid frame; those before it have already reached the sink.
    // Empty input gives -1, like a fully valid buffer.
    if (!frame) return start;
    sink(std::move(*frame));
  }
  return -1;
}

}  // namespace stowbin
