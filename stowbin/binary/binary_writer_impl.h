#pragma once
// Encodes values and frames into a growing buffer. One writer serves a whole batch of frames,
// so a batch costs one file write. Used by one caller at a time.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "stowbin/binary/binary_writer.h"
#include "stowbin/binary/frame.h"
#include "stowbin/binary/type_registry.h"

namespace stowbin {

// Values nested deeper than this are refused when written and when read: a hostile file
// must not be able to exhaust the stack.
inline constexpr int kMaxValueDepth = 256;

class BinaryWriterImpl : public BinaryWriter {
 public:
  static constexpr std::size_t kInitialBufferSize = 4096;
  static constexpr std::size_t kRetainedBufferSize = 64 * 1024;

  // "registry" must outlive the writer.
  explicit BinaryWriterImpl(const TypeRegistry& registry);

  void writeByte(int byte) override;
  void writeWord(int word) override;
  void writeInt32(std::int64_t value) override;
  void writeInt(std::int64_t value) override;
  void writeDouble(double value) override;
  void writeString(std::string_view text, bool writeByteCount = true) override;
  void writeRaw(std::span<const std::uint8_t> bytes) override;

  void writeByteList(std::span<const std::uint8_t> bytes) override;
  void writeIntList(std::span<const std::int64_t> list) override;
  void writeDoubleList(std::span<const double> list) override;
  void writeBoolList(const BoolList& list) override;
  void writeStringList(std::span<const std::string> list) override;
  void writeList(std::span<const Value> list) override;
  void writeMap(const ValueMap& map) override;
  void writeStowbinList(const StowbinList& list) override;

  void write(const Value& value) override;
  void writeNull() final;
  void writeIntValue(std::int64_t value) final;
  void writeBoolValue(bool value) final;
  void writeDoubleValue(double value) final;
  void writeStringValue(std::string_view text) final;
  void writeByteIntListValue(std::span<const std::uint8_t> bytes) final;
  void writeTyped(const TypedValue& value) override;
  // Refuses keys the format cannot hold (integers outside 0..2^32-1, strings over 255 bytes)
  // rather than storing them as another key.
  void writeKey(const Key& key) override;

  // Appends one frame and returns its length L.
  std::uint32_t writeFrame(const Frame& frame);
  // The frame of a key and a value (a deletion when value is null), as writeFrame writes it.
  std::uint32_t writeFrame(const Key& key, const Value* value);

  // Starts again at offset 0; a buffer grown large is given back.
  void clear();

  // The bytes written so far; valid until the next write.
  std::span<const std::uint8_t> toBytes() const { return {buffer_.get(), offset_}; }
  std::size_t size() const final { return offset_; }
  std::span<const std::uint8_t> writtenSince(std::size_t size) const final {
    return toBytes().subspan(size);
  }

 protected:
  const TypeRegistry& registry() const { return registry_; }
  void writeTypeCode(int typeId);
  void writeCount(std::size_t count);
  // Tracks nesting of lists, sets and maps (see kMaxValueDepth).
  struct DepthGuard {
    explicit DepthGuard(BinaryWriterImpl& writer);
    ~DepthGuard() { --writer.depth_; }
    BinaryWriterImpl& writer;
  };

 private:
  void reserve(std::size_t n);
  void putBytes(const void* data, std::size_t n);
  // What writeByte and writeInt write, without the virtual call: the writer's own encodings
  // call these.
  void putByte(int byte);
  void putInt(std::int64_t value);
  void putDouble(double value);
  template <class T>
  void putLE(T value, std::size_t byteCount);
  // A list's numbers as stored doubles, straight into room reserved once: byte lists (a ratchet
  // state's keys) are stored as integer lists, and a call per element cost more than the bytes.
  template <class T>
  void putDoubles(std::span<const T> list);

  const TypeRegistry& registry_;
  // Not zero-filled: only the bytes before offset_ are ever read.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_;
  std::size_t offset_ = 0;
  int depth_ = 0;
};

}  // namespace stowbin
