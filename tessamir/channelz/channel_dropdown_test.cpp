// The chat-space selector: the control's text, the panel's width and height bounds, the current
// row, a sort chip re-sorting the panel and every list, and the panel going with a tap outside
// or with its control.
#include "tessamir/bloc/app_state.h"
#include "tessamir/channelz/channel_sections_notify.h"
#include "tessamir/channelz/channel_selector_dropdown_w.h"
#include "tessamir/channelz/channel_space_rows.h"
#include "tessamir/channelz/channel_spaces_column_w.h"
#include "tessamir/channelz/channel_spaces_list_w.h"
#include "tessamir/ui_utilz/overlay_host.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "testing/ui/channel_views_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using Dropdown = ChannelSelectorDropdownW;

// Each test starts from four chat spaces in the store and records selections in `chosen`, so a
// test can tell a selection from a tap that only opened, sorted or closed the panel.
class ChannelDropdownTest : public testui::ChannelViewsTest {
 protected:
  // The expected lists rest on this data: index 0 shows its alias "Zulu", index 1 is starred with
  // three new messages, and indexes 2 and 3 stay plain.
  ChannelDropdownTest() {
    for (int i = 1; i <= 4; ++i) channel(i);
    store().channelStates[0]->alias = QStringLiteral("Zulu");
    store().channelStates[1]->tags = QStringLiteral("Starred");
    store().channelStates[1]->newMsgCount = 3;
  }

  // The control is parented to `page`, which owns it unless a test deletes it first. It is 40
  // high, and the 44 in the position checks is that height plus the 4 pixel gap above the panel.
  Dropdown* control(std::shared_ptr<ChannelStateUI> current, int width = 250,
                    std::optional<QString> title = std::nullopt,
                    std::function<void()> onList = {}) {
    auto* d = new Dropdown(
        std::move(current), [this](const std::shared_ptr<ChannelStateUI>& c) { chosen << c; },
        std::move(title), std::move(onList), page);
    d->setGeometry(20, 30, width, 40);
    d->show();
    advance(16ms);
    return d;
  }
  // Flattens the panel's rows to text, with "# " before a header so that it can't pass for a chat
  // space. `content()` is dereferenced unchecked, so the panel must have been opened.
  static QStringList rows(const Dropdown* d) {
    QStringList out;
    for (const auto& row : d->content()->notifier()->rows()) {
      out << (row->header ? QStringLiteral("# ") + row->title : row->channel->name());
    }
    return out;
  }
  int entries() const { return static_cast<int>(win->overlays->entries().size()); }

  QList<std::shared_ptr<ChannelStateUI>> chosen;
};

TEST_F(ChannelDropdownTest, ControlTextTitleWinsThenNameThenHint) {
  const auto c = store().channelStates[0];
  EXPECT_EQ(control(c)->text(), QStringLiteral("Zulu"));
  EXPECT_EQ(control(c, 250, QStringLiteral("Chat Spaces List"))->text(),
            QStringLiteral("Chat Spaces List"));
  EXPECT_EQ(control(nullptr)->text(), QStringLiteral("Select channel..."));
}

TEST_F(ChannelDropdownTest, PanelIsBoundedInWidthAndHeightAndScrolls) {
  struct Case {
    int width;
    int panel;
  };
  // The panel takes the control's width, held between 280 and 400: 250 grows to 280, 320 stays,
  // 520 shrinks to 400. The top is 30 + 40 + 4 = 74.
  for (const Case& k : {Case{250, 280}, Case{320, 320}, Case{520, 400}}) {
    EXPECT_EQ(Dropdown::panelRect({20, 30}, {k.width, 40}, 300),
              QRect(20, 30 + 40 + 4, k.panel, 300));
  }
  auto* small = control(store().channelStates[0], 520);
  testui::KitWindow::tap(small);
  advance(16ms);
  ASSERT_TRUE(small->isOpen());
  // The content's geometry is relative to the panel, so the panel's position is added before
  // comparing it with a point mapped into the overlay area.
  const QRect card = small->content()->geometry().translated(small->panel()->pos());
  EXPECT_EQ(card.topLeft(), small->mapTo(win->overlays->area(), QPoint(0, 44)));
  EXPECT_EQ(card.width(), 400);
  EXPECT_LT(card.height(), 450);
  // A second tap on the control closes the panel.
  testui::KitWindow::tap(small);
  advance(16ms);
  EXPECT_FALSE(small->isOpen());

  // Forty chat spaces are more than the panel can show, so its height stops at 450 and the rows
  // become taller than the list that scrolls them.
  for (int i = 5; i <= 40; ++i) channel(i);
  auto* d = control(store().channelStates[0], 250);
  testui::KitWindow::tap(d);
  advance(16ms);
  EXPECT_EQ(d->content()->height(), 450);
  EXPECT_GT(d->content()->rowsHeight(), d->content()->list()->height());
  EXPECT_EQ(d->content()->width(), 280);
}

TEST_F(ChannelDropdownTest, ShowsSectionsMarksTheCurrentRowAndSelects) {
  // The current chat space is found by uuid, not by object.
  auto current = std::make_shared<ChannelStateUI>(*store().channelStates[2]);
  auto* d = control(current);
  testui::KitWindow::tap(d);
  advance(16ms);
  // Smart: the starred one is scored, the others never seen go under "Remaining".
  EXPECT_EQ(rows(d), (QStringList{"# Smart", "chat 2", "# Remaining", "Zulu", "chat 3", "chat 4"}));
  ChannelSpaceRowW* marked = nullptr;
  for (auto* row : d->content()->findChildren<ChannelSpaceRowW*>()) {
    if (row->isCurrent()) marked = row;
  }
  ASSERT_NE(marked, nullptr);
  // The marked row holds the store's object, not the copy given to the control, and the tap below
  // hands on that same object.
  EXPECT_EQ(marked->channel(), store().channelStates[2]);
  EXPECT_TRUE(marked->menuButtonRect().isEmpty());
  testui::KitWindow::tap(marked);
  advance(16ms);
  EXPECT_EQ(chosen, QList{store().channelStates[2]});
  EXPECT_FALSE(d->isOpen());
  EXPECT_EQ(entries(), 0);
}

// A plain list and a column stand beside the dropdown to show that the sort choice goes through
// shared state and reaches views that were never tapped.
TEST_F(ChannelDropdownTest, SortChipResortsPanelAndEveryListAndFoldsTheChips) {
  auto* list = new ChannelSpacesListW([](const auto&) {}, page);
  list->setGeometry(0, 100, 300, 500);
  list->show();
  auto* column = new ChannelSpacesColumnW([](const auto&) {}, page);
  column->setGeometry(300, 100, 200, 500);
  column->show();
  bool listAsked = false;
  auto* d = control(store().channelStates[0], 250, std::nullopt, [&] { listAsked = true; });
  testui::KitWindow::tap(d);
  advance(16ms);
  const int closedHeight = d->content()->height();
  testui::KitWindow::tap(d->content()->sortHeader());
  advance(300ms);
  EXPECT_TRUE(d->content()->chipsShown());
  EXPECT_GT(d->content()->height(), closedHeight);
  // Stops the test here if the count differs, since the chip is picked by index below.
  ASSERT_EQ(d->content()->chips().size(), 10);
  ASSERT_NE(d->content()->channelListAction(), nullptr);
  // A-Z is the seventh option.
  testui::KitWindow::tap(d->content()->chips()[6]);
  advance(300ms);
  EXPECT_EQ(state().sortOption, SortOption::alphabetical);
  EXPECT_EQ(rows(d), (QStringList{"Zulu", "chat 2", "chat 3", "chat 4"}));
  EXPECT_FALSE(d->content()->chipsShown());
  EXPECT_EQ(d->content()->chipsArea()->height(), 0);
  EXPECT_TRUE(d->isOpen());
  const QStringList flat = {"Zulu", "chat 2", "chat 3", "chat 4"};
  // Both views are read through their common base. Header rows have no channel and are skipped, so
  // only the order of the chat spaces is compared.
  for (const ChannelSpacesView* view :
       {static_cast<ChannelSpacesView*>(list), static_cast<ChannelSpacesView*>(column)}) {
    QStringList names;
    for (const auto& row : view->notifier()->rows()) {
      if (row->channel) names << row->channel->name();
    }
    EXPECT_EQ(names, flat);
  }
  // Picking a sort option leaves the panel open and must not count as choosing a chat space.
  EXPECT_TRUE(chosen.isEmpty());

  // "Chat Spaces List" runs its action and closes the panel.
  testui::KitWindow::tap(d->content()->sortHeader());
  advance(300ms);
  testui::KitWindow::tap(d->content()->channelListAction());
  advance(16ms);
  EXPECT_TRUE(listAsked);
  EXPECT_FALSE(d->isOpen());
}

// `control()` is called without `onList` here, and an empty callback means that no action widget
// is made.
TEST_F(ChannelDropdownTest, ChipsAreaWithoutListActionShowsChipsOnly) {
  auto* d = control(store().channelStates[0]);
  testui::KitWindow::tap(d);
  advance(16ms);
  EXPECT_EQ(d->content()->channelListAction(), nullptr);
}

TEST_F(ChannelDropdownTest, TapOutsideClosesAndTheControlTakesItsPanelAlong) {
  auto* d = control(store().channelStates[0]);
  testui::KitWindow::tap(d);
  advance(16ms);
  EXPECT_EQ(entries(), 1);
  // In page coordinates the panel covers x 20 to 300 and, at its tallest, y 74 to 524, so this
  // point misses both panel and control.
  win->tapAt(QPoint(450, 700));
  advance(16ms);
  EXPECT_FALSE(d->isOpen());
  EXPECT_EQ(entries(), 0);
  EXPECT_TRUE(chosen.isEmpty());

  // The panel follows its control and goes with it.
  testui::KitWindow::tap(d);
  advance(16ms);
  d->move(60, 50);
  advance(16ms);
  EXPECT_EQ(d->content()->mapTo(win->overlays->area(), QPoint(0, 0)),
            d->mapTo(win->overlays->area(), QPoint(0, 44)));
  // The overlay entry must be gone as soon as the control is deleted. The content widget is looked
  // for only after another `advance`, which leaves room for deferred deletion.
  delete d;
  EXPECT_EQ(entries(), 0);
  advance(16ms);
  EXPECT_EQ(win->window->findChild<DropdownContent*>(), nullptr);
}

}  // namespace
}  // namespace tzm
