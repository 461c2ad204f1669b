#pragma once
// The decoder storage adapters read through. Every read checks that its bytes lie before the
// read limit, else fails with RangeError "Not enough bytes available.".

#include <cstdint>
#include <optional>
#include <string>

#include "stowbin/binary/value.h"

namespace stowbin {

class BinaryReader {
 public:
  virtual ~BinaryReader() = default;

  virtual int readByte() = 0;
  virtual int readWord() = 0;
  virtual std::int64_t readInt() = 0;  // an 8-byte double truncated toward zero
  virtual double readDouble() = 0;
  // Without a byte count, a u32 count comes first.
  virtual std::string readString(std::optional<std::size_t> byteCount = std::nullopt) = 0;

  virtual Bytes readByteList() = 0;
  virtual IntList readIntList() = 0;
  virtual DoubleList readDoubleList() = 0;
  virtual BoolList readBoolList() = 0;
  virtual StringList readStringList() = 0;
  virtual ValueList readList() = 0;
  virtual ValueMap readMap() = 0;
  virtual StowbinListPtr readStowbinList() = 0;

  virtual Value read() = 0;
  virtual Key readKey() = 0;
};

}  // namespace stowbin
