#include "tessamir_core/utilz/cuid.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <array>
#include <vector>

namespace tzm {
namespace {

TEST(Cuid, GeneratedIdsPassTheValidatorAndDoNotRepeat) {
  QSet<QString> seen;
  for (int i = 0; i < 2000; ++i) {
    const QString id = Cuid::generate();
    ASSERT_TRUE(Cuid::isGeneratedId(id)) << id.toStdString();
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000);
}

TEST(Cuid, ValidatorAcceptsOnlyTheGeneratedForm) {
  struct Case {
    QString text;
    bool ok;
  };
  const QString good = QStringLiteral("c0123456789abcdefghijklm");
  const std::vector<Case> cases = {
      {good, true},
      {QStringLiteral("zzzzzzzzzzzzzzzzzzzzzzzz"), true},
      {QStringLiteral("a00000000000000000000000"), true},
      {QString(), false},
      {good.left(23), false},
      {good + QLatin1Char('a'), false},
      {QStringLiteral("0123456789abcdefghijklmn"), false},  // digit first
      {QStringLiteral("C0123456789abcdefghijklm"), false},  // upper case
      {QStringLiteral("c0123456789aBcdefghijklm"), false},
      {QStringLiteral("tzm_32"), false},
      {QStringLiteral("c0123456789abcdefghij/.."), false},
      {QStringLiteral("c0123456789abcdefghijk\\m"), false},
      {QStringLiteral("c0123456789abcdefghijk.m"), false},
      {QStringLiteral("c0123456789abcdefghijkl "), false},
      {QStringLiteral("c0123456789abcdefghijkl") + QChar(0), false},
      {QStringLiteral("c0123456789abcdefghijkl") + QChar(0x00e9), false},  // é
      {QStringLiteral("c0123456789abcdefghijkl") + QChar(0xff11), false},  // fullwidth 1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cuid::isGeneratedId(c.text), c.ok) << c.text.toStdString();
  }
}

// A loose chi-square bound (failure chance far below one in a million for a fair source) that
// still catches a skewed alphabet, a missing character or a position stuck to a subset.
TEST(Cuid, CharactersAreSpreadEvenly) {
  constexpr int kIds = 6000;
  std::array<int, 26> first{};
  QHash<QChar, int> rest;
  for (int i = 0; i < kIds; ++i) {
    const QString id = Cuid::generate();
    ++first[static_cast<std::size_t>(id[0].unicode() - 'a')];
    for (qsizetype p = 1; p < id.size(); ++p) ++rest[id[p]];
  }
  auto chiSquare = [](const auto& counts, double expected) {
    double sum = 0;
    for (double c : counts) sum += (c - expected) * (c - expected) / expected;
    return sum;
  };
  EXPECT_LT(chiSquare(first, kIds / 26.0), 90.0);  // 25 degrees of freedom
  ASSERT_EQ(rest.size(), 36);
  EXPECT_LT(chiSquare(rest.values(), kIds * 23 / 36.0), 110.0);  // 35 degrees of freedom
}

}  // namespace
}  // namespace tzm
