// The sectioned home list and chat-space column: rows and headers reused by identity, collapsed
// sections kept across sort changes, scroll positions kept per list, and the column's overlays
// (menu placement, one overlay replacing another mid-close, the sheet's outside taps).
#include <QApplication>
#include <QHelpEvent>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include "tessamir/bloc/app_state.h"
#include "tessamir/channelz/channel_details_content.h"
#include "tessamir/channelz/channel_sections_notify.h"
#include "tessamir/channelz/channel_space_rows.h"
#include "tessamir/channelz/channel_spaces_column_w.h"
#include "tessamir/channelz/channel_spaces_list_w.h"
#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/widget_chatz/channel_tags_selector_w.h"
#include "tessamir/widget_chatz/chat_column_overlay_delete.h"
#include "tessamir/widget_chatz/chat_column_overlay_layer.h"
#include "tessamir/widget_chatz/chat_column_overlay_menu.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/list_scroll_controller.h"
#include "tessamir/widgetz/styled_popup_menu_content.h"
#include "testing/ui/channel_views_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

class ChannelListsTest : public testui::ChannelViewsTest {
 protected:
  // Chat 1 has two tags and so belongs to two sections, chat 2 has one, and chats 3 to 6 have
  // none. Chat 3 gets a name that looks like markup.
  ChannelListsTest() {
    for (int i = 1; i <= 6; ++i) channel(i);
    store().channelStates[0]->tags = QStringLiteral("Work, Family");
    store().channelStates[1]->tags = QStringLiteral("Work");
    store().channelStates[2]->alias = QStringLiteral("<i>Zed</i>");
  }

  // Titles of headers ("# title") and names of rows, as the list shows them now.
  static QStringList shownRows(const ChannelSectionsNotify* notify) {
    QStringList out;
    for (const auto& row : notify->rows()) {
      if (row->header) {
        out << QStringLiteral("# ") + row->title;
      } else if (row->channel) {
        out << row->channel->name();
      }
    }
    return out;
  }
  // Serves the list and the column alike, as both take a tap action and a parent. The page owns
  // the view; a test deletes it earlier only when it needs it gone. The 16 ms let it lay out and
  // build its rows.
  template <class View>
  View* show(int width = 400) {
    auto* view = new View([this](const std::shared_ptr<ChannelStateUI>& c) { tapped << c; }, page);
    view->setGeometry(0, 0, width, 700);
    view->show();
    advance(16ms);
    return view;
  }
  // Writing the option alone tells nobody, so the notification has to follow before the views sort
  // again.
  void sortBy(SortOption option) {
    state().sortOption = option;
    state().appStateNotify->notify();
    advance(16ms);
  }
  // Hidden rows are passed over, as they may no longer stand for anything on show. A chat space
  // listed under two tags has two rows, of which the first found is returned; null means none is
  // visible.
  ChannelSpaceRowW* rowOf(const ChannelSpacesView* view, const QString& name) const {
    for (auto* row : view->findChildren<ChannelSpaceRowW*>()) {
      if (row->isVisible() && row->channel()->name() == name) return row;
    }
    return nullptr;
  }

  QList<std::shared_ptr<ChannelStateUI>> tapped;
};

TEST_F(ChannelListsTest, SectionsRowsAndTapsWithViewsReusedByIdentity) {
  auto* list = show<ChannelSpacesListW>();
  sortBy(SortOption::tags);
  // Chat 1 appears once under each of its tags. Its tags are stored as "Work, Family", so the
  // space after the comma must not end up in the title. The untagged section comes last, although
  // "Untagged" sorts before "Work".
  EXPECT_EQ(shownRows(list->notifier()),
            (QStringList{"# Family", "chat 1", "# Work", "chat 1", "chat 2", "# Untagged",
                         "<i>Zed</i>", "chat 4", "chat 5", "chat 6"}));
  ChannelSpaceRowW* zed = rowOf(list, QStringLiteral("<i>Zed</i>"));
  ASSERT_NE(zed, nullptr);
  // Names are text, never markup: the row paints what the data says.
  EXPECT_EQ(zed->nameLines(), QStringList{"<i>Zed</i>"});

  // A rebuild with the same rows keeps every view; a chat space changed in place is redrawn.
  QList<QWidget*> before;
  // Collects the widgets of the built range by pointer. Equal lists before and after the
  // notification mean that the same widgets were kept in the same order, not merely equal ones.
  for (int i = 0; i < list->list()->builtCount(); ++i) {
    before << list->list()->rowWidget(list->list()->firstBuilt() + i);
  }
  // The record is changed in place, so the row's identity stays the same and only its content
  // differs. 999 is already shown as "999+".
  store().channelStates[2]->newMsgCount = 999;
  state().appStateNotify->notify();
  advance(16ms);
  QList<QWidget*> after;
  for (int i = 0; i < list->list()->builtCount(); ++i) {
    after << list->list()->rowWidget(list->list()->firstBuilt() + i);
  }
  EXPECT_EQ(before, after);
  EXPECT_EQ(zed->badgeText(), QStringLiteral("999+"));

  // A tap on a row runs the action; a press on its menu button does not.
  testui::KitWindow::tap(zed, QPoint(60, zed->height() / 2));
  ASSERT_EQ(tapped.size(), 1);
  EXPECT_EQ(tapped[0]->dbid, 3);
  testui::KitWindow::tap(zed, zed->menuButtonRect().center());
  advance(400ms);
  EXPECT_EQ(tapped.size(), 1);
  bool menu = false;
  // Looks for a visible menu only, since findChildren() also returns hidden ones.
  for (auto* m : win->window->findChildren<StyledPopupMenuContent*>()) menu |= m->isVisible();
  EXPECT_TRUE(menu);
}

// A name too long for its row ends in "…" (two lines in the list, one in a column's dropdown)
// and shows whole in a tooltip over it; a name that fits has none.
TEST_F(ChannelListsTest, ALongNameIsCutWithAnEllipsisAndShownWholeOnHover) {
  const QString longName = QStringLiteral(
      "Weekend hiking and climbing club of the northern valley, with friends of friends and "
      "their friends too");
  auto c = channel(40);
  c->_name = longName;
  // Sends the tooltip event straight to the row, with no need for a pointer or a delay. QToolTip's
  // text belongs to the whole application and could stem from an earlier row, so it counts only if
  // this row accepted the event.
  const auto tipAt = [](ChannelSpaceRowW* row) {
    QToolTip::hideText();
    const QPoint over(row->width() / 3, row->height() / 2);
    QHelpEvent help(QEvent::ToolTip, over, row->mapToGlobal(over));
    QApplication::sendEvent(row, &help);
    return help.isAccepted() ? QToolTip::text() : QString();
  };
  for (ChannelRowLook look : {ChannelRowLook::list, ChannelRowLook::dropdown}) {
    auto* row = new ChannelSpaceRowW(look, c, false, {}, {}, page);
    // The height depends on the look and on the lines the name takes at this width.
    row->setGeometry(0, 0, 260, row->heightForWidth(260));
    row->show();
    const QStringList lines = row->nameLines();
    ASSERT_EQ(lines.size(), look == ChannelRowLook::list ? 2 : 1);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    EXPECT_EQ(tipAt(row), longName);
    c->_name = QStringLiteral("Work");
    // Passes the same pointer with a new name behind it, so setChannel() must lay the name out
    // again rather than stop because the record is unchanged.
    row->setChannel(c, false);
    EXPECT_EQ(tipAt(row), QString());
    // Both looks share the record, so the long name is put back for the next one.
    c->_name = longName;
    delete row;
  }
}

// Three states are told apart: before a relay pool is set the tint is a theme colour, with a
// disconnected pool it is a muted grey at alpha 150, and with a connected one it is the member's
// own avatar colour, in both looks.
TEST_F(ChannelListsTest, AvatarTintFollowsTheConnection) {
  const auto c = store().channelStates[0];
  c->me->avatarColorValue = 0xff123456;
  EXPECT_EQ(ChannelSpaceRowW::tintFor(*c, ChannelRowLook::list),
            KitTheme::color(ColorRole::inversePrimary));
  c->relayPoolUI = std::make_shared<RelayPoolUI>(std::make_shared<RelayPoolData>(), false);
  QColor muted = KitTheme::color(ColorRole::onSurfaceVariant);
  muted.setAlpha(150);
  EXPECT_EQ(ChannelSpaceRowW::tintFor(*c, ChannelRowLook::dropdown), muted);
  c->relayPoolUI->isConnected = true;
  for (ChannelRowLook look : {ChannelRowLook::list, ChannelRowLook::dropdown}) {
    EXPECT_EQ(ChannelSpaceRowW::tintFor(*c, look), QColor::fromRgba(0xff123456));
  }
}

// The collapsed state is kept under the section's title, so it has to outlast a sort that does not
// show the section at all.
TEST_F(ChannelListsTest, CollapsedSectionStaysCollapsedThroughAnotherSort) {
  auto* list = show<ChannelSpacesListW>();
  ASSERT_EQ(shownRows(list->notifier()).first(), QStringLiteral("# Smart"));
  ChannelSectionHeaderW* smart = nullptr;
  for (auto* h : list->findChildren<ChannelSectionHeaderW*>()) {
    if (h->title() == QLatin1String("Smart")) smart = h;
  }
  ASSERT_NE(smart, nullptr);
  testui::KitWindow::tap(smart);
  advance(16ms);
  EXPECT_FALSE(smart->isExpanded());
  const QStringList collapsed = shownRows(list->notifier());
  sortBy(SortOption::tags);
  // Makes sure the other sort really changed the rows; otherwise the comparison after switching
  // back would prove nothing.
  EXPECT_NE(shownRows(list->notifier()), collapsed);
  sortBy(SortOption::smart);
  EXPECT_EQ(shownRows(list->notifier()), collapsed);
  EXPECT_FALSE(list->notifier()->isExpanded(QStringLiteral("Smart")));
}

TEST_F(ChannelListsTest, TenThousandChatSpacesBuildOnlyWhatIsInView) {
  QList<std::shared_ptr<ChannelStateUI>> all = store().channelStates;
  // Adds 9,994 to the six of the fixture. They are built directly and handed over in one call,
  // which spares a store update for each.
  for (int i = 7; i <= 10'000; ++i) {
    all << std::make_shared<ChannelStateUI>(
        i, SomebodyStateUI(QString::fromLatin1(kMe), QStringLiteral("Me")),
        QStringLiteral("chat ") + QString::number(i),
        QHash<QString, std::shared_ptr<SomebodyStateUI>>{}, 1,
        QStringLiteral("channel-uuid-") + QString::number(i));
  }
  store().setChannelStates(all);
  auto* column = show<ChannelSpacesColumnW>();
  EXPECT_EQ(column->sortedChannelStates().size(), 10'000);
  // All are sorted, but the view is 700 high, so only a small part may have widgets.
  EXPECT_LT(column->list()->builtCount(), 100);
}

TEST_F(ChannelListsTest, ScrollPositionsAreKeptPerList) {
  // Sixty rows make both lists longer than their 700 height, so the jumps below are not cut short.
  for (int i = 7; i <= 60; ++i) channel(i);
  auto* list = show<ChannelSpacesListW>();
  auto* column = show<ChannelSpacesColumnW>();
  advance(16ms);
  // The offsets are checked without advancing the time: a jump must be stored at once, each list
  // under its own key.
  list->list()->controller()->jumpTo(300);
  column->list()->controller()->jumpTo(120);
  EXPECT_EQ(state().scrollOffsets.value(QStringLiteral("ChannelListPage")), 300);
  EXPECT_EQ(state().scrollOffsets.value(QStringLiteral("DesktopChannelSpacesListColumn")), 120);
  delete list;
  // A new list has to pick up the stored offset by itself, as nothing of the deleted one is left.
  auto* again = show<ChannelSpacesListW>();
  advance(16ms);
  EXPECT_EQ(again->list()->controller()->offset(), 300);
}

TEST_F(ChannelListsTest, ColumnMenuIsPlacedWithinTheColumn) {
  // The press and the expected top left corner of the menu are both in the column's coordinates.
  struct Case {
    int width;
    int height;
    QPoint press;
    QPoint topLeft;
  };
  // The menu is 200 wide and centred on the press, then kept 8 from the column's edges. At width
  // 300 its left may run from 8 to 92: a press at 290 asks for 190 and gets 92, one at 20 asks for
  // -80 and gets 8, and one at 150 gets 50. At width 210 the right limit is 2, which beats the 8
  // on the left.
  const Case cases[] = {
      {300, 700, {290, 100}, {92, 100}},
      {300, 700, {20, 100}, {8, 100}},
      // 8 entries are 400 high: 100 above the bottom it opens above the press, 8 clear of it.
      {300, 700, {150, 600}, {50, 192}},
      // Narrower than 216: the right edge wins.
      {210, 700, {20, 100}, {2, 100}},
      // Above the press would leave the column: the top stays 8 from its edge.
      {300, 420, {150, 300}, {50, 8}},
  };
  for (const Case& k : cases) {
    auto* column = show<ChannelSpacesColumnW>(k.width);
    // show() makes every view 700 high, so the case's own height is set here, before the menu is
    // placed.
    column->resize(k.width, k.height);
    column->openMenu(store().channelStates[0], column->mapToGlobal(k.press));
    advance(300ms);
    auto* menu = qobject_cast<ChatColumnOverlayMenu*>(column->overlays()->content());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->geometry(), QRect(k.topLeft, QSize(200, 400))) << k.width << " " << k.press.x();
    EXPECT_EQ(menu->menu()->rows().size(), 8);
    delete column;
  }
}

TEST_F(ChannelListsTest, ColumnOverlaysReplaceEachOtherAndCloseByTheirOwnRules) {
  auto* column = show<ChannelSpacesColumnW>(360);
  const auto c = store().channelStates[1];
  column->openMenu(c, column->mapToGlobal(QPoint(300, 80)));
  advance(300ms);
  EXPECT_EQ(column->overlayType(), ColumnOverlayType::channelMenu);

  // An entry closes the menu and shows its overlay in the same run: no reset in between.
  auto* menu = qobject_cast<ChatColumnOverlayMenu*>(column->overlays()->content());
  ASSERT_NE(menu, nullptr);
  StyledMenuItemW* del = menu->menu()->rows().last();
  ASSERT_EQ(del->item().label, QStringLiteral("Delete"));
  testui::KitWindow::tap(del);
  // Checked while the change is still running and again after it has ended: the end of the menu's
  // closing must not reset the overlay that followed it.
  advance(100ms);
  EXPECT_EQ(column->overlayType(), ColumnOverlayType::deleteConfirm);
  EXPECT_EQ(column->overlayChannel(), c);
  advance(300ms);
  EXPECT_EQ(column->overlayType(), ColumnOverlayType::deleteConfirm);
  auto* confirm = qobject_cast<ChatColumnOverlayDelete*>(column->overlays()->content());
  ASSERT_NE(confirm, nullptr);

  // A show while the hide runs back restarts the run and keeps the new overlay.
  column->_hideOverlay();
  advance(100ms);
  // No chat space is passed, so the one of the overlay being hidden has to be kept.
  column->_showOverlay(ColumnOverlayType::channelDetails);
  advance(400ms);
  EXPECT_EQ(column->overlayType(), ColumnOverlayType::channelDetails);
  EXPECT_EQ(column->overlayChannel(), c);
  EXPECT_TRUE(qobject_cast<ChannelDetailsPopupContent*>(column->overlays()->content()));
  EXPECT_TRUE(column->overlays()->isVisible());

  // Deleting returns the column to its plain list.
  column->_showOverlay(ColumnOverlayType::deleteConfirm);
  advance(300ms);
  // The overlay was replaced in between, so its content is fetched again; the earlier pointer must
  // not be used any more.
  confirm = qobject_cast<ChatColumnOverlayDelete*>(column->overlays()->content());
  ASSERT_NE(confirm, nullptr);
  // The answer is prepared before the tap that sends the request.
  fake->answer("deleteChannel", true);
  testui::KitWindow::tap(confirm->content()->deleteButton());
  advance(400ms);
  EXPECT_EQ(column->overlayType(), ColumnOverlayType::none);
  EXPECT_EQ(column->overlayChannel(), nullptr);
  EXPECT_FALSE(column->overlays()->isVisible());
  // The test's own pointer keeps the record alive, so it can still be looked up after its removal.
  EXPECT_FALSE(store().channelStates.contains(c));
}

TEST_F(ChannelListsTest, ColumnMenuEntriesOpenTheirOverlaysInTheColumn) {
  auto* column = show<ChannelSpacesColumnW>(420);
  const auto c = store().channelStates[0];
  c->relayPoolUI = std::make_shared<RelayPoolUI>(std::make_shared<RelayPoolData>());
  // Seven of the menu's eight entries. The remaining one, the star, opens no overlay and is
  // checked after the loop.
  const std::pair<const char*, ColumnOverlayType> cases[] = {
      {"Details", ColumnOverlayType::channelDetails},
      {"Settings", ColumnOverlayType::editChannel},
      {"Share", ColumnOverlayType::shareChannel},
      {"Tags", ColumnOverlayType::tagsSelector},
      {"Relay Pool", ColumnOverlayType::relayPoolDetails},
      {"Messages", ColumnOverlayType::messages},
      {"Delete", ColumnOverlayType::deleteConfirm},
  };
  for (const auto& [label, type] : cases) {
    column->openMenu(c, column->mapToGlobal(QPoint(380, 60)));
    advance(300ms);
    auto* menu = qobject_cast<ChatColumnOverlayMenu*>(column->overlays()->content());
    ASSERT_NE(menu, nullptr) << label;
    StyledMenuItemW* entry = nullptr;
    for (StyledMenuItemW* row : menu->menu()->rows()) {
      if (row->item().label == QLatin1String(label)) entry = row;
    }
    ASSERT_NE(entry, nullptr) << label;
    testui::KitWindow::tap(entry);
    advance(400ms);
    EXPECT_EQ(column->overlayType(), type) << label;
    // The layer's kind has to agree with the column's own mapping for the type, or the right
    // content would sit in the wrong kind of frame.
    EXPECT_EQ(column->overlays()->state().kind, ChannelSpacesColumnW::layerKind(type)) << label;
    ASSERT_NE(column->overlays()->content(), nullptr) << label;
    // Nothing opened over the window: the column holds it.
    EXPECT_TRUE(column->isAncestorOf(column->overlays()->content())) << label;
    // Brings the column back to no overlay, so the next entry does not start from the previous
    // one's state.
    column->_hideOverlay();
    advance(400ms);
    EXPECT_EQ(column->overlayType(), ColumnOverlayType::none);
  }
  // The star toggles in place, with its alert.
  fake->answer("updateChannel", true);
  column->openMenu(c, column->mapToGlobal(QPoint(380, 60)));
  advance(300ms);
  auto* menu = qobject_cast<ChatColumnOverlayMenu*>(column->overlays()->content());
  ASSERT_NE(menu, nullptr);
  // The star is entry 6, just before "Delete", the last of the eight.
  testui::KitWindow::tap(menu->menu()->rows()[6]);
  advance(400ms);
  EXPECT_EQ(column->overlayType(), ColumnOverlayType::none);
  EXPECT_TRUE(alerts().contains(QStringLiteral("[INFO] Channel starred")));
}

TEST_F(ChannelListsTest, ColumnSheetClosesOnATapBesideItNotOnIt) {
  // At 460 the column is 60 wider than the sheet, which leaves room for a tap beside it.
  auto* column = show<ChannelSpacesColumnW>(460);
  const auto c = store().channelStates[0];
  column->_showOverlay(ColumnOverlayType::tagsSelector, c);
  advance(400ms);
  auto* tags = column->findChild<ChannelTagsSelectorW*>();
  ASSERT_NE(tags, nullptr);
  QWidget* sheet = column->overlays()->content();
  // The sheet area starts 20 below the column's top.
  EXPECT_GE(sheet->mapTo(column, QPoint(0, 0)).y(), 20);
  testui::KitWindow::tap(sheet, QPoint(sheet->width() / 2, 30));
  advance(400ms);
  EXPECT_EQ(column->overlayType(), ColumnOverlayType::tagsSelector);
  // Beside the sheet (the column is wider than its 400).
  const QPoint beside = sheet->mapTo(column, QPoint(-10, sheet->height() / 2));
  // A tap goes to the widget it is given, without looking up what lies at that point. The child
  // found there is therefore used if there is one, and otherwise the layer itself.
  testui::KitWindow::tap(column->overlays()->childAt(beside) ? column->overlays()->childAt(beside)
                                                             : column->overlays(),
                         beside);
  advance(400ms);
  EXPECT_EQ(column->overlayType(), ColumnOverlayType::none);
  // Nothing changed: nothing stored.
  EXPECT_EQ(asked("updateChannel"), 0);
}

}  // namespace
}  // namespace tzm
