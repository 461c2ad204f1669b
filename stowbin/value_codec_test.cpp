// Every value type code, byte for byte, and the built-in adapters.
#include <gtest/gtest.h>

#include "stowbin/adapters/builtin_values.h"
#include "stowbin/binary/codec_test_support.h"
#include "stowbin/object/stowbin_list_impl.h"
#include "stowbin/registry/type_registry_impl.h"
#include "stowbin/stowbin_impl.h"
#include "stowbin/util/stowbin_error.h"

namespace stowbin {
namespace {

using test::ByteVec;
using test::cat;

// Doubles as they lie in the file (little-endian binary64), written out by hand.
const ByteVec d1 = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};        // 1.0
// The sign is the top bit of the last byte, so this differs from 1.0 only in 0xBF against 0x3F.
const ByteVec dm1 = {0, 0, 0, 0, 0, 0, 0xF0, 0xBF};       // -1.0
const ByteVec dm2 = {0, 0, 0, 0, 0, 0, 0x00, 0xC0};       // -2.0
const ByteVec d3 = {0, 0, 0, 0, 0, 0, 0x08, 0x40};        // 3.0
const ByteVec dHalf = {0, 0, 0, 0, 0, 0, 0xE0, 0x3F};     // 0.5
const ByteVec d1000 = {0, 0, 0, 0, 0, 0x40, 0x8F, 0x40};  // 1000.0
const ByteVec d1500 = {0, 0, 0, 0, 0, 0x70, 0x97, 0x40};  // 1500.0

// One value with the exact bytes it is stored as; the name labels a failure through SCOPED_TRACE.
struct Golden {
  const char* name;
  Value value;
  ByteVec bytes;
};

// A value starts with its type code. Strings, byte arrays, lists, sets and maps follow it with a
// four-byte little-endian length or count. Elements of typed lists and sets carry no code of their
// own, while value lists, value sets and maps write one before each element, key and value.
// Integers are stored as doubles, and dates and durations as milliseconds: a Duration of 1'500'000
// microseconds becomes 1500.0.
std::vector<Golden> goldenValues() {
  return {
      {"null", Value(), {0}},
      {"integer", Value(1), cat({{1}, d1})},
      {"double", Value(0.5), cat({{2}, dHalf})},
      {"bool true", Value(true), {3, 1}},
      {"bool false", Value(false), {3, 0}},
      {"string", Value("hi"), {4, 2, 0, 0, 0, 'h', 'i'}},
      {"byte array", Value(Bytes{1, 2, 3}), {5, 3, 0, 0, 0, 1, 2, 3}},
      {"integer list", Value(IntList{1, -2}), cat({{6, 2, 0, 0, 0}, d1, dm2})},
      {"double list", Value(DoubleList{0.5}), cat({{7, 1, 0, 0, 0}, dHalf})},
      {"bool list", Value(BoolList{true, false}), {8, 2, 0, 0, 0, 1, 0}},
      {"string list", Value(StringList{"a", ""}), {9, 2, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0, 0}},
      {"empty string list", Value(StringList{}), {9, 0, 0, 0, 0}},
      {"value list", Value(ValueList{Value(), Value(true)}), {10, 2, 0, 0, 0, 0, 3, 1}},
      {"empty value list", Value(ValueList{}), {10, 0, 0, 0, 0}},
      {"map", Value(ValueMap{{Value("a"), Value(1)}}),
       cat({{11, 1, 0, 0, 0, 4, 1, 0, 0, 0, 'a', 1}, d1})},
      {"map with integer keys", Value(ValueMap{{Value(3), Value(-1.0)}}),
       cat({{11, 1, 0, 0, 0, 1}, d3, {2}, dm1})},
      {"integer set", Value(IntSet{3, 1}), cat({{13, 2, 0, 0, 0}, d3, d1})},
      {"double set", Value(DoubleSet{0.5}), cat({{14, 1, 0, 0, 0}, dHalf})},
      {"string set",
       Value(StringSet{"b", "a"}),
       {15, 2, 0, 0, 0, 1, 0, 0, 0, 'b', 1, 0, 0, 0, 'a'}},
      {"value set", Value(ValueSet{Value(1), Value("x")}),
       cat({{19, 2, 0, 0, 0, 1}, d1, {4, 1, 0, 0, 0, 'x'}})},
      {"date-time without time zone", Value(std::make_shared<DateTimeWithoutTZ>(1'000'000)),
       cat({{16}, d1000})},
      {"big integer", Value(BigInt::parse("-12")), {17, 3, '-', '1', '2'}},
      {"date-time in UTC", Value(DateTime::fromMillisecondsSinceEpoch(1000, true)),
       cat({{18}, d1000, {1}})},
      {"local date-time", Value(DateTime::fromMillisecondsSinceEpoch(1000, false)),
       cat({{18}, d1000, {0}})},
      {"duration", Value(std::make_shared<Duration>(1'500'000)), cat({{20}, d1500})},
  };
}

// Writing and reading are each held against the fixed bytes, so a change made to both sides alike
// still fails here. The kind is compared as well as the value, which keeps an integer from coming
// back as a double.
TEST(ValueCodec, GoldenBytesRoundTrip) {
  TypeRegistryImpl registry;
  for (const auto& g : goldenValues()) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(test::encode(g.value, registry), g.bytes);
    const Value back = test::decode(g.bytes, registry);
    EXPECT_EQ(back, g.value);
    EXPECT_EQ(back.kind(), g.value.kind());
  }
}

// The bytes hold z, a, z. The second z is dropped and the first keeps its place, so the result is
// z, a rather than a sorted set.
TEST(ValueCodec, SetsKeepIterationOrderAndCollapseDuplicates) {
  TypeRegistryImpl registry;
  const Value read =
      test::decode({15, 3, 0, 0, 0, 1, 0, 0, 0, 'z', 1, 0, 0, 0, 'a', 1, 0, 0, 0, 'z'}, registry);
  ASSERT_TRUE(read.is<StringSet>());
  EXPECT_EQ(read.as<StringSet>().items(), (std::vector<std::string>{"z", "a"}));
}

TEST(ValueCodec, RepeatedMapKeyKeepsLaterValueInFirstPlace) {
  TypeRegistryImpl registry;
  // Three entries: a = false, b = false, a = true. The last one overwrites the value of the first
  // without moving it, leaving a = true, b = false.
  const ByteVec bytes = cat({{11, 3, 0, 0,   0, 4, 1, 0, 0, 0, 'a', 3,   0, 4, 1,
                              0,  0, 0, 'b', 3, 0, 4, 1, 0, 0, 0,   'a', 3, 1}});
  const Value read = test::decode(bytes, registry);
  const auto& entries = read.as<ValueMap>().entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, Value("a"));
  EXPECT_EQ(entries[0].second, Value(true));
  EXPECT_EQ(entries[1].first, Value("b"));
}

// Writing a linked list resolves it against its open box: see stowbin_list_test.
TEST(ValueCodec, LinkedObjectListIsReadAsBoxNameAndKeys) {
  StowbinImpl database;
  // Type code 12, a key count of 2, then the box name with a one-byte length. Each key has its own
  // leading byte: 0 before a four-byte integer, here 1, and 1 before a string with a one-byte
  // length, here "k".
  const ByteVec bytes = {12, 2, 0, 0, 0, 3, 'b', 'o', 'x', 0, 1, 0, 0, 0, 1, 1, 'k'};
  const Value back = test::decode(bytes, database);
  const auto read = std::dynamic_pointer_cast<StowbinListImpl>(back.as<StowbinListPtr>());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->boxName(), "box");
  EXPECT_EQ(read->storedKeys(), (std::vector<Key>{Key(std::int64_t{1}), Key(std::string("k"))}));

  // Only a database has boxes to resolve a list against.
  TypeRegistryImpl bare;
  EXPECT_THROW(test::decode(bytes, bare), StowbinError);
}

TEST(ValueCodec, IntegersFromTwoToThe53LosePrecisionWithOneWarning) {
  TypeRegistryImpl registry;
  test::CapturedLog log;
  // 2^53 + 1 lies halfway between two doubles and rounds to the even one, so 2^53 is what comes
  // back.
  const std::int64_t big = (std::int64_t{1} << 53) + 1;
  const Value back = test::decode(test::encode(Value(big), registry), registry);
  EXPECT_EQ(back, Value(std::int64_t{1} << 53));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0],
            "WARNING: Writing integer values greater than 2^53 will result in precision loss. "
            "This is due to Stowbin storing all numbers as 64 bit floats. Consider using a "
            "BigInt.");
  test::encode(Value(IntList{big}), registry);
  test::encode(Value(-big), registry);
  EXPECT_EQ(log.lines.size(), 1u) << "lists and negative values never warn";
}

// One microsecond before the epoch is -0.001 ms, which becomes -1 for a date, where truncation
// would give 0. A duration of -1500 microseconds is -1.5 ms and becomes -1, where rounding down
// would give -2.
TEST(BuiltinAdapters, MillisecondsRoundTowardMinusInfinityForDatesAndTowardZeroForDurations) {
  TypeRegistryImpl registry;
  EXPECT_EQ(test::encode(Value(std::make_shared<DateTime>(-1, true)), registry),
            cat({{18}, dm1, {1}}));
  EXPECT_EQ(test::encode(Value(std::make_shared<Duration>(-1500)), registry), cat({{20}, dm1}));
}

TEST(BuiltinAdapters, DateTimeWithoutTimeZoneIsItsOwnKind) {
  TypeRegistryImpl registry;
  // Type code 16 stores the milliseconds alone, without the trailing UTC byte that code 18 has.
  const Value back = test::decode(cat({{16}, d1000}), registry);
  auto dt = back.typed<DateTimeWithoutTZ>();
  ASSERT_TRUE(dt);
  EXPECT_FALSE(dt->isUtc());
  EXPECT_EQ(dt->millisecondsSinceEpoch(), 1000);
}

TEST(BuiltinAdapters, DatesBeyondOneHundredMillionDaysAreRefusedAndReadBackAtTheLimit) {
  TypeRegistryImpl registry;
  // 100,000,000 days of 86,400,000 ms are 8.64e15 ms, or 8.64e18 microseconds. The next whole
  // millisecond is refused when written.
  const auto lastDay = std::make_shared<DateTime>(8'640'000'000'000'000'000, true);
  EXPECT_EQ(test::decode(test::encode(Value(lastDay), registry), registry), Value(lastDay));
  EXPECT_THROW(
      test::encode(Value(std::make_shared<DateTime>(8'640'000'000'000'001'000, true)), registry),
      ArgumentError);
  // 8.64e15 + 1 is below 2^53, so the double holds it exactly and the value really is one
  // millisecond too late. Reading clamps it instead of throwing, unlike writing.
  const ByteVec tooLate = cat({{18}, test::le64(8.64e15 + 1), {1}});
  EXPECT_EQ(test::decode(tooLate, registry), Value(lastDay));
}

// Just below 2^63 doubles are 1024 apart, so 2^63 - 1024 is the largest one that fits an int64.
// What rounds up to 2^63 has no stored form.
TEST(ValueCodec, IntegersWithoutAStoredFormAreRefusedAndTwoToThe63ReadsAsTheLargestStored) {
  TypeRegistryImpl registry;
  constexpr std::int64_t kLargest = 9223372036854774784;  // 2^63 - 1024
  // INT64_MAX - 511 is 2^63 - 512, exactly halfway, and ties go to the even neighbour, 2^63. Both
  // values therefore fail, alone, in a list and through storedInteger.
  for (const std::int64_t v : {INT64_MAX, INT64_MAX - 511}) {
    EXPECT_THROW(test::encode(Value(v), registry), ArgumentError) << v;
    EXPECT_THROW(test::encode(Value(IntList{v}), registry), ArgumentError) << v;
    EXPECT_THROW(storedInteger(v), ArgumentError) << v;
  }
  // One less, 2^63 - 513, is nearer to 2^63 - 1024 and is accepted with that loss. INT64_MIN is
  // -2^63, which a double holds exactly.
  for (const std::int64_t v : {INT64_MAX - 512, INT64_MIN}) {
    EXPECT_EQ(test::decode(test::encode(Value(v), registry), registry),
              Value(static_cast<std::int64_t>(static_cast<double>(v))));
  }
  EXPECT_EQ(test::decode(cat({{1}, test::le64(9223372036854775808.0)}), registry), Value(kLargest));
}

// The text length is a single byte and counts a minus sign too, as the 3 stored for -12 shows, so
// 255 digits fit only without a sign.
TEST(BuiltinAdapters, BigIntegersUpTo255Digits) {
  TypeRegistryImpl registry;
  const std::string digits(255, '7');
  const Value value(BigInt::parse(digits));
  EXPECT_EQ(test::decode(test::encode(value, registry), registry), value);
  EXPECT_THROW(test::encode(Value(BigInt::parse(std::string(256, '7'))), registry), ArgumentError);
  EXPECT_THROW(test::decode({17, 2, '1', 'x'}, registry), FormatError);
  EXPECT_THROW(BigInt::parse("-"), FormatError);
}

// Derives from TypedValue so that a Value can hold it, but no adapter is registered for it.
struct Unregistered : TypedValue {};

TEST(ValueCodec, UnknownTypesFailWithTheEngineMessages) {
  TypeRegistryImpl registry;
  try {
    test::encode(Value(std::make_shared<Unregistered>()), registry);
    // Without this a call that throws nothing would let the test pass.
    FAIL() << "expected StowbinError";
  } catch (const StowbinError& e) {
    EXPECT_EQ(e.message(),
              "Cannot write, unknown type: stowbin::(anonymous namespace)::Unregistered. Did you "
              "forget to register an adapter?");
  }
  try {
    test::decode({200}, registry);
    FAIL() << "expected StowbinError";
  } catch (const StowbinError& e) {
    // rfind with position 0 tests for a prefix, so the message may go on after this text.
    EXPECT_EQ(e.message().rfind(
                  "Cannot read, unknown typeId: 200. Did you forget to register an adapter?", 0),
              0u);
  }
}

// 0xFF cannot occur in UTF-8, and ED A0 80 would decode to the surrogate U+D800. One bad element
// is enough to refuse a list whose first string is fine.
TEST(ValueCodec, StringsThatAreNotUtf8AreNeverWritten) {
  TypeRegistryImpl registry;
  EXPECT_THROW(test::encode(Value(std::string("\xFF")), registry), ArgumentError);
  EXPECT_THROW(test::encode(Value(StringList{"ok", "\xED\xA0\x80"}), registry), ArgumentError);
}

}  // namespace
}  // namespace stowbin
