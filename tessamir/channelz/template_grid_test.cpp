// The painted template grid: what a click, a slide off, the keyboard and an assistive tool reach
// on each tile and its two buttons.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "tessamir/channelz/template_grid_w.h"
#include "tessamir/widgetz/kit_labels.h"
#include "tessamir/widgetz/kit_theme.h"
#include "testing/ui/kit_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using Control = TemplateGridW::Control;

// The grid sits in a real scroll area because its width, and so the side of each tile, follows
// from the viewport. The tile callbacks append to `used`, so comparing that list checks the order
// of the actions as well as which ones ran.
class TemplateGridTest : public testui::KitTest {
 protected:
  // `count` tiles named "T0", "T1"…, each action noted as "<title> <action>", in a scroll area of
  // a page of the window.
  TemplateGridW* make(int count, QSize viewport = {340, 400}, QStringList titles = {}) {
    QList<TemplateGridW::Tile> tiles;
    for (int i = 0; i < count; ++i) {
      // Indexes past the end of `titles` fall back to "T" and the number, so the default empty
      // list names every tile that way.
      const QString title =
          i < titles.size() ? titles[i] : QStringLiteral("T") + QString::number(i);
      tiles.append({.title = title,
                    .icon = MaterialGlyph::chatBubbleOutline,
                    .subtitle = i == 0 ? std::optional<QString>("Custom profile") : std::nullopt,
                    .isSelected = false,
                    .onTap = [this, title] { used << title + " tap"; },
                    .onCustomise = [this, title] { used << title + " customise"; },
                    .onQuickCreate = [this, title] { used << title + " quick"; },
                    .key = {}});
    }
    QWidget* page = win->pushPage();
    auto* layout = new QVBoxLayout(page);
    scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFixedSize(viewport);
    auto* grid = new TemplateGridW(std::move(tiles));
    // setWidget() hands the grid to the scroll area, which belongs to the page, so the pointer
    // returned to a test is borrowed.
    scroll->setWidget(grid);
    layout->addWidget(scroll);
    layout->addStretch(1);
    advance(0ms);
    return grid;
  }
  // To the widget with the focus, as a key press goes.
  void press(int key, Qt::KeyboardModifiers mods = {}) {
    QWidget* focused = QApplication::focusWidget();
    // A fatal assertion in a helper only leaves the helper: the calling test goes on after press()
    // returns.
    ASSERT_TRUE(focused);
    QTest::keyClick(focused, static_cast<Qt::Key>(key), mods);
    advance(0ms);
  }

  QScrollArea* scroll = nullptr;
  // Filled through the fixture pointer the tile callbacks capture; a test that checks several
  // actions in turn clears it in between.
  QStringList used;
};

TEST_F(TemplateGridTest, SquareTilesTwoPerRowSizedByTheScrollArea) {
  TemplateGridW* grid = make(5);
  const QRect first = grid->tileRect(0);
  EXPECT_GT(first.width(), 100);
  EXPECT_EQ(first.width(), first.height());
  EXPECT_EQ(grid->tileRect(1).top(), first.top()) << "two per row";
  EXPECT_GT(grid->tileRect(1).left(), first.right());
  EXPECT_GT(grid->tileRect(2).top(), first.bottom());
  EXPECT_EQ(grid->tileRect(4).left(), first.left());
  EXPECT_EQ(grid->height(), grid->heightForWidth(grid->width()));
  // The equality needs content taller than the viewport, as a resizable scroll area would stretch
  // a shorter grid. Five tiles make three rows: at a width of 340 that is 3 * 164 + 2 * 12 = 516,
  // above 400.
  EXPECT_EQ(grid->height(), grid->tileRect(4).bottom() + 1) << "the last row ends the grid";
}

TEST_F(TemplateGridTest, TitlesWrapOnTwoLinesAndAreCutAfter) {
  const QString two = QStringLiteral("Friends & Family");
  const QString many = QStringLiteral("A name far too long to be shown whole on two short lines");
  TemplateGridW* grid = make(3, {240, 400}, {two, many, "Chat"});
  const QFontMetrics metrics(
      KitTheme::current().font(KitLabels::bold(KitTheme::current().textTheme.titleSmall, 600)));
  // Must match the horizontal sum of kPadding in the grid's source: 12 on the left and 8 on the
  // right.
  const int width = grid->tileRect(0).width() - 20;  // the tile's side padding
  const auto height = [&](const QString& text) {
    // The very tall bounds leave the width as the only limit, so the result grows with each
    // wrapped line, as in the grid's own measuring.
    return metrics
        .boundingRect(QRect(0, 0, width, 1 << 20), Qt::AlignHCenter | Qt::TextWordWrap, text)
        .height();
  };
  // Guards the cases below: if this title fitted on one line with the current font, finding it
  // uncut would prove nothing about wrapping.
  ASSERT_EQ(height(two), height("A\nA")) << "the fixture's title takes two lines";
  EXPECT_EQ(grid->shownTitle(0), two);
  const QString cut = grid->shownTitle(1);
  EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
  // Without its last character, the ellipsis, the cut title must be an unchanged beginning of the
  // full one.
  EXPECT_TRUE(many.startsWith(cut.chopped(1)));
  EXPECT_EQ(height(cut), height(two));
  EXPECT_EQ(grid->shownTitle(2), QStringLiteral("Chat"));
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(grid);
  // Child 3 is tile 1 itself, as 1 * 3 + 0 = 3. Its name comes from the stored title and not from
  // the shortened one that is painted.
  EXPECT_EQ(list->child(3)->text(QAccessible::Name), many) << "named in full";
}

TEST_F(TemplateGridTest, ClicksReachTheTileOrItsButtonsAndASlideOffNothing) {
  // Three tiles leave the right half of the second row empty, which the row about the single tile
  // clicks on.
  TemplateGridW* grid = make(3);
  const QRect tile1 = grid->tileRect(1);
  const struct {
    const char* where;
    QPoint press;
    QPoint release;
    QStringList used;
  } rows[] = {
      {"top of a tile", QPoint(tile1.center().x(), tile1.top() + 10), {}, {"T1 tap"}},
      {"the middle of a tile", tile1.center(), {}, {"T1 tap"}},
      {"quick create", grid->controlRect(1, Control::quickCreate).center(), {}, {"T1 quick"}},
      {"customise", grid->controlRect(2, Control::customise).center(), {}, {"T2 customise"}},
      {"between tiles", QPoint(tile1.left() - 4, tile1.center().y()), {}, {}},
      {"below the last row's single tile",
       grid->tileRect(2).center() + QPoint(tile1.left(), 0),
       {},
       {}},
      {"a button, released on its tile",
       grid->controlRect(1, Control::quickCreate).center(),
       tile1.center(),
       {}},
      {"a tile, released on the next", grid->tileRect(0).center(), tile1.center(), {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.where);
    used.clear();
    QTest::mousePress(grid, Qt::LeftButton, {}, row.press);
    // A null release point means "where it was pressed", so only the two slide-off rows spell one
    // out.
    QTest::mouseRelease(grid, Qt::LeftButton, {}, row.release.isNull() ? row.press : row.release);
    advance(0ms);
    EXPECT_EQ(used, row.used);
  }
}

TEST_F(TemplateGridTest, TabWalksEachTileAndItsButtonsAndSpaceOrEnterUsesThem) {
  // The low viewport keeps the third row out of view, so that reaching it has to scroll.
  TemplateGridW* grid = make(6, {340, 200});
  grid->setFocus(Qt::TabFocusReason);
  advance(0ms);
  ASSERT_TRUE(grid->hasFocus());
  using Focus = std::pair<int, Control>;
  EXPECT_EQ(grid->focusedControl(), Focus(0, Control::tile));
  const Focus walk[] = {{0, Control::quickCreate}, {0, Control::customise}, {1, Control::tile}};
  for (const Focus& next : walk) {
    press(Qt::Key_Tab);
    EXPECT_EQ(grid->focusedControl(), next);
  }
  press(Qt::Key_Space);
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  press(Qt::Key_Return);
  // Space was pressed on tile 1; one step back is the last button of tile 0, where Return was
  // pressed.
  EXPECT_EQ(used, (QStringList{"T1 tap", "T0 customise"}));

  // The last tile's button, out of view at first, is scrolled to.
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
  // The keyboard is on item 0 * 3 + 2 = 2, and 15 steps lead to item 17, which is 5 * 3 + 2: the
  // last button of the last tile.
  for (int i = 0; i < 15; ++i) press(Qt::Key_Tab);
  EXPECT_EQ(grid->focusedControl(), Focus(5, Control::customise));
  // The viewport's rectangle in the grid's own coordinates, so it can be compared with
  // controlRect() whatever the scroll position.
  const QRect shown =
      QRect(grid->mapFrom(scroll->viewport(), QPoint(0, 0)), scroll->viewport()->size());
  EXPECT_TRUE(shown.contains(grid->controlRect(5, Control::customise)));
  // Only the last button is ruled out, not focus as such: the check holds for any other place Tab
  // leads to.
  press(Qt::Key_Tab);
  EXPECT_NE(grid->focusedControl(), std::optional<Focus>(Focus(5, Control::customise)))
      << "Tab leaves after the last button";
}

TEST_F(TemplateGridTest, AssistiveToolsSeeEachTileAndButtonByName) {
  TemplateGridW* grid = make(2);
  // Selected before the interface is queried; the selected state is read from the tile's flag, so
  // it need not wait for the fade.
  grid->setSelected(1, true);
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(grid);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->role(), QAccessible::List);
  ASSERT_EQ(list->childCount(), 2 * TemplateGridW::kControls);
  const struct {
    int child;
    QString name;
    QAccessible::Role role;
    bool selected;
  } rows[] = {
      {0, "T0", QAccessible::ListItem, false},
      {1, "Quick create", QAccessible::Button, false},
      {2, "Customise profile", QAccessible::Button, false},
      {3, "T1", QAccessible::ListItem, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.child);
    QAccessibleInterface* control = list->child(row.child);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->text(QAccessible::Name), row.name);
    EXPECT_EQ(control->role(), row.role);
    EXPECT_EQ(control->state().selected, row.selected);
    // The index must survive the round trip from child() to indexOfChild(), which assistive tools
    // use to place a child in its list.
    EXPECT_EQ(list->indexOfChild(control), row.child);
    EXPECT_EQ(control->parent(), list);
  }
  EXPECT_EQ(list->child(0)->text(QAccessible::Description), QStringLiteral("Custom profile"));
  const QRect quick = grid->controlRect(1, Control::quickCreate);
  // childAt() takes screen coordinates, hence the mapping. Child 4 is 1 * 3 + 1, the quick create
  // button of tile 1, and asking twice must give the same interface object.
  EXPECT_EQ(
      list->childAt(grid->mapToGlobal(quick.center()).x(), grid->mapToGlobal(quick.center()).y()),
      list->child(4));
  // Child 5 is the customise button of tile 1. Pressing a button and then a tile shows that both
  // kinds of child run their own callback.
  list->child(5)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  list->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(used, (QStringList{"T1 customise", "T0 tap"}));
}

}  // namespace
}  // namespace tzm
