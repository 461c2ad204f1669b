#include "stowbin/io/key_reader.h"

#include <memory>

#include "stowbin/binary/binary_reader_impl.h"

namespace stowbin {

std::int64_t KeyReader::readFrames(const std::function<void(FramePtr&&)>& sink) {
  const std::uint64_t fileLength = file_.length();
  BufferedFileReader reader(file_);
  for (;;) {
    const std::uint64_t start = reader.offset();
    const auto startOffset = static_cast<std::int64_t>(start);
    const std::size_t available = reader.loadBytes(4);
    if (available == 0) return -1;
    if (available < 4) return startOffset;  // a torn length field

    const auto head = reader.available();
    const std::uint32_t length = std::uint32_t{head[0]} | (std::uint32_t{head[1]} << 8) |
                                 (std::uint32_t{head[2]} << 16) | (std::uint32_t{head[3]} << 24);
    if (length < Frame::kMinLength || length > fileLength - start) return startOffset;
    if (reader.loadBytes(length) < length) return startOffset;

    BinaryReaderImpl frameReader(reader.available().first(length),
                                 registry_ ? *registry_ : NullTypeRegistry::instance());
    std::optional<Frame> frame = frameReader.readFrame(registry_ == nullptr, startOffset);
    if (!frame) return startOffset;
    sink(makeFrame(std::move(*frame)));
    reader.skip(length);
  }
}

std::size_t KeyReader::countFrames() {
  const std::uint64_t fileLength = file_.length();
  BufferedFileReader reader(file_);
  std::size_t count = 0;
  while (reader.loadBytes(4) >= 4) {
    const auto head = reader.available();
    const std::uint32_t length = std::uint32_t{head[0]} | (std::uint32_t{head[1]} << 8) |
                                 (std::uint32_t{head[2]} << 16) | (std::uint32_t{head[3]} << 24);
    if (length < Frame::kMinLength || length > fileLength - reader.offset()) break;
    ++count;
    reader.skip(length);
  }
  return count;
}

}  // namespace stowbin
