#pragma once
// The engine's own adapters, registered in every registry under internal ids.

#include "stowbin/adapters/builtin_values.h"
#include "stowbin/binary/type_adapter.h"
#include "stowbin/binary/type_codes.h"

namespace stowbin {

// Milliseconds since the epoch, then 1 byte: 1 when UTC.
class DateTimeWithTimezoneAdapter final : public TypeAdapter<DateTime> {
 public:
  DateTimeWithTimezoneAdapter() : TypeAdapter(typecode::dateTime) {}
  std::shared_ptr<DateTime> read(BinaryReader& reader) override;
  void write(BinaryWriter& writer, const DateTime& value) override;
};

// Milliseconds since the epoch; reads back as a local date-time.
class DateTimeAdapter final : public TypeAdapter<DateTimeWithoutTZ> {
 public:
  DateTimeAdapter() : TypeAdapter(typecode::dateTimeWithoutTZ) {}
  std::shared_ptr<DateTimeWithoutTZ> read(BinaryReader& reader) override;
  void write(BinaryWriter& writer, const DateTimeWithoutTZ& value) override;
};

// One length byte, then the decimal text.
class BigIntAdapter final : public TypeAdapter<BigInt> {
 public:
  BigIntAdapter() : TypeAdapter(typecode::bigInt) {}
  std::shared_ptr<BigInt> read(BinaryReader& reader) override;
  void write(BinaryWriter& writer, const BigInt& value) override;
};

// Whole milliseconds, truncated toward zero.
class DurationAdapter final : public TypeAdapter<Duration> {
 public:
  DurationAdapter() : TypeAdapter(typecode::duration) {}
  std::shared_ptr<Duration> read(BinaryReader& reader) override;
  void write(BinaryWriter& writer, const Duration& value) override;
};

}  // namespace stowbin
