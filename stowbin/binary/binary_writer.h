#pragma once
// The encoder storage adapters write through. Every operation appends at the write offset.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stowbin/binary/value.h"

namespace stowbin {

class BinaryWriter {
 public:
  virtual ~BinaryWriter() = default;

  virtual void writeByte(int byte) = 0;             // low 8 bits
  virtual void writeWord(int word) = 0;             // u16, low 16 bits
  virtual void writeInt32(std::int64_t value) = 0;  // u32, low 32 bits
  // As an 8-byte double; ArgumentError for an integer storedInteger refuses.
  virtual void writeInt(std::int64_t value) = 0;
  virtual void writeDouble(double value) = 0;
  virtual void writeString(std::string_view text, bool writeByteCount = true) = 0;
  // Bytes already in the stored form (values this writer encoded before), appended as they are.
  virtual void writeRaw(std::span<const std::uint8_t> bytes) = 0;

  // Bodies of the list, map and linked-list kinds, without a type code.
  virtual void writeByteList(std::span<const std::uint8_t> bytes) = 0;
  virtual void writeIntList(std::span<const std::int64_t> list) = 0;
  virtual void writeDoubleList(std::span<const double> list) = 0;
  virtual void writeBoolList(const BoolList& list) = 0;
  virtual void writeStringList(std::span<const std::string> list) = 0;
  virtual void writeList(std::span<const Value> list) = 0;
  virtual void writeMap(const ValueMap& map) = 0;
  virtual void writeStowbinList(const StowbinList& list) = 0;

  // A complete value: its type code, then its body.
  virtual void write(const Value& value) = 0;
  // Complete values from their parts, byte for byte what `write` gives for the Value they stand
  // for, without building it (a record written at every message must not pay for one per field).
  virtual void writeNull() = 0;
  virtual void writeIntValue(std::int64_t value) = 0;
  virtual void writeBoolValue(bool value) = 0;
  virtual void writeDoubleValue(double value) = 0;
  virtual void writeStringValue(std::string_view text) = 0;
  // What `write` gives for the IntList of these bytes' values (0 to 255), without building it.
  virtual void writeByteIntListValue(std::span<const std::uint8_t> bytes) = 0;
  // A value of a registered type: what `write` writes for a Value holding it.
  virtual void writeTyped(const TypedValue& value) = 0;
  virtual void writeKey(const Key& key) = 0;

  // For an adapter that keeps the stored form of a part that seldom changes, to append it
  // again with writeRaw: how many bytes this writer holds, and those written from such a count
  // on (valid until the next write).
  virtual std::size_t size() const = 0;
  virtual std::span<const std::uint8_t> writtenSince(std::size_t size) const = 0;
  // Whether this writer writes the file's form. The inspection writer does not: bytes it wrote
  // must not be kept for a file, nor kept file bytes handed to it.
  virtual bool writesFileForm() const { return true; }
};

// The stored form of a value, type code included, as `write` puts it in a box; values of
// registered types are refused. For callers that keep parts of a large value encoded between
// writes and append them with writeRaw.
std::vector<std::uint8_t> encodedValue(const Value& value);

// The integer a reader gets back for "value" written with writeInt: the nearest double,
// truncated toward zero. Integers from 2^63 - 512 up round to 2^63, which no 64-bit integer
// holds: they fail with ArgumentError, so that nothing is stored that cannot be read back.
std::int64_t storedInteger(std::int64_t value);

}  // namespace stowbin
