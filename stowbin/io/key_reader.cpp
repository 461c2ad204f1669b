/*
 * Walks a file's chain of frames, using the length at the start of one frame to find the next.
 * scanFrames() also loads the frame and checks its CRC before handing it over, while countFrames()
 * looks at the length fields alone. Both start at offset 0 with a buffer of their own.
 */
#include "stowbin/io/key_reader.h"

#include <memory>

#include "stowbin/binary/crc32.h"
#include "stowbin/binary/frame.h"
#include "stowbin/binary/stored_frame.h"

namespace stowbin {

std::int64_t KeyReader::scanFrames(
    const std::function<void(std::span<const std::uint8_t>, std::int64_t)>& visit) {
  const std::uint64_t fileLength = file_.length();
  BufferedFileReader reader(file_);
  for (;;) {
    const std::uint64_t start = reader.offset();
    const auto startOffset = static_cast<std::int64_t>(start);
    const std::size_t available = reader.loadBytes(4);
    if (available == 0) return -1;
    if (available < 4) return startOffset;  // a torn length field

    const std::uint32_t length = stored::length(reader.available().data());
    if (length < Frame::kMinLength || length > fileLength - start) return startOffset;
    if (reader.loadBytes(length) < length) return startOffset;
    const std::span<const std::uint8_t> frame = reader.available().first(length);
    // The last four bytes hold the CRC of all before them: for a length of 20, bytes 0 to 15 are
    // checked against bytes 16 to 19.
    if (Crc32::compute(frame.data(), 0, length - 4) != stored::readU32(frame.data() + length - 4)) {
      return startOffset;
    }
    visit(frame, startOffset);
    reader.skip(length);
  }
}

std::size_t KeyReader::countFrames() {
  const std::uint64_t fileLength = file_.length();
  BufferedFileReader reader(file_);
  std::size_t count = 0;
  while (reader.loadBytes(4) >= 4) {
    const auto head = reader.available();
    // Least significant byte first: the bytes 10 01 00 00 in hex give 272.
    const std::uint32_t length = std::uint32_t{head[0]} | (std::uint32_t{head[1]} << 8) |
                                 (std::uint32_t{head[2]} << 16) | (std::uint32_t{head[3]} << 24);
    if (length < Frame::kMinLength || length > fileLength - reader.offset()) break;
    ++count;
    reader.skip(length);
  }
  return count;
}

}  // namespace stowbin
