#include "stowbin/adapters/builtin_adapters.h"

#include <cstdint>
#include <string>

#include "stowbin/binary/binary_reader.h"
#include "stowbin/binary/binary_writer.h"
#include "stowbin/util/stowbin_error.h"

namespace stowbin {
namespace {

// 100,000,000 days either side of the epoch.
constexpr std::int64_t kMaxMillisecondsSinceEpoch = 8'640'000'000'000'000;

std::int64_t checkedMillis(std::int64_t ms) {
  if (ms < -kMaxMillisecondsSinceEpoch || ms > kMaxMillisecondsSinceEpoch) {
    throw RangeError("Stored date-time is out of range: " + std::to_string(ms) + " ms.");
  }
  return ms;
}

}  // namespace

std::shared_ptr<DateTime> DateTimeWithTimezoneAdapter::read(BinaryReader& reader) {
  const std::int64_t ms = reader.readInt();
  const bool utc = reader.readByte() != 0;
  return DateTime::fromMillisecondsSinceEpoch(checkedMillis(ms), utc);
}

void DateTimeWithTimezoneAdapter::write(BinaryWriter& writer, const DateTime& value) {
  writer.writeInt(value.millisecondsSinceEpoch());
  writer.writeByte(value.isUtc() ? 1 : 0);
}

std::shared_ptr<DateTimeWithoutTZ> DateTimeAdapter::read(BinaryReader& reader) {
  return std::make_shared<DateTimeWithoutTZ>(checkedMillis(reader.readInt()) * 1000);
}

void DateTimeAdapter::write(BinaryWriter& writer, const DateTimeWithoutTZ& value) {
  writer.writeInt(value.millisecondsSinceEpoch());
}

std::shared_ptr<BigInt> BigIntAdapter::read(BinaryReader& reader) {
  const int n = reader.readByte();
  return BigInt::parse(reader.readString(static_cast<std::size_t>(n)));
}

void BigIntAdapter::write(BinaryWriter& writer, const BigInt& value) {
  const std::string& text = value.decimal();
  if (text.size() > 255) {
    throw ArgumentError("A big integer of more than 255 decimal characters cannot be stored.");
  }
  writer.writeByte(static_cast<int>(text.size()));
  writer.writeString(text, false);
}

std::shared_ptr<Duration> DurationAdapter::read(BinaryReader& reader) {
  const std::int64_t ms = reader.readInt();
  if (ms > INT64_MAX / 1000 || ms < INT64_MIN / 1000) {
    throw RangeError("Stored duration is out of range: " + std::to_string(ms) + " ms.");
  }
  return std::make_shared<Duration>(ms * 1000);
}

void DurationAdapter::write(BinaryWriter& writer, const Duration& value) {
  writer.writeInt(value.inMilliseconds());
}

}  // namespace stowbin
