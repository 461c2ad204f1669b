/*
 * Table-driven checks of the entry's rules: strict text conversion, argument lists, the version
 * split, the title bar and the window frame. Argument lists are tested from two sides, through the
 * host's commandLineToUtf8Args with a program path in front, and through argumentsFromUtf16
 * directly, which gets none. Both sides must count arguments and positions alike.
 */
#include "platform/runner/runner_rules.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/runner/runner_host.h"

namespace tzm::runner {
namespace {

TEST(RunnerText, Utf16ConvertsStrictly) {
  const struct {
    std::u16string in;
    std::optional<std::string> out;  // none: invalid
    // Compared only when `out` is none, so valid rows leave it at 0.
    std::size_t invalidAt = 0;
  } cases[] = {
      {u"a", "a"},
      {u"", ""},
      {u"\u00e9", "\xc3\xa9"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {u"--dataDir=C:\\\u00fcber", "--dataDir=C:\\\xc3\xbc" "ber"},
      {std::u16string(u"x") + char16_t(0xD83D) + u"y", std::nullopt, 1},  // lone high
      {std::u16string(u"ab") + char16_t(0xD83D), std::nullopt, 2},        // high at the end
      {std::u16string(1, char16_t(0xDE00)), std::nullopt, 0},            // lone low
      {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, std::nullopt, 0},  // reversed pair
  };
  for (const auto& c : cases) {
    // The reported index is that of the surrogate itself: "ab" and then a lone high gives 2,
    // though the fault shows only when the text ends there.
    const Utf8Conversion got = WideToUtf8(c.in);
    if (c.out) {
      EXPECT_TRUE(got.ok());
      EXPECT_EQ(got.text, *c.out);
    } else {
      // Stops the test here, since the next line reads the optional.
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(*got.invalidAt, c.invalidAt);
      EXPECT_EQ(got.text, "");
    }
  }
}

TEST(RunnerText, Utf8IsCheckedStrictly) {
  const struct {
    // Broken sequences are reported at their lead byte, not where the missing or wrong byte is:
    // "a\xc3" gives 1, and "\xe0\x80\xaf" gives 0.
    std::string in;
    std::optional<std::size_t> invalidAt;
  } cases[] = {
      {"", std::nullopt},
      {"plain --dataDir=/x", std::nullopt},
      {"\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbd", std::nullopt},
      {"\xf4\x8f\xbf\xbf", std::nullopt},  // U+10FFFF
      {"ab\xff", 2},
      {"a\xc3", 1},                 // cut short
      {"\xc0\xaf", 0},              // overlong "/"
      {"\xe0\x80\xaf", 0},          // overlong
      {"\xed\xa0\x80", 0},          // a surrogate
      {"\xf4\x90\x80\x80", 0},      // past U+10FFFF
      {"ok\x80rest", 2},            // a lone continuation byte
  };
  for (const auto& c : cases) {
    const Utf8Conversion got = checkedUtf8(c.in);
    EXPECT_EQ(got.invalidAt, c.invalidAt) << c.in;
    if (!c.invalidAt) EXPECT_EQ(got.text, c.in);
  }
}

// The list the app gets: every argument after the program path, in order, empty ones in their
// place; the worker's argument is text like any other (the entry branches on it before this).
TEST(RunnerText, ArgumentListsKeepOrderAndEmptiesOrStopAtTheFirstInvalidOne) {
  using List = std::vector<std::string>;
  const struct {
    List argv;  // after the program path
    List expected;
    // In the invalid row, "--dataDir=/" fills bytes 0 to 10, so the bad byte is at 11, and "a"
    // before it makes this argument 2.
    std::optional<InvalidArgument> invalid = std::nullopt;
  } cases[] = {
      {{}, {}},
      {{"--dataDir=/x"}, {"--dataDir=/x"}},
      {{"", "b"}, {"", "b"}},
      {{"--tzm-background-worker", "--dataDir=/d"}, {"--tzm-background-worker", "--dataDir=/d"}},
      {{"a", "--dataDir=/\xff"}, {}, InvalidArgument{2, 11}},
  };
  for (const auto& c : cases) {
    // Stands in the program path's place, which must not turn up in the list. The pointers borrow
    // from this literal and from `c.argv`, and both outlive the call.
    std::vector<char*> argv{const_cast<char*>("tessamir")};
    for (const std::string& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
    const RunnerArguments got = commandLineToUtf8Args(static_cast<int>(argv.size()), argv.data());
    // For the invalid row this also shows that the valid "a" before the bad argument is not handed
    // on.
    EXPECT_EQ(got.list, c.expected);
    ASSERT_EQ(got.invalid.has_value(), c.invalid.has_value());
    if (c.invalid) {
      EXPECT_EQ(got.invalid->argument, c.invalid->argument);
      EXPECT_EQ(got.invalid->position, c.invalid->position);
    }
  }
  // The same rule over UTF-16, as the Windows side reads its command line.
  const std::u16string bad = std::u16string(u"--dataDir=") + char16_t(0xDC00);
  // The views borrow from `bad`, so it has to stay alive. Its prefix is 10 code units long, which
  // puts the lone low surrogate at position 10 of argument 3.
  const std::array<std::u16string_view, 3> wide{u"", u"b", bad};
  const RunnerArguments got = argumentsFromUtf16(wide);
  ASSERT_TRUE(got.invalid);
  EXPECT_EQ(got.invalid->argument, 3u);
  EXPECT_EQ(got.invalid->position, 10u);
  EXPECT_EQ(describeInvalidArgument(*got.invalid),
            "tessamir: argument 3 is not valid text (at position 10)");
  // Without the bad argument the same list converts, with its empty first entry kept.
  EXPECT_EQ(argumentsFromUtf16(std::span(wide).first(2)).list, (List{"", "b"}));
}

TEST(RunnerRules, ProductVersionSplitsAtTheFirstPlus) {
  const struct {
    const char* in;
    const char* version;
    const char* build;
  } cases[] = {
      {"2026.04.01+260401002", "2026.04.01", "260401002"},
      {"2026.04.01", "2026.04.01", ""},
      {"+260401002", "", "260401002"},
      {"1+2+3", "1", "2+3"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // Later plus signs stay in the build number: "1+2+3" gives "1" and "2+3".
    const VersionParts got = splitProductVersion(c.in);
    EXPECT_EQ(got.version, c.version) << c.in;
    EXPECT_EQ(got.buildNumber, c.build) << c.in;
  }
}

TEST(RunnerRules, TitleBarFollowsAppsUseLightTheme) {
  EXPECT_EQ(darkTitleBarFor(0u), true);
  EXPECT_EQ(darkTitleBarFor(1u), false);
  EXPECT_EQ(darkTitleBarFor(2u), false);
  EXPECT_EQ(darkTitleBarFor(std::nullopt), std::nullopt);  // unreadable: left alone
}

TEST(RunnerRules, MainWindowFrameAtDpi) {
  const WindowFrame logical{10, 10, 500, 800};
  EXPECT_EQ(frameAtDpi(logical, 96), (WindowFrame{10, 10, 500, 800}));
  // The factor is 120 / 96 = 1.25: 500 becomes 625 and 800 becomes 1000, while 10 gives 12.5 and
  // so 12.
  EXPECT_EQ(frameAtDpi(logical, 120), (WindowFrame{12, 12, 625, 1000}));  // 12.5 truncates
  EXPECT_EQ(frameAtDpi(logical, 144), (WindowFrame{15, 15, 750, 1200}));
}

}  // namespace
}  // namespace tzm::runner
