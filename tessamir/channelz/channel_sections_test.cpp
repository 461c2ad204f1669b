// The chat-space orders and sections over one fixture of a dozen chat spaces that together hit
// every rule: recency edges, starred with and without a last-seen date, connected and absent
// pools, both beta-support tags, a tags text with "Starred" inside a longer tag, blank tags, an
// alias, unread counts around the badge's edge and a creation-date tie.
#include "tessamir/channelz/channel_sections.h"

#include <gtest/gtest.h>

#include <limits>

#include "tessamir/channelz/smart_channel_sorter.h"
#include "tessamir_core/bloc/channel_state_ui.h"
#include "testing/ui/virtual_time.h"
#include "testing/ui/virtual_ui_runtime.h"

namespace tzm {
namespace {

using testui::VirtualTime;
using testui::VirtualUiRuntime;
using ChannelPtr = std::shared_ptr<ChannelStateUI>;

// Ages and offsets in the fixture are in milliseconds, to match nowMs() and fromMSecsSinceEpoch.
constexpr qint64 kHour = 3600000;
constexpr qint64 kDay = 24 * kHour;
// The lowest value rather than -1 or 0, because negative ages are in use: -kHour means seen an
// hour in the future, and 0 means seen right now.
constexpr qint64 kNever = std::numeric_limits<qint64>::min();

// Filled by position in the tables below, so reordering or inserting a field shifts the meaning of
// each literal without a compile error where the types still convert.
struct Entry {
  QString name;
  std::optional<QString> alias;
  std::optional<QString> tags;
  qint64 seenAgoMs;  // kNever: never opened
  int pool;          // 0: none, 1: "Home" (connected), 2: "Work Relays"
  qint64 unread;
  // Days counted from a point 30 days before now, so a larger number is a newer chat space: 1 is
  // created 29 days ago, 11 is 19 days ago.
  int createdDay;
};

class ChannelSectionsTest : public ::testing::Test {
 protected:
  // Both the dates in make and the expected scores are measured from this virtual clock. The
  // one-millisecond edges below hold only while it does not move between building a channel and
  // scoring it.
  qint64 now() const { return time.nowMs(); }

  // The dbid also makes the uuid, so channels that share a list need different ones; the extra
  // channels in the tests use 99 and up or their own run of numbers.
  ChannelPtr make(const Entry& s, qint64 dbid) {
    ChannelStateUINamed named;
    named.alias = s.alias;
    named.tags = s.tags;
    named.newMsgCount = s.unread;
    named.creationDate = QDateTime::fromMSecsSinceEpoch(now() - 30 * kDay + s.createdDay * kDay);
    // A channel never opened keeps lastSeenDate unset. The test has to come before the
    // subtraction, since taking kNever from now() would overflow.
    if (s.seenAgoMs != kNever) {
      named.lastSeenDate = QDateTime::fromMSecsSinceEpoch(now() - s.seenAgoMs);
    }
    auto c = std::make_shared<ChannelStateUI>(
        dbid, SomebodyStateUI(QStringLiteral("me"), QStringLiteral("Me")), s.name,
        QHash<QString, std::shared_ptr<SomebodyStateUI>>{}, s.pool,
        QStringLiteral("uuid-") + QString::number(dbid), named);
    // The pool id alone does not tell whether the pool is connected, so the shared pool object is
    // attached as well. With pool 0 the pointer stays as it was, which is how the absent pool is
    // made.
    if (s.pool == 1) c->relayPoolUI = home;
    if (s.pool == 2) c->relayPoolUI = work;
    return c;
  }

  // Each call builds new objects, so a test may sort or change one list without touching another.
  // The tests pick entries by index and rely on input order for ties, so a new entry belongs at
  // the end, and the expected lists need it too.
  QList<ChannelPtr> fixture() {
    const Entry entries[] = {
        {"beta", {}, "Work, Family", 30 * kHour, 1, 0, 5},
        {"Alpha", {}, "XStarredX", 7 * kDay + 60000, 2, 998, 3},
        {"alpha", {}, {}, -kHour, 0, 999, 8},  // seen in the future
        {"Beta", {}, "Starred", kNever, 1, 0, 1},
        {"Star Seen", {}, "Starred,Work", 8 * kDay, 2, 2, 3},
        {"Star New", {}, "Starred", kNever, 0, 0, 9},
        {"Beta Desk", {}, "Beta Support", kHour, 1, 0, 2},
        {"Support", {}, "Tessamir Beta Support", 2 * kHour, 2, 1, 10},
        {"Quiet", {}, {}, kNever, 1, 0, 4},
        {"Lonely", {}, {}, kNever, 0, 0, 6},
        {"Blank tags", {}, " , ", kNever, 2, 5, 7},
        {"omega", "Mu", "Work", 3 * kDay, 2, 0, 11},
    };
    QList<ChannelPtr> list;
    // The size before the append gives dbids 1 to 12 in table order.
    for (const Entry& s : entries) list.append(make(s, list.size() + 1));
    return list;
  }

  // Goes through name(), which prefers the alias: the entry "omega" with the alias "Mu" appears as
  // "Mu" in the expected lists.
  static QStringList names(const QList<ChannelPtr>& channels) {
    QStringList out;
    for (const ChannelPtr& c : channels) out << c->name();
    return out;
  }

  // "Title: a, b" per section; a headerless section is "-: a, b".
  static QStringList render(const ChannelSorting::Sections& sections) {
    // An empty section still gives a line, "Smart: " with nothing after it, so the tests can tell
    // an empty section from an absent one.
    QStringList out;
    for (const ChannelSection& s : sections) {
      out << (s.hasHeader() ? s.title : QStringLiteral("-")) + QStringLiteral(": ") +
                 names(s.channels).join(QStringLiteral(", "));
    }
    return out;
  }

  // Declared before the runtime, which takes it in its initializer; members are built in this
  // order.
  VirtualTime time;
  VirtualUiRuntime runtime{time};
  // Connected, while the pool below is not. That flag is what puts channels of this pool under
  // "Online" and adds 3 to their score.
  std::shared_ptr<RelayPoolUI> home = std::make_shared<RelayPoolUI>(
      std::make_shared<RelayPoolData>(1, QStringLiteral("Home"), RelayMode::single), true);
  std::shared_ptr<RelayPoolUI> work = std::make_shared<RelayPoolUI>(
      std::make_shared<RelayPoolData>(2, QStringLiteral("Work Relays"), RelayMode::single), false);
};

// The expected scores add up as recency plus 10 for a star plus 3 for a connected pool. Recency is
// 7 less the whole days since last seen, kept within 0 to 7: 30 hours is one day, so 6, and with a
// connected pool 9.
TEST_F(ChannelSectionsTest, SmartScoreReadsRecencyStarAndConnection) {
  const QList<ChannelPtr> all = fixture();
  struct Case {
    // Index into the fixture, so these cases depend on its order.
    int index;
    bool scored;
    int recency;
    int score;
  } cases[] = {
      {0, true, 6, 9},   // 30 h ago: one day; connected
      {1, true, 0, 0},   // 7 days and a minute: no recency, still scored
      {2, true, 7, 7},   // seen in the future
      {3, true, 0, 13},  // starred, never opened, connected
      {4, true, 0, 10},  // starred, seen 8 days ago
      {5, true, 0, 10},  // starred, never opened
      {8, false, 0, 3},  // never opened, not starred
      {11, true, 4, 4},  // 3 days
  };
  for (const Case& c : cases) {
    const ChannelStateUI& ch = *all.at(c.index);
    // Being scored is separate from the score: "Alpha" has a score of 0 and is scored because it
    // was opened, while "Quiet" gets 3 for its connection and still is not.
    EXPECT_EQ(SmartChannelSorter::isScored(ch), c.scored) << ch.name().toStdString();
    EXPECT_EQ(SmartChannelSorter::recency(ch, now()), c.recency) << ch.name().toStdString();
    EXPECT_EQ(SmartChannelSorter::score(ch, now()), c.score) << ch.name().toStdString();
  }
  // The day edge: just under 24 hours is today, 24 hours exactly is one day.
  ChannelPtr edge = make({"edge", {}, {}, kDay - 1, 0, 0, 0}, 99);
  EXPECT_EQ(SmartChannelSorter::recency(*edge, now()), 7);
  edge->lastSeenDate = QDateTime::fromMSecsSinceEpoch(now() - kDay);
  EXPECT_EQ(SmartChannelSorter::recency(*edge, now()), 6);
  // "starred" in another case is not the tag; "Starred" inside a longer tag is not either.
  edge->tags = QStringLiteral("starred, XStarredX");
  // The tags text contains the letters "Starred", so a plain substring search would pass here; the
  // whole tag has to match, case included.
  EXPECT_FALSE(SmartChannelSorter::_hasTag(*edge, QStringLiteral("Starred")));
  EXPECT_TRUE(SmartChannelSorter::_hasTag(*edge, QStringLiteral("XStarredX")));
}

// "Beta Desk", tagged "Beta Support", is the one left out, though its score would be 10;
// "Support", with the longer tag, stays. "alpha" and "Support" tie at 7 and the later last-seen
// date goes first. The three unscored ones follow, the connected "Quiet" ahead of the others.
TEST_F(ChannelSectionsTest, GetSortedChannelsLeavesOutBetaSupportAndPutsUnscoredLast) {
  const QStringList expected{"Beta", "Star New", "Star Seen", "beta",   "alpha",     "Support",
                             "Mu",   "Alpha",    "Quiet",     "Lonely", "Blank tags"};
  EXPECT_EQ(names(SmartChannelSorter::getSortedChannels(fixture())), expected);
}

// Within most sections the connected channels come first and the rest keep fixture order, as in
// "Untagged: Quiet, alpha, Lonely, Blank tags". Unread goes by falling count instead, and the
// plain orders compare names by case, capitals first. A channel with two tags appears under both,
// and a tags text of blanks counts as untagged.
TEST_F(ChannelSectionsTest, EachOptionSectionsTheFixtureInEachView) {
  struct Case {
    SortOption option;
    QStringList list;      // the list and the column
    QStringList dropdown;  // empty: as the list
  } cases[] = {
      {SortOption::smart,
       {"Smart: Beta, Beta Desk, Star New, Star Seen, beta, alpha, Mu, Alpha",
        "Remaining: Quiet, Lonely, Blank tags", "Tessamir Beta Support: Support"},
       {}},
      {SortOption::tags,
       {"Beta Support: Beta Desk", "Family: beta", "Starred: Beta, Star Seen, Star New",
        "Tessamir Beta Support: Support", "Work: beta, Star Seen, Mu", "XStarredX: Alpha",
        "Untagged: Quiet, alpha, Lonely, Blank tags"},
       {}},
      {SortOption::starred,
       {"Starred: Beta, Alpha, Star Seen, Star New",
        "Others: beta, Beta Desk, Quiet, alpha, Support, Lonely, Blank tags, Mu"},
       // The dropdown tests the tag exactly: "XStarredX" is no star there.
       {"Starred: Beta, Star Seen, Star New",
        "Others: beta, Beta Desk, Quiet, Alpha, alpha, Support, Lonely, Blank tags, Mu"}},
      {SortOption::online,
       {"Online: beta, Beta, Beta Desk, Quiet",
        "Offline: Alpha, alpha, Star Seen, Star New, Support, Lonely, Blank tags, Mu"},
       {}},
      {SortOption::unread,
       {"Unread: alpha, Alpha, Blank tags, Star Seen, Support",
        "Read: beta, Beta, Beta Desk, Quiet, Star New, Lonely, Mu"},
       {}},
      {SortOption::relayPool,
       {"Home: beta, Beta, Beta Desk, Quiet", "Unknown Pool: alpha, Star New, Lonely",
        "Work Relays: Alpha, Star Seen, Support, Blank tags, Mu"},
       {}},
      {SortOption::alphabetical,
       {"-: Alpha, Beta, Beta Desk, Blank tags, Lonely, Mu, Quiet, Star New, Star Seen, "
        "Support, alpha, beta"},
       {}},
      {SortOption::alphabeticalRev,
       {"-: beta, alpha, Support, Star Seen, Star New, Quiet, Mu, Lonely, Blank tags, "
        "Beta Desk, Beta, Alpha"},
       {}},
      {SortOption::dateAdded,
       {"-: Mu, Support, Star New, alpha, Blank tags, Lonely, beta, Quiet, Star Seen, Alpha, "
        "Beta Desk, Beta"},
       {}},
      {SortOption::dateAddedRev,
       {"-: Beta, Beta Desk, Alpha, Star Seen, Quiet, beta, Lonely, Blank tags, alpha, "
        "Star New, Support, Mu"},
       {}},
  };
  for (const Case& c : cases) {
    const QString label = sortOptionLabel(c.option);
    for (ChannelListView view :
         {ChannelListView::list, ChannelListView::column, ChannelListView::dropdown}) {
      const ChannelListTraits traits = ChannelListTraits::of(view);
      // An empty dropdown list in this table means the same result as the list view, not an empty
      // result.
      const QStringList& expected =
          view == ChannelListView::dropdown && !c.dropdown.isEmpty() ? c.dropdown : c.list;
      const ChannelSorting::Sections sections = ChannelSorting::build(fixture(), c.option, traits);
      EXPECT_EQ(render(sections), expected)
          << label.toStdString() << " view " << static_cast<int>(view);
      for (const ChannelSection& s : sections) {
        // A section without a header offers nothing to tap, so it is not collapsible in any view,
        // and the dropdown has no collapsing at all.
        EXPECT_EQ(s.collapsible, s.hasHeader() && view != ChannelListView::dropdown);
      }
    }
  }
}

// "Alpha" and "Star Seen" share creation day 3. Oldest puts "Alpha" first, so newest must put
// "Star Seen" first; a stable sort on the date alone would keep them in the same order both ways
// and fail here.
TEST_F(ChannelSectionsTest, NewestIsExactlyOldestReversedAndDateTiesFlipToo) {
  QList<ChannelPtr> oldest = fixture();
  QList<ChannelPtr> newest = fixture();
  ChannelSorting::_applySorting(oldest, SortOption::dateAddedRev);
  ChannelSorting::_applySorting(newest, SortOption::dateAdded);
  QStringList reversed = names(oldest);
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(names(newest), reversed);
  // Without this the test would also pass if both directions were swapped.
  EXPECT_EQ(names(oldest).first(), QStringLiteral("Beta"));  // created first
}

// Unlike the table above, an empty dropdown list here is the literal expectation: no sections. In
// the list, an empty "Unread" stays above a filled "Read", but an empty "Read" is left out.
TEST_F(ChannelSectionsTest, EmptySectionsShowOnlyInTheListAndTheColumn) {
  struct Case {
    SortOption option;
    QList<int> pick;  // fixture indexes
    QStringList list;
    QStringList dropdown;
  } cases[] = {
      {SortOption::smart, {}, {"Smart: "}, {}},
      {SortOption::starred, {}, {"Starred: ", "Others: "}, {}},
      {SortOption::online, {2}, {"Online: ", "Offline: alpha"}, {"Offline: alpha"}},
      {SortOption::unread, {0}, {"Unread: ", "Read: beta"}, {"Read: beta"}},
      {SortOption::unread, {2}, {"Unread: alpha"}, {"Unread: alpha"}},
      {SortOption::tags, {2}, {"Untagged: alpha"}, {"Untagged: alpha"}},
      {SortOption::relayPool, {}, {}, {}},
      {SortOption::alphabetical, {}, {}, {}},
      // Only unscored ones: "Smart" stays as a lone empty header in the list.
      {SortOption::smart, {8}, {"Smart: ", "Remaining: Quiet"}, {"Remaining: Quiet"}},
  };
  // Built once, so the picked channels are shared by both views; build receives the same input
  // each time.
  const QList<ChannelPtr> all = fixture();
  for (const Case& c : cases) {
    QList<ChannelPtr> some;
    for (int i : c.pick) some.append(all.at(i));
    EXPECT_EQ(
        render(ChannelSorting::build(some, c.option, ChannelListTraits::of(ChannelListView::list))),
        c.list)
        << sortOptionLabel(c.option).toStdString();
    EXPECT_EQ(render(ChannelSorting::build(some, c.option,
                                           ChannelListTraits::of(ChannelListView::dropdown))),
              c.dropdown)
        << sortOptionLabel(c.option).toStdString();
  }
}

// Three tiers take ten channels each and the last takes what is left: 37 channels less 30 makes
// seven, five scored and two unscored.
TEST_F(ChannelSectionsTest, ThirtyFiveScoredAndTwoUnscoredFillTheFourTiers) {
  QList<ChannelPtr> channels;
  // One unscored connected at the end of the input: the re-sort lifts it to the front.
  channels.append(make({"U-off", {}, {}, kNever, 2, 0, 0}, 100));
  for (int i = 0; i < 35; ++i) {
    // Ten minutes apart, all within a day: one score, the more recent first.
    channels.append(
        make({QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0')), {}, {}, i * 600000, 2, 0, 0},
             i + 1));
  }
  // In the last tier the connected channel goes first and the others keep their order, scored
  // before unscored, so "U-off" ends last although it was first in the input.
  channels.append(make({"U-on", {}, {}, kNever, 1, 0, 0}, 101));
  const ChannelSorting::Sections sections = ChannelSorting::build(
      channels, SortOption::smart, ChannelListTraits::of(ChannelListView::list));
  // Stops the test here on a wrong count, since the at() calls below would run past the end.
  ASSERT_EQ(sections.size(), 4);
  const QString titles[] = {"Smart", "Occasional", "Rare", "Remaining"};
  const MaterialGlyph icons[] = {MaterialGlyph::lightbulbOutline, MaterialGlyph::accessTime,
                                 MaterialGlyph::starHalf, MaterialGlyph::moreHoriz};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sections.at(i).title, titles[i]);
    EXPECT_EQ(sections.at(i).icon, icons[i]);
    ASSERT_EQ(sections.at(i).channels.size(), 10);
    // Tier i must start at channel i * 10, so the second one starts at "S10"; this fails if a tier
    // skips or repeats a channel.
    EXPECT_EQ(sections.at(i).channels.first()->name(),
              QStringLiteral("S%1").arg(i * 10, 2, 10, QLatin1Char('0')));
  }
  EXPECT_EQ(sections.at(3).title, titles[3]);
  EXPECT_EQ(names(sections.at(3).channels),
            (QStringList{"U-on", "S30", "S31", "S32", "S33", "S34", "U-off"}));
}

// Spaces around a tag are cut, the empty piece between two commas is dropped and the repeated
// "Work" lists the channel once. "work" stays a tag of its own and sorts after the capitals.
TEST_F(ChannelSectionsTest, TagsSplitTrimAndCompareExactly) {
  ChannelPtr c = make({"c", {}, " Work ,Family,,Work,work ", kNever, 0, 0, 0}, 1);
  EXPECT_EQ(render(ChannelSorting::build({c}, SortOption::tags,
                                         ChannelListTraits::of(ChannelListView::list))),
            (QStringList{"Family: c", "Work: c", "work: c"}));
}

// The labels stand in enum order, and the cast from i fixes that order as the stored index. An
// option added to the enum needs its label here too, or the loop reads past the array.
TEST_F(ChannelSectionsTest, OptionsHaveTheirLabelsIconsAndStoredIndexes) {
  const char* labels[] = {"Smart",      "Tags",  "Starred", "Online", "Unread",
                          "Relay Pool", "A - Z", "Z - A",   "Newest", "Oldest"};
  for (int i = 0; i < kSortOptionCount; ++i) {
    const auto option = static_cast<SortOption>(i);
    EXPECT_EQ(sortOptionLabel(option), QString::fromLatin1(labels[i]));
    EXPECT_FALSE(KitIcons::glyph(ChannelSorting::icon(option)).isNull()) << labels[i];
  }
  // Indexes past the end fall back to the last option, 9, and negative ones to the first, so a
  // stored number out of range still gives a usable option.
  EXPECT_EQ(sortOptionFromClampedIndex(10), SortOption::dateAddedRev);
  EXPECT_EQ(sortOptionFromClampedIndex(12), SortOption::dateAddedRev);
  EXPECT_EQ(sortOptionFromClampedIndex(-1), SortOption::smart);
  const ChannelListTraits dropdown = ChannelListTraits::of(ChannelListView::dropdown);
  EXPECT_EQ(dropdown.tagIcon, MaterialGlyph::labelOutline);
  EXPECT_EQ(ChannelListTraits::of(ChannelListView::column).tagIcon, MaterialGlyph::tag);
}

// Zero and negative counts give no text, 998 is the last count shown in full, and 999 already
// turns into "999+".
TEST_F(ChannelSectionsTest, UnreadBadgeText) {
  const std::pair<qint64, const char*> cases[] = {{-2, ""},     {0, ""},       {1, "1"},
                                                  {998, "998"}, {999, "999+"}, {123456, "999+"}};
  for (const auto& [count, text] : cases) {
    EXPECT_EQ(ChannelSorting::unreadBadgeText(count), QString::fromLatin1(text)) << count;
  }
}

}  // namespace
}  // namespace tzm
