#include "stowbin/backend/keystore_loader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "stowbin/binary/binary_reader_impl.h"
#include "stowbin/binary/stored_frame.h"
#include "stowbin/binary/type_codes.h"
#include "stowbin/io/frame_io_helper.h"

namespace stowbin {
namespace {

void prefetchBytes(const void* at) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(at);
#else
  (void)at;
#endif
}

bool isAscii(const std::uint8_t* bytes, std::size_t n) {
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (std::uint64_t word; n - i >= 8; i += 8) {
    std::memcpy(&word, bytes + i, 8);
    high |= word;
  }
  for (; i < n; ++i) high |= bytes[i];
  return (high & 0x8080808080808080ULL) == 0;
}

// Whether a checked frame is, at a glance, of the shape most frames have: an integer key or an
// ASCII key, then no value (a deletion), null, a byte or bool array, or ASCII text; such a
// frame is plain data that its reader would accept. Any other frame (and any that would fail)
// goes through the reader, which checks it as decoding does.
bool plainAtSight(const std::uint8_t* frame, std::size_t length) {
  const std::size_t end = length - 4;  // where the CRC starts
  std::size_t at;
  if (frame[4] == 0) {
    at = 4 + 5;
  } else if (frame[4] == 1) {
    at = 4 + 2 + std::size_t{frame[5]};
    if (at <= end && !isAscii(frame + 6, frame[5])) return false;
  } else {
    return false;
  }
  if (at > end) return false;
  if (at == end) return true;
  switch (frame[at]) {
    case typecode::null:
      return true;
    case typecode::byteList:
    case typecode::boolList:
    case typecode::string: {
      if (end - at < 5) return false;
      const std::uint32_t n = stored::readU32(frame + at + 1);
      if (n > end - at - 5) return false;
      return frame[at] != typecode::string || isAscii(frame + at + 5, n);
    }
    default:
      return false;
  }
}

std::int64_t loadWhole(const std::filesystem::path& dataFile, const TypeRegistry& registry,
                       Keystore& keystore) {
  FrameIoHelper::WholeFile whole = FrameIoHelper::readWholeFile(dataFile);
  const std::uint8_t* bytes = whole.bytes.data();
  Keystore::Load load(keystore, false);
  load.reserve(whole.frames);
  // The index's memory for the keys a few frames ahead is asked for early; their hashes wait
  // in a ring for their insertion.
  // The file's bytes are asked for further ahead still: a mapping's pages are small, and the
  // processor's own prefetching stops at each page's end.
  constexpr std::size_t kAhead = 16;
  constexpr std::size_t kBytesAhead = 4096;
  constexpr std::size_t kLine = 64;
  std::array<std::uint32_t, kAhead> hashes{};
  std::size_t ahead = 0, prefetched = 0, added = 0, bytesAsked = 0;
  const auto prefetchNext = [&] {
    if (ahead >= whole.validEnd) return;
    const std::uint8_t* frame = bytes + ahead;
    for (const std::size_t until = std::min(ahead + kBytesAhead, whole.validEnd);
         bytesAsked < until; bytesAsked += kLine) {
      prefetchBytes(bytes + bytesAsked);
    }
    // A key that overruns its frame fails the load below; it is not read here.
    const bool keyFits = stored::headLength(frame) + 4 <= stored::length(frame);
    hashes[prefetched++ % kAhead] = keyFits ? load.prefetch(frame) : 0;
    ahead += stored::length(frame);
  };
  for (std::size_t i = 0; i < kAhead; ++i) prefetchNext();
  for (std::size_t at = 0; at < whole.validEnd; ++added) {
    const std::uint32_t hash = hashes[added % kAhead];
    prefetchNext();
    const std::uint8_t* frame = bytes + at;
    const std::uint32_t length = stored::length(frame);
    if (plainAtSight(frame, length)) {
      load.addStored(frame, static_cast<std::int64_t>(at), hash);
      at += length;
      continue;
    }
    // Key and value are checked as decoding them would check them, without copies.
    BinaryReaderImpl reader({frame, length - std::size_t{4}}, registry);
    reader.skip(4);
    reader.readKeyView();
    if (reader.availableBytes() == 0 || reader.skipPlainValue()) {
      load.addStored(frame, static_cast<std::int64_t>(at), hash);
    } else {
      BinaryReaderImpl wholeFrame({frame, length}, registry);
      std::optional<Frame> decoded = wholeFrame.readFrame(false, static_cast<std::int64_t>(at));
      load.addFrame(makeFrame(std::move(*decoded)));
    }
    at += length;
  }
  load.keep(std::move(whole.bytes));
  load.commit();
  return whole.damagedAt;
}

// Key-only copies (length field and key) go into blocks that grow as the keys come.
class KeyCopies {
 public:
  explicit KeyCopies(Keystore::Load& load) : load_(load) {}
  ~KeyCopies() { flush(); }

  const std::uint8_t* copy(std::span<const std::uint8_t> head) {
    if (block_.size() - used_ < head.size()) {
      flush();
      next_ = std::min(next_ * 2, kLargest);
      block_ = ByteBlock(std::max(next_, head.size()));
      used_ = 0;
    }
    std::uint8_t* at = block_.data() + used_;
    std::memcpy(at, head.data(), head.size());
    used_ += head.size();
    return at;
  }

 private:
  static constexpr std::size_t kLargest = std::size_t{1} << 20;
  void flush() {
    if (block_.size() != 0) load_.keep(std::move(block_));
  }

  Keystore::Load& load_;
  ByteBlock block_;
  std::size_t used_ = 0;
  std::size_t next_ = 2048;
};

std::int64_t loadKeys(const std::filesystem::path& dataFile, Keystore& keystore) {
  Keystore::Load load(keystore, true);
  load.reserve(FrameIoHelper::countFrames(dataFile));
  std::int64_t damagedAt;
  {
    KeyCopies copies(load);
    damagedAt = FrameIoHelper::scanFrames(
        dataFile, [&](std::span<const std::uint8_t> frame, std::int64_t offset) {
          BinaryReaderImpl reader(frame.first(frame.size() - 4), NullTypeRegistry::instance());
          reader.skip(4);
          reader.readKeyView();
          load.addStored(copies.copy(frame.first(reader.offset())), offset);
        });
  }
  load.commit();
  return damagedAt;
}

}  // namespace

std::int64_t loadKeystore(const std::filesystem::path& dataFile, const TypeRegistry& registry,
                          Keystore& keystore, bool lazy) {
  return lazy ? loadKeys(dataFile, keystore) : loadWhole(dataFile, registry, keystore);
}

}  // namespace stowbin
