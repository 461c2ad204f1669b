// The one integer check every reader of maps and records uses: every integer kind whose value
// a qint64 holds, nothing else.
#include <gtest/gtest.h>

#include <limits>

#include "tessamir_core/utilz/map_reader.h"

namespace tzm {
namespace {

TEST(MapReader, AnIntegerIsAnyIntegerKindThatFitsAQint64) {
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  struct Case {
    const char* name;
    QVariant value;
    bool integer;
  };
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

}  // namespace
}  // namespace tzm
