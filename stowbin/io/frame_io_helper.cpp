#include "stowbin/io/frame_io_helper.h"

#include "stowbin/binary/crc32.h"
#include "stowbin/binary/frame.h"
#include "stowbin/binary/stored_frame.h"
#include "stowbin/io/key_reader.h"
#include "stowbin/io/random_access_file.h"

namespace stowbin {

FrameIoHelper::WholeFile FrameIoHelper::readWholeFile(const std::filesystem::path& path) {
  RandomAccessFile file(path, RandomAccessFile::Mode::read);
  WholeFile whole;
  const auto length = static_cast<std::size_t>(file.length());
  // The file's cached pages serve as they are; reading it would fill as much fresh memory.
  // Every byte is read at once anyway: one call, not a fault a few pages.
  whole.bytes = ByteBlock::mapping(file.nativeHandle(), length, true);
  std::size_t size = whole.bytes.size();
  if (!whole.bytes.isMapping()) {
    whole.bytes = ByteBlock(length);
    size = file.readAt(0, {whole.bytes.data(), whole.bytes.size()});
  }
  const std::uint8_t* bytes = whole.bytes.data();
  std::size_t at = 0;
  while (size - at >= 4) {
    const std::uint32_t length = stored::length(bytes + at);
    if (length < Frame::kMinLength || length > size - at) break;
    if (Crc32::compute(bytes, at, length - 4) != stored::readU32(bytes + at + length - 4)) break;
    ++whole.frames;
    at += length;
  }
  whole.validEnd = at;
  whole.damagedAt = at == size ? -1 : static_cast<std::int64_t>(at);
  return whole;
}

std::int64_t FrameIoHelper::scanFrames(const std::filesystem::path& path, const Visitor& visit) {
  RandomAccessFile file(path, RandomAccessFile::Mode::read);
  return KeyReader(file).scanFrames(visit);
}

std::size_t FrameIoHelper::countFrames(const std::filesystem::path& path) {
  RandomAccessFile file(path, RandomAccessFile::Mode::read);
  return KeyReader(file).countFrames();
}

}  // namespace stowbin
