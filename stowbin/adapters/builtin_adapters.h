#pragma once
// The engine's own adapters, registered in every registry under internal ids.

#include "stowbin/adapters/builtin_values.h"
#include "stowbin/registry/type_adapter.h"

namespace stowbin {

// id 18: milliseconds since the epoch, then 1 byte: 1 when UTC.
class DateTimeWithTimezoneAdapter final : public TypeAdapter<DateTime> {
 public:
  DateTimeWithTimezoneAdapter() : TypeAdapter(18) {}
  std::shared_ptr<DateTime> read(BinaryReader& reader) override;
  void write(BinaryWriter& writer, const DateTime& value) override;
};

// id 16: milliseconds since the epoch; reads back as a local date-time.
class DateTimeAdapter final : public TypeAdapter<DateTimeWithoutTZ> {
 public:
  DateTimeAdapter() : TypeAdapter(16) {}
  std::shared_ptr<DateTimeWithoutTZ> read(BinaryReader& reader) override;
  void write(BinaryWriter& writer, const DateTimeWithoutTZ& value) override;
};

// id 17: one length byte, then the decimal text.
class BigIntAdapter final : public TypeAdapter<BigInt> {
 public:
  BigIntAdapter() : TypeAdapter(17) {}
  std::shared_ptr<BigInt> read(BinaryReader& reader) override;
  void write(BinaryWriter& writer, const BigInt& value) override;
};

// id 20: whole milliseconds, truncated toward zero.
class DurationAdapter final : public TypeAdapter<Duration> {
 public:
  DurationAdapter() : TypeAdapter(20) {}
  std::shared_ptr<Duration> read(BinaryReader& reader) override;
  void write(BinaryWriter& writer, const Duration& value) override;
};

}  // namespace stowbin
