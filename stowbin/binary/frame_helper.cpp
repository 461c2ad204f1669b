#include "stowbin/binary/frame_helper.h"

#include "stowbin/binary/binary_reader_impl.h"
#include "stowbin/box/keystore.h"

namespace stowbin {

std::int64_t FrameHelper::framesFromBytes(std::span<const std::uint8_t> bytes,
                                          const TypeRegistry& registry,
                                          const std::function<void(Frame&&)>& sink, bool lazy) {
  BinaryReaderImpl reader(bytes, registry);
  while (reader.availableBytes() != 0) {
    const auto start = static_cast<std::int64_t>(reader.offset());
    std::optional<Frame> frame = reader.readFrame(lazy, start);
    if (!frame) return start;
    sink(std::move(*frame));
  }
  return -1;
}

std::int64_t FrameHelper::framesFromBytes(std::span<const std::uint8_t> bytes, Keystore& keystore,
                                          const TypeRegistry& registry) {
  std::vector<FramePtr> frames;
  const std::int64_t damagedAt = framesFromBytes(bytes, registry, [&frames](Frame&& frame) {
    frames.push_back(std::make_shared<Frame>(std::move(frame)));
  });
  keystore.load(std::move(frames));
  return damagedAt;
}

}  // namespace stowbin
