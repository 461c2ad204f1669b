#pragma once
// Decodes values and frames from a buffer in memory. Strings and byte arrays it returns are
// copies; the buffer itself must stay alive and unchanged while the reader is in use.

#include <cstdint>
#include <optional>
#include <span>

#include "stowbin/binary/binary_reader.h"
#include "stowbin/binary/frame.h"
#include "stowbin/binary/key_view.h"
#include "stowbin/binary/type_registry.h"

namespace stowbin {

class BinaryReaderImpl final : public BinaryReader {
 public:
  // "buffer" and "registry" must outlive the reader.
  BinaryReaderImpl(std::span<const std::uint8_t> buffer, const TypeRegistry& registry);

  // Inline: a box's open reads a few bytes of every frame this way.
  int readByte() override { return static_cast<int>(readLE(1)); }
  int readWord() override;
  std::int64_t readInt() override;
  double readDouble() override;
  std::string readString(std::optional<std::size_t> byteCount = std::nullopt) override;
  std::uint32_t readUint32() { return static_cast<std::uint32_t>(readLE(4)); }

  Bytes readByteList() override;
  IntList readIntList() override;
  DoubleList readDoubleList() override;
  BoolList readBoolList() override;
  StringList readStringList() override;
  ValueList readList() override;
  ValueMap readMap() override;
  StowbinListPtr readStowbinList() override;

  Value read() override;
  Key readKey() override;
  // readKey without a copy: the view points into the buffer.
  KeyView readKeyView();
  // Steps over one value of a kind that holds only plain data (null, numbers, bools, text,
  // byte arrays and the typed lists and sets of these), checking it as read would and failing
  // alike; false, with the offset unchanged, for any other kind.
  bool skipPlainValue();

  // One frame at the current offset, or nothing when the bytes there do not form a whole frame
  // with a matching CRC (the end of the valid frames). A frame that passes its CRC but whose key
  // or value does not decode raises the decoding error instead.
  std::optional<Frame> readFrame(bool lazy = false, std::int64_t frameOffset = 0,
                                 bool verbatim = false);

  std::size_t offset() const { return offset_; }
  std::size_t availableBytes() const { return limit_ - offset_; }
  void skip(std::size_t n) {
    require(n);
    offset_ += n;
  }

 private:
  void require(std::uint64_t n) const {
    if (n > limit_ - offset_) [[unlikely]] {
      failShort();
    }
  }
  [[noreturn]] static void failShort();
  std::uint64_t readLE(std::size_t byteCount) {
    require(byteCount);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < byteCount; ++i) v |= std::uint64_t{data_[offset_ + i]} << (8 * i);
    offset_ += byteCount;
    return v;
  }
  std::size_t readCount() { return readUint32(); }
  std::string_view readUtf8(std::size_t n);

  const std::uint8_t* data_;
  const TypeRegistry& registry_;
  std::size_t limit_;
  std::size_t offset_ = 0;
  int depth_ = 0;
};

}  // namespace stowbin
