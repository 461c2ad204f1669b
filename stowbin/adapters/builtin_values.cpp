/*
 * Implements conversion, parsing, comparison and debug text for the stored values. Each value is
 * held in one canonical form, microseconds or decimal text, so equality and hashing can work on
 * that form directly.
 */
#include "stowbin/adapters/builtin_values.h"

#include <chrono>
#include <cstdio>
#include <functional>

#include "stowbin/util/stowbin_error.h"

namespace stowbin {

std::shared_ptr<DateTime> DateTime::fromMillisecondsSinceEpoch(std::int64_t ms, bool isUtc) {
  // The product must fit 64 bits; the date-time adapter clamps ms before it calls.
  return std::make_shared<DateTime>(ms * 1000, isUtc);
}

std::int64_t DateTime::millisecondsSinceEpoch() const {
  std::int64_t q = micros_ / 1000;
  // Division truncates toward zero: -1500 gives -1 with remainder -500 and becomes -2, while -2000
  // leaves no remainder and stays -2.
  if (micros_ % 1000 < 0) --q;  // floor, so an instant before the epoch rounds down
  return q;
}

bool DateTime::equals(const TypedValue& other) const {
  const auto* o = dynamic_cast<const DateTime*>(&other);
  // The cast also accepts a DateTimeWithoutTZ. Comparing the exact types keeps it unequal to a
  // local DateTime of the same instant, whichever side asks.
  return o && typeid(*o) == typeid(*this) && o->micros_ == micros_ && o->utc_ == utc_;
}

std::size_t DateTime::hash() const {
  return std::hash<std::int64_t>{}(micros_) ^ (utc_ ? 1 : 0);
}

std::string DateTime::debugString() const {
  using namespace std::chrono;
  const sys_time<microseconds> t{microseconds{micros_}};
  // Floor keeps the time of day from going negative before the epoch: -1 microsecond prints as
  // 1969-12-31 23:59:59.999999.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02lld.%06lld%s",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<long>(hms.hours().count()),
                static_cast<long>(hms.minutes().count()),
                static_cast<long long>(hms.seconds().count()),
                static_cast<long long>(hms.subseconds().count()), utc_ ? "Z" : "");
  return text;
}

std::shared_ptr<BigInt> BigInt::parse(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) throw FormatError("Could not parse BigInt: \"" + std::string(text) + "\"");
  for (char c : digits) {
    if (c < '0' || c > '9') {
      throw FormatError("Could not parse BigInt: \"" + std::string(text) + "\"");
    }
  }
  // Equal numbers must end as equal text, so "+007" becomes "7", and "-0" or "000" becomes a plain
  // "0" without a sign.
  const auto firstNonZero = digits.find_first_not_of('0');
  if (firstNonZero == std::string_view::npos) return std::shared_ptr<BigInt>(new BigInt("0"));
  std::string canonical = negative ? "-" : "";
  canonical.append(digits.substr(firstNonZero));
  return std::shared_ptr<BigInt>(new BigInt(std::move(canonical)));
}

bool BigInt::equals(const TypedValue& other) const {
  const auto* o = dynamic_cast<const BigInt*>(&other);
  return o && o->decimal_ == decimal_;
}

std::size_t BigInt::hash() const {
  return std::hash<std::string>{}(decimal_);
}

bool Duration::equals(const TypedValue& other) const {
  const auto* o = dynamic_cast<const Duration*>(&other);
  return o && o->micros_ == micros_;
}

std::size_t Duration::hash() const {
  return std::hash<std::int64_t>{}(micros_);
}

std::string Duration::debugString() const {
  return std::to_string(micros_) + "us";
}

}  // namespace stowbin
