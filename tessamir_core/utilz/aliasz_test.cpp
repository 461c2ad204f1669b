/*
 * Checks the word lists, the two alias generators and the pool of suggested names. The generator
 * tests split each alias at its spaces, look every word up in the list for its position and
 * collect what was drawn, so that at the end the collected sets can be compared with the full
 * lists. A separate test counts repeats over a short run of calls.
 */
#include "tessamir_core/utilz/aliasz.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

namespace tzm {
namespace {

// Drops order and duplicates: a smaller size than the list's reveals a repeated word, and
// comparing two sets tests coverage.
QSet<QString> asSet(const QStringList& list) {
  return QSet<QString>(list.begin(), list.end());
}

TEST(AliaszTest, WordListsHaveTheirSizesAndEnds) {
  struct Case {
    const QStringList& list;
    qsizetype size;
    const char* first;
    const char* last;
  };
  for (const Case& c : {Case{Aliasz::colors(), 39, "Mint", "Amethyst"},
                        Case{Aliasz::animals(), 37, "Fox", "Valkyrie"},
                        Case{Aliasz::adjectives(), 36, "Swift", "Tenacious"}}) {
    EXPECT_EQ(c.list.size(), c.size);
    EXPECT_EQ(asSet(c.list).size(), c.size) << "duplicates";
    EXPECT_EQ(c.list.first(), c.first);
    EXPECT_EQ(c.list.last(), c.last);
  }
}

// Enough draws that every word shows up: a bound off by one leaves the last word out.
constexpr int kDraws = 3000;

TEST(AliaszTest, Alias2IsAColourThenAnAnimalCoveringEveryWord) {
  QSet<QString> colors, animals;
  // The chance that a given one of the 39 colours never turns up is (38/39)^3000, below 10^-33, so
  // a missing word points to the generator and not to bad luck.
  for (int i = 0; i < kDraws; ++i) {
    const QStringList words = Aliasz::generateAlias2().split(' ');
    // An ASSERT, so that the test stops before indexing words that are not there.
    ASSERT_EQ(words.size(), 2);
    ASSERT_TRUE(Aliasz::colors().contains(words[0])) << words[0].toStdString();
    ASSERT_TRUE(Aliasz::animals().contains(words[1])) << words[1].toStdString();
    colors.insert(words[0]);
    animals.insert(words[1]);
  }
  EXPECT_EQ(colors, asSet(Aliasz::colors()));
  EXPECT_EQ(animals, asSet(Aliasz::animals()));
}

TEST(AliaszTest, Alias3IsAnAdjectiveAColourAndAnAnimalCoveringEveryWord) {
  QSet<QString> adjectives, colors, animals;
  for (int i = 0; i < kDraws; ++i) {
    const QStringList words = Aliasz::generateAlias3().split(' ');
    ASSERT_EQ(words.size(), 3);
    ASSERT_TRUE(Aliasz::adjectives().contains(words[0])) << words[0].toStdString();
    ASSERT_TRUE(Aliasz::colors().contains(words[1])) << words[1].toStdString();
    ASSERT_TRUE(Aliasz::animals().contains(words[2])) << words[2].toStdString();
    adjectives.insert(words[0]);
    colors.insert(words[1]);
    animals.insert(words[2]);
  }
  EXPECT_EQ(adjectives, asSet(Aliasz::adjectives()));
  EXPECT_EQ(colors, asSet(Aliasz::colors()));
  EXPECT_EQ(animals, asSet(Aliasz::animals()));
}

TEST(AliaszTest, CallsInQuickSuccessionDrawIndependently) {
  // 51948 possible aliases: 200 independent draws repeat one only rarely, while generators
  // seeded alike (say, by the clock) would repeat nearly all.
  QSet<QString> seen;
  for (int i = 0; i < 200; ++i) seen.insert(Aliasz::generateAlias3());
  // 200 draws form 19,900 pairs, so about 0.4 repeats are expected; the bound tolerates up to
  // nine.
  EXPECT_GT(seen.size(), 190);
}

TEST(AliaszTest, Names1168AreDistinctShortNamesOfOneToFourWords) {
  const QStringList& names = Aliasz::names1168List();
  ASSERT_EQ(names.size(), 1168);
  EXPECT_EQ(asSet(names).size(), 1168);
  // One word and up to three more, each after exactly one space, so leading or doubled spaces
  // fail.
  const QRegularExpression words(QStringLiteral(R"(^\S+( \S+){0,3}$)"));
  for (const QString& name : names) {
    EXPECT_GE(name.size(), 2) << name.toStdString();
    EXPECT_LE(name.size(), 26) << name.toStdString();
    EXPECT_TRUE(words.match(name).hasMatch()) << name.toStdString();
  }
  // The forms the pool mixes in.
  for (const char* form : {R"(\b[IVX]+$)", R"(\d)", "'", "-", R"(\(.+\)$)"}) {
    // Each pattern must match at least one name: a Roman numeral at the end, a digit, an
    // apostrophe, a hyphen and a closing part in parentheses.
    EXPECT_FALSE(names.filter(QRegularExpression(QString::fromLatin1(form))).isEmpty()) << form;
  }
}

}  // namespace
}  // namespace tzm
