// The one integer check every reader of maps and records uses: every integer kind whose value
// a qint64 holds, nothing else.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "tessamir_core/utilz/map_reader.h"
#include "tessamir_core/utilz/record_value.h"

namespace tzm {
namespace {

TEST(MapReader, AnIntegerIsAnyIntegerKindThatFitsAQint64) {
  // The two quint64 rows sit at this value and one past it, which pins the exact edge between
  // accepted and refused.
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  struct Case {
    const char* name;
    QVariant value;
    bool integer;
  };
  // What counts is the type held, not whether it would convert: 1.0, the text "1" and true could
  // each be turned into the integer 1 and are still refused.
  const Case cases[] = {
      {"int", QVariant(-7), true},
      {"uint", QVariant(7u), true},
      {"short", QVariant::fromValue<short>(-3), true},
      {"ushort", QVariant::fromValue<ushort>(3), true},
      {"long", QVariant::fromValue<long>(-9), true},
      {"qint64 min", QVariant(std::numeric_limits<qint64>::min()), true},
      {"quint64 at qint64 max", QVariant(static_cast<quint64>(kMax)), true},
      {"quint64 past qint64 max", QVariant(static_cast<quint64>(kMax) + 1), false},
      {"ulong past qint64 max", QVariant::fromValue<ulong>(std::numeric_limits<ulong>::max()),
       false},
      {"double", QVariant(1.0), false},
      {"text", QVariant(QStringLiteral("1")), false},
      {"bool", QVariant(true), false},
      {"nothing", QVariant(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapread::isIntegerValue(c.value), c.integer) << c.name;
  }
}

// The strict readers: absent or null gives the default (none for the optional ones), the right
// kind its value, any other kind a RecordTypeError naming the key and what was found.
TEST(MapReader, StrictReadersTakeTheirKindOrNothing) {
  // "n" is made a qint64 on purpose: the refusal below expects Qt's name for that type, qlonglong,
  // while a plain 5 would be stored as an int. "null" is an entry that is present but holds a null
  // pointer value.
  const QVariantMap map{{"n", QVariant::fromValue<qint64>(5)},
                        {"s", QStringLiteral("t")},
                        {"null", QVariant::fromValue(nullptr)},
                        {"b", true}};
  EXPECT_EQ(mapread::strictInt(map, "n", 1), 5);
  EXPECT_EQ(mapread::strictOptionalInt(map, "n"), 5);
  EXPECT_EQ(mapread::strictString(map, "s", "d"), "t");
  EXPECT_EQ(mapread::strictOptionalString(map, "s"), "t");
  // A missing key and a null entry must read alike: the default from the plain readers, nullopt
  // from the optional ones.
  for (const char* key : {"absent", "null"}) {
    EXPECT_EQ(mapread::strictInt(map, key, 1), 1) << key;
    EXPECT_EQ(mapread::strictOptionalInt(map, key), std::nullopt) << key;
    EXPECT_EQ(mapread::strictString(map, key, "d"), "d") << key;
    EXPECT_EQ(mapread::strictOptionalString(map, key), std::nullopt) << key;
  }
  // Turns the outcome of a read into text, so that a reader which accepts the wrong kind gives "no
  // error" and fails the comparison. An exception of another type is not caught here and fails the
  // test.
  const auto refusal = [](const std::function<void()>& read) {
    try {
      read();
    } catch (const RecordTypeError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(refusal([&] { mapread::strictInt(map, "s", 0); }),
            "Map entry s must be an integer, found QString");
  // The cast to void discards a result declared [[nodiscard]]; strictInt and strictString are not
  // declared so and need none.
  EXPECT_EQ(refusal([&] { (void)mapread::strictOptionalInt(map, "b"); }),
            "Map entry b must be an integer, found bool");
  EXPECT_EQ(refusal([&] { mapread::strictString(map, "n", {}); }),
            "Map entry n must be a string, found qlonglong");
  EXPECT_EQ(refusal([&] { (void)mapread::strictOptionalString(map, "b"); }),
            "Map entry b must be a string, found bool");
}

}  // namespace
}  // namespace tzm
