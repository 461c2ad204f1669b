#include "stowbin/io/frame_io_helper.h"

#include "stowbin/io/key_reader.h"
#include "stowbin/io/random_access_file.h"

namespace stowbin {

std::int64_t FrameIoHelper::framesFromFile(const std::filesystem::path& path,
                                           const TypeRegistry& registry, const Sink& sink) {
  // Frame by frame through a buffer: the same frames as reading the whole file at once.
  RandomAccessFile file(path, RandomAccessFile::Mode::read);
  return KeyReader(file, &registry).readFrames(sink);
}

std::int64_t FrameIoHelper::keysFromFile(const std::filesystem::path& path, const Sink& sink) {
  RandomAccessFile file(path, RandomAccessFile::Mode::read);
  return KeyReader(file).readFrames(sink);
}

std::size_t FrameIoHelper::countFrames(const std::filesystem::path& path) {
  RandomAccessFile file(path, RandomAccessFile::Mode::read);
  return KeyReader(file).countFrames();
}

}  // namespace stowbin
