#include "stowbin/adapters/builtin_adapters.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "stowbin/binary/binary_reader.h"
#include "stowbin/binary/binary_writer.h"
#include "stowbin/util/stowbin_error.h"

namespace stowbin {
namespace {

// 100,000,000 days either side of the epoch.
constexpr std::int64_t kMaxMillisecondsSinceEpoch = 8'640'000'000'000'000;
// A duration's milliseconds times 1000 must fit its microseconds: INT64_MAX / 1000 less the
// one that no double holds, so the limit itself is stored as it is.
constexpr std::int64_t kMaxDurationMilliseconds = INT64_MAX / 1000 - 1;
static_assert(static_cast<std::int64_t>(static_cast<double>(kMaxDurationMilliseconds)) ==
              kMaxDurationMilliseconds);

// What is refused on read is refused on write, before anything changes; a stored value beyond
// the range (written before this rule) reads back saturated, so its box still opens.
void requireStorable(std::int64_t ms, std::int64_t limit, const char* what) {
  const std::int64_t stored = storedInteger(ms);
  if (stored < -limit || stored > limit) {
    throw ArgumentError(std::string("Cannot store a ") + what +
                        " that far from zero: " + std::to_string(ms) + " ms.");
  }
}

std::int64_t saturated(std::int64_t ms, std::int64_t limit) {
  return std::clamp(ms, -limit, limit);
}

}  // namespace

std::shared_ptr<DateTime> DateTimeWithTimezoneAdapter::read(BinaryReader& reader) {
  const std::int64_t ms = reader.readInt();
  const bool utc = reader.readByte() != 0;
  return DateTime::fromMillisecondsSinceEpoch(saturated(ms, kMaxMillisecondsSinceEpoch), utc);
}

void DateTimeWithTimezoneAdapter::write(BinaryWriter& writer, const DateTime& value) {
  requireStorable(value.millisecondsSinceEpoch(), kMaxMillisecondsSinceEpoch, "date-time");
  writer.writeInt(value.millisecondsSinceEpoch());
  writer.writeByte(value.isUtc() ? 1 : 0);
}

std::shared_ptr<DateTimeWithoutTZ> DateTimeAdapter::read(BinaryReader& reader) {
  return std::make_shared<DateTimeWithoutTZ>(
      saturated(reader.readInt(), kMaxMillisecondsSinceEpoch) * 1000);
}

void DateTimeAdapter::write(BinaryWriter& writer, const DateTimeWithoutTZ& value) {
  requireStorable(value.millisecondsSinceEpoch(), kMaxMillisecondsSinceEpoch, "date-time");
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
  return std::make_shared<Duration>(saturated(reader.readInt(), kMaxDurationMilliseconds) * 1000);
}

void DurationAdapter::write(BinaryWriter& writer, const Duration& value) {
  requireStorable(value.inMilliseconds(), kMaxDurationMilliseconds, "duration");
  writer.writeInt(value.inMilliseconds());
}

}  // namespace stowbin
