#include "stowbin/io/frame_io_helper.h"

#include <vector>

#include "stowbin/binary/frame_helper.h"
#include "stowbin/io/key_reader.h"
#include "stowbin/io/random_access_file.h"

namespace stowbin {

std::int64_t FrameIoHelper::framesFromFile(const std::filesystem::path& path, Keystore& keystore,
                                           const TypeRegistry& registry) {
  std::vector<std::uint8_t> bytes;
  {
    RandomAccessFile file(path, RandomAccessFile::Mode::read);
    bytes.resize(file.length());
    bytes.resize(file.readAt(0, bytes));
  }
  return FrameHelper::framesFromBytes(bytes, keystore, registry);
}

std::int64_t FrameIoHelper::keysFromFile(const std::filesystem::path& path, Keystore& keystore) {
  RandomAccessFile file(path, RandomAccessFile::Mode::read);
  return KeyReader(file).readKeys(keystore);
}

}  // namespace stowbin
