// The reaction popup's rules: where it stands, the recent list, reading the catalogue, the
// picker's first tab and grid columns, and the generated catalogue against the emoji font.
#include <gmock/gmock.h>

#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTabBar>
#include <QTemporaryDir>
#include <list>

#include "platform/ui/package_info.h"
#include "tessamir/widget_chatz/chat_column_overlay_reaction.h"
#include "tessamir/widget_chatz/emoji_picker_body.h"
#include "tessamir/widget_chatz/message_reaction_menu.h"
#include "tessamir/widgetz/emoji_text.h"
#include "testing/ui/kit_test.h"

namespace tzm {
namespace {

using Placement = ChatColumnOverlayReaction::Placement;

// One row of the placement table: the press, the column's size, whose message it is and whether
// the card is expanded, then the five numbers expected back. `expandedHeight` is checked in
// collapsed rows too.
struct PlacementCase {
  const char* name;
  QPointF tap;
  QSizeF area;
  bool me;
  bool expanded;
  double left, top, width, height, expandedHeight;
};

TEST(ReactionPlacementTest, BesideThePressAndKeptInsideTheColumn) {
  // The card is 320 wide and 120 high, or 320 high when expanded, and stays 12 from the column's
  // edges. Another's card starts at the press; an own one ends there: 700 - 320 = 380. Near the
  // right edge the left is 800 - 320 - 12 = 468. The top is the press less 60, half the collapsed
  // height, even when expanded: 450 - 60 = 390. In a column 100 high the card keeps its 120 and
  // the bottom limit wins over the top one: 100 - 120 - 12 = -32.
  const PlacementCase cases[] = {
      {"other's message opens to the right", {100, 200}, {800, 500}, false, false,
       100, 140, 320, 120, 320},
      {"own message would leave the column on the left", {100, 200}, {800, 500}, true, false,
       12, 140, 320, 120, 320},
      {"own message opens to the left", {700, 200}, {800, 500}, true, false,
       380, 140, 320, 120, 320},
      {"other's message would leave it on the right", {700, 200}, {800, 500}, false, false,
       468, 140, 320, 120, 320},
      {"a press near the top", {100, 30}, {800, 500}, false, false, 100, 12, 320, 120, 320},
      {"a press near the bottom, collapsed", {100, 480}, {800, 500}, false, false,
       100, 368, 320, 120, 320},
      {"a press near the bottom, expanded", {100, 480}, {800, 500}, false, true,
       100, 168, 320, 320, 320},
      {"a column 300 high", {100, 100}, {800, 300}, false, true, 100, 12, 320, 276, 276},
      {"a column 100 high", {100, 50}, {800, 100}, false, false, 100, -32, 320, 120, 120},
      {"a column 900 high", {100, 450}, {800, 900}, false, true, 100, 390, 320, 320, 320},
      // Narrower than the card and its margins: the card narrows to stay inside.
      {"a column 300 wide", {150, 200}, {300, 500}, true, false, 12, 140, 276, 120, 320},
      {"a column 343 wide", {10, 200}, {343, 500}, false, false, 12, 140, 319, 120, 320},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Placement> p =
        ChatColumnOverlayReaction::placement(c.tap, c.area, c.me, c.expanded);
    // Ends the test when there is no placement, as the lines below dereference it.
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->left, c.left);
    EXPECT_DOUBLE_EQ(p->top, c.top);
    EXPECT_DOUBLE_EQ(p->width, c.width);
    EXPECT_DOUBLE_EQ(p->height, c.height);
    EXPECT_DOUBLE_EQ(p->expandedHeight, c.expandedHeight);
  }
  // A column with no width has no place for the card, so the result is empty.
  EXPECT_FALSE(ChatColumnOverlayReaction::placement({1, 1}, {0, 500}, false, false));
}

TEST(ReactionRecentTest, TheLatest24NewestFirstWithoutRepeats) {
  // The recent list is static and outlives a test, so it is emptied here and again at the end.
  MessageReactionMenu::resetForTesting();
  QStringList chosen;
  // One more than the list holds: U+2600 to U+2618, prepended so that `chosen` is newest first.
  // U+2600, recorded first, is the one that must drop out.
  for (int i = 0; i < 25; ++i) {
    const QString emoji = QString(QChar(0x2600 + i));
    MessageReactionMenu::_recordRecentEmoji(emoji);
    chosen.prepend(emoji);
  }
  EXPECT_EQ(MessageReactionMenu::recentEmojis(), chosen.first(24));
  // A repeat moves to the front; the list does not grow.
  const QString again = chosen.at(10);
  // Index 10 is U+260E, inside the list, so moving it to the front must also remove it from its
  // old place and keep the length at 24.
  MessageReactionMenu::_recordRecentEmoji(again);
  QStringList expected = chosen.first(24);
  expected.removeAll(again);
  expected.prepend(again);
  EXPECT_EQ(MessageReactionMenu::recentEmojis(), expected);
  MessageReactionMenu::resetForTesting();
}

TEST(EmojiCatalogTest, ReadsCategoriesInOrderAndRejectsWrongShapes) {
  const EmojiCatalogResult ok = MessageReactionMenu::parseEmojiCatalog(
      R"({"categories":[{"name":"A","emojis":["1","2"]},{"name":"B","emojis":[]},)"
      R"({"name":"A","emojis":["3"]}]})");
  ASSERT_TRUE(ok.catalog) << ok.error.toStdString();
  // A repeated name keeps the first place and takes the later emojis.
  EXPECT_EQ(*ok.catalog, (EmojiCatalog{{"A", {"3"}}, {"B", {}}}));

  // The entries go down the structure level by level, from the whole text to a single emoji, so a
  // lost check shows up under its own trace.
  const char* bad[] = {
      "",                                                 // not JSON
      "[]",                                               // not an object
      R"({"other":[]})",                                  // no "categories"
      R"({"categories":{}})",                             // not a list
      R"({"categories":["A"]})",                          // an element not an object
      R"({"categories":[{"name":1,"emojis":[]}]})",       // a name not a text
      R"({"categories":[{"name":"A"}]})",                 // no emojis
      R"({"categories":[{"name":"A","emojis":[1]}]})",    // an emoji not a text
  };
  for (const char* json : bad) {
    SCOPED_TRACE(json);
    const EmojiCatalogResult r = MessageReactionMenu::parseEmojiCatalog(json);
    EXPECT_FALSE(r.catalog);
    // A failure has to give a reason in words as well as no catalogue.
    EXPECT_FALSE(r.error.isEmpty());
  }
  // A file that cannot be read gives the same kind of result as bad JSON: no catalogue, and no
  // exception.
  EXPECT_FALSE(MessageReactionMenu::_loadEmojiCatalog(QStringLiteral("/nonexistent/x.json")).catalog);
}

// Builds pickers over catalogues written to temporary folders and collects what they report as
// chosen. Where the catalogue comes from is static state of MessageReactionMenu, so it is pointed
// at a folder for a picker and reset when the test ends.
class EmojiPickerTest : public testui::KitTest {
 protected:
  ~EmojiPickerTest() override { MessageReactionMenu::resetForTesting(); }

  // The picker over a catalogue asset with `json`, in a popup-sized box.
  _EmojiPickerBody* picker(const QByteArray& json, QStringList recent) {
    // A new folder for each picker, so that one without a file cannot find the catalogue of the
    // picker before it.
    QTemporaryDir& dir = dirs.emplace_back();
    QDir().mkpath(dir.filePath(QStringLiteral("emoji")));
    QFile file(dir.filePath(MessageReactionMenu::kCatalogAsset));
    // A null array means that no file is written; an empty one that is not null would write an
    // empty file.
    if (!json.isNull()) {
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(json);
      // Closing flushes the bytes, so the load started below reads the whole text.
      file.close();
    }
    // Has to come before the future is asked for, so that the catalogue is loaded from this
    // folder.
    MessageReactionMenu::resetForTesting(dir.path());
    auto* body = new _EmojiPickerBody(MessageReactionMenu::emojiCatalogFuture(),
                                      std::move(recent), [this](const QString& e) { chosen << e; },
                                      win->pushPage());
    body->setGeometry(0, 0, 304, 200);
    body->show();
    // Lets the queued work run, so that callers can look at the tabs and pages right away.
    testui::VirtualTime::deliverPostedEvents();
    return body;
  }
  static QStringList titles(QTabBar* tabs) {
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i) out << tabs->tabText(i);
    return out;
  }

  // A list builds its elements in place and does not move them as it grows, so the reference taken
  // in picker() stays valid.
  std::list<QTemporaryDir> dirs;
  QStringList chosen;
};

TEST_F(EmojiPickerTest, OpensOnTheFirstCategoryUntilSomethingWasChosenAndBuildsTabsWhenShown) {
  const QByteArray three =
      R"({"categories":[{"name":"Faces","emojis":["😀","😃"]},{"name":"Food","emojis":[]},)"
      R"({"name":"Flags","emojis":["🏁"]}]})";
  _EmojiPickerBody* body = picker(three, {});
  ASSERT_FALSE(body->isLoading());
  EXPECT_EQ(titles(body->tabBar()), (QStringList{"Recent", "Faces", "Food", "Flags"}));
  // Tab 0 is "Recent", empty here, so the picker opens on tab 1, "Faces".
  EXPECT_EQ(body->tabBar()->currentIndex(), 1);
  EXPECT_EQ(body->builtPages(), 1) << "only the tab shown has a grid";
  // Showing "Food" builds a second page. The category has no emojis, so its page shows a label
  // instead of cells.
  body->tabBar()->setCurrentIndex(2);
  EXPECT_EQ(body->builtPages(), 2);
  EXPECT_EQ(body->page(2)->emptyLabel()->text(), QStringLiteral("No emojis"));

  // A tap on a cell chooses its emoji.
  body->tabBar()->setCurrentIndex(1);
  // Pages are numbered like the tabs, and this one was already built on opening.
  _EmojiGrid* grid = body->page(1);
  testui::VirtualTime::deliverPostedEvents();
  // Cells count from 0, so cell 1 is the second emoji of "Faces".
  testui::KitWindow::tap(grid->cells(), grid->cellRect(1).center());
  EXPECT_EQ(chosen, QStringList{QStringLiteral("😃")});

  // With a recent emoji it opens on "Recent".
  EXPECT_EQ(picker(three, {QStringLiteral("🔥")})->tabBar()->currentIndex(), 0);
}

TEST_F(EmojiPickerTest, AFailedCatalogueLeavesOnlyRecent) {
  // Two ways to fail: JSON without "categories", and a null array, for which picker() writes no
  // file.
  for (const QByteArray& json : {QByteArray(R"({"nothing":[]})"), QByteArray()}) {
    _EmojiPickerBody* body = picker(json, {});
    EXPECT_EQ(titles(body->tabBar()), QStringList{"Recent"});
    EXPECT_EQ(body->page(0)->emptyLabel()->text(), QStringLiteral("No recent emojis"));
  }
}

TEST(EmojiGridTest, ColumnsFollowTheWidth) {
  // The widths stand on both sides of the two steps: 6 columns at 359 but 8 at 360, and 8 at 419
  // but 10 at 420.
  const std::pair<int, int> cases[] = {{300, 6}, {359, 6}, {360, 8}, {419, 8}, {420, 10}};
  for (auto [width, columns] : cases) EXPECT_EQ(_EmojiGrid::columnsFor(width), columns) << width;
}

// Every emoji of the catalogue the build generates is drawn by the colour font: the same pixels
// in two pen colours (a monochrome fallback follows the pen), and each code point is the font's.
TEST_F(EmojiPickerTest, TheGeneratedCatalogueIsDrawnInColour) {
  MessageReactionMenu::resetForTesting();
  const EmojiCatalogResult result = MessageReactionMenu::_loadEmojiCatalog(
      PackageInfo::fromPlatform().assetsFolder + QLatin1Char('/') +
      MessageReactionMenu::kCatalogAsset);
  ASSERT_TRUE(result.catalog) << result.error.toStdString();
  // Also keeps first() below from being called on an empty list.
  ASSERT_GE(result.catalog->size(), 8);
  EXPECT_EQ(result.catalog->first().name, QStringLiteral("Smileys & Emotion"));
  QFont body = win->window->font();
  body.setPointSizeF(_EmojiGrid::kEmojiPoints);
  const QFont font = EmojiText::emojiFont(body);
  // Metrics of the emoji family by itself, to ask whether that font has a given code point.
  const QFontMetrics emojiFace{QFont(QString::fromLatin1(EmojiText::kEmojiFamily))};
  // Failing emojis are gathered and reported together at the end, so one run names them all.
  QStringList penFollowers;
  QStringList missing;
  QStringList blank;
  // The same size and format as the drawn images, since it is compared with them as a whole.
  QImage white(40, 40, QImage::Format_ARGB32_Premultiplied);
  white.fill(Qt::white);
  int count = 0;
  for (const EmojiCategory& category : *result.catalog) {
    EXPECT_NE(category.name, QStringLiteral("Component"));
    for (const QString& emoji : category.emojis) {
      ++count;
      for (char32_t cp : emoji.toUcs4()) {
        // The joiner U+200D and the variation selector U+FE0F have no picture of their own, so
        // they need not be in the font. An emoji lacking several code points is listed once for
        // each.
        if (cp != 0x200D && cp != 0xFE0F && !emojiFace.inFontUcs4(cp)) missing << emoji;
      }
      QImage images[2];
      const QColor pens[2] = {Qt::black, QColor(0, 200, 0)};
      for (int i = 0; i < 2; ++i) {
        images[i] = QImage(40, 40, QImage::Format_ARGB32_Premultiplied);
        images[i].fill(Qt::white);
        // The painter is destroyed at the end of each pass, so drawing is finished before the
        // images are compared.
        QPainter p(&images[i]);
        p.setFont(font);
        p.setPen(pens[i]);
        p.drawText(images[i].rect(), Qt::AlignCenter, emoji);
      }
      if (images[0] != images[1]) penFollowers << emoji;
      // An emoji that draws nothing looks the same in both pens and would pass the comparison
      // above, so it needs its own check.
      if (images[0] == white) blank << emoji;
    }
  }
  // With few or no emojis the three lists below could be empty without proving anything.
  EXPECT_GT(count, 1500);
  EXPECT_THAT(penFollowers, testing::IsEmpty()) << penFollowers.join(' ').toStdString();
  EXPECT_THAT(missing, testing::IsEmpty()) << missing.join(' ').toStdString();
  EXPECT_THAT(blank, testing::IsEmpty()) << blank.join(' ').toStdString();
  // No skin-tone variants.
  for (const EmojiCategory& category : *result.catalog) {
    for (const QString& emoji : category.emojis) {
      // U+1F3FB to U+1F3FF are the five skin-tone modifiers; the cast makes a failure print the
      // code point as a number.
      for (char32_t cp : emoji.toUcs4()) EXPECT_FALSE(cp >= 0x1F3FB && cp <= 0x1F3FF) << static_cast<quint32>(cp);
    }
  }
}

}  // namespace
}  // namespace tzm
