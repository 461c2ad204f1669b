#pragma once
// Value types the engine stores through its built-in adapters.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "stowbin/binary/value.h"

namespace stowbin {

// An instant with microsecond resolution, in UTC or in local time.
class DateTime : public TypedValue {
 public:
  DateTime(std::int64_t microsecondsSinceEpoch, bool isUtc)
      : micros_(microsecondsSinceEpoch), utc_(isUtc) {}
  static std::shared_ptr<DateTime> fromMillisecondsSinceEpoch(std::int64_t ms, bool isUtc);

  std::int64_t microsecondsSinceEpoch() const { return micros_; }
  // Whole milliseconds, rounded toward minus infinity.
  std::int64_t millisecondsSinceEpoch() const;
  bool isUtc() const { return utc_; }

  bool equals(const TypedValue& other) const override;
  std::size_t hash() const override;
  std::string debugString() const override;

 private:
  std::int64_t micros_;
  bool utc_;
};

// A local date-time that was stored without time zone information.
class DateTimeWithoutTZ : public DateTime {
 public:
  explicit DateTimeWithoutTZ(std::int64_t microsecondsSinceEpoch)
      : DateTime(microsecondsSinceEpoch, false) {}
};

// An integer of any size, held as its canonical decimal text.
class BigInt : public TypedValue {
 public:
  // Optional sign and decimal digits; anything else is a FormatError.
  static std::shared_ptr<BigInt> parse(std::string_view text);

  const std::string& decimal() const { return decimal_; }
  bool equals(const TypedValue& other) const override;
  std::size_t hash() const override;
  std::string debugString() const override { return decimal_; }

 private:
  explicit BigInt(std::string decimal) : decimal_(std::move(decimal)) {}
  std::string decimal_;
};

class Duration : public TypedValue {
 public:
  explicit Duration(std::int64_t microseconds) : micros_(microseconds) {}
  std::int64_t inMicroseconds() const { return micros_; }
  // Whole milliseconds, truncated toward zero.
  std::int64_t inMilliseconds() const { return micros_ / 1000; }

  bool equals(const TypedValue& other) const override;
  std::size_t hash() const override;
  std::string debugString() const override;

 private:
  std::int64_t micros_;
};

}  // namespace stowbin
