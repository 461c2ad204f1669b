/*
 * Platform-independent rules for the program's start: strict text conversion of arguments, version
 * splitting, title bar theme and window scaling. Both argument entry points share one loop that
 * stops at the first invalid argument; UTF-16 is converted, while UTF-8 is only checked and
 * copied. The functions keep no state and report bad input in their results.
 */
#include "platform/runner/runner_rules.h"

#include <cmath>

namespace tzm::runner {

namespace {

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // The lead byte holds the top bits and each later byte six more: U+00E9 becomes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The length of the well-formed UTF-8 sequence at `i` (Unicode's table of well-formed byte
// sequences), or 0.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
  // Reads without a bounds check, so `i` must lie inside the text; the later bytes go through
  // `in`, which makes a sequence cut off at the end invalid.
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const auto in = [&](std::size_t k, unsigned lo, unsigned hi) {
    return k < s.size() && at(k) >= lo && at(k) <= hi;
  };
  const unsigned b = at(i);
  if (b < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b >= 0xC2 && b <= 0xDF) return in(i + 1, 0x80, 0xBF) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    // E0 excludes overlong forms, ED the surrogates.
    const unsigned lo = b == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b == 0xED ? 0x9F : 0xBF;
    return in(i + 1, lo, hi) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    // F0 excludes overlong forms, F4 everything past U+10FFFF.
    const unsigned lo = b == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b == 0xF4 ? 0x8F : 0xBF;
    return in(i + 1, lo, hi) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

template <typename Text, typename Convert>
RunnerArguments convertAll(std::span<const Text> arguments, Convert convert) {
  RunnerArguments result;
  result.list.reserve(arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    Utf8Conversion one = convert(arguments[i]);
    if (!one.ok()) {
      // All or nothing: arguments already converted are dropped too.
      result.list.clear();
      // Arguments are counted from 1, the position inside one from 0, in bytes for UTF-8 input and
      // in 16-bit units for UTF-16.
      result.invalid = InvalidArgument{i + 1, *one.invalidAt};
      return result;
    }
    result.list.push_back(std::move(one.text));
  }
  return result;
}

}  // namespace

Utf8Conversion WideToUtf8(std::u16string_view text) {
  Utf8Conversion result;
  result.text.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (isHighSurrogate(u)) {
      if (i + 1 >= text.size() || !isLowSurrogate(text[i + 1])) return {{}, i};
      // Each surrogate gives ten bits: D83D DE00 is 0x10000 + 0xF400 + 0x200 = U+1F600.
      const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
      appendUtf8(result.text, c);
      // Steps over the low surrogate, which would otherwise be refused as unpaired on the next
      // pass.
      ++i;
    } else if (isLowSurrogate(u)) {
      return {{}, i};
    } else {
      appendUtf8(result.text, u);
    }
  }
  return result;
}

Utf8Conversion checkedUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequenceLength(bytes, i);
    if (n == 0) return {{}, i};
    i += n;
  }
  return {std::string(bytes), std::nullopt};
}

RunnerArguments argumentsFromUtf16(std::span<const std::u16string_view> arguments) {
  return convertAll(arguments, [](std::u16string_view a) { return WideToUtf8(a); });
}

RunnerArguments argumentsFromUtf8(std::span<const std::string_view> arguments) {
  return convertAll(arguments, [](std::string_view a) { return checkedUtf8(a); });
}

std::string describeInvalidArgument(const InvalidArgument& invalid) {
  return "tessamir: argument " + std::to_string(invalid.argument) +
         " is not valid text (at position " + std::to_string(invalid.position) + ")";
}

VersionParts splitProductVersion(std::string_view productVersion) {
  const std::size_t plus = productVersion.find('+');
  // Splits at the first plus: "1.2+3+4" gives "1.2" and "3+4"; without a plus the second part is
  // empty.
  if (plus == std::string_view::npos) return {std::string(productVersion), {}};
  return {std::string(productVersion.substr(0, plus)),
          std::string(productVersion.substr(plus + 1))};
}

std::optional<bool> darkTitleBarFor(std::optional<std::uint32_t> appsUseLightTheme) {
  // An unknown setting stays unknown, so the caller can leave the title bar as it is.
  if (!appsUseLightTheme) return std::nullopt;
  return *appsUseLightTheme == 0;
}

WindowFrame frameAtDpi(WindowFrame logical, unsigned dpi) {
  // 96 dpi is scale 1. Fractions are cut towards zero: at 120 dpi, 15 becomes 18.75 and then 18,
  // and -15 becomes -18.
  const double scale = dpi / 96.0;
  const auto scaled = [scale](int v) { return static_cast<int>(std::trunc(v * scale)); };
  return {scaled(logical.x), scaled(logical.y), scaled(logical.width), scaled(logical.height)};
}

}  // namespace tzm::runner
