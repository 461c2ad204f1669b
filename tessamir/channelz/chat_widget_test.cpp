// The whole chat column over a scripted worker in virtual time: sending from the composer through
// the real actions, the keys, a read-only chat space, the scroll flags with the up arrow and the
// load-more call, the alias check, the menu's entries, and the rows' views kept through every
// rebuild of the column.
#include "tessamir/widget_chatz/chat_widget.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "tessamir/bloc/chat_widget_controller.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/channelz/channel_details_content.h"
#include "tessamir/channelz/channel_edit_w.h"
#include "tessamir/notify/row_options.h"
#include "tessamir/widget_chatz/alias_setup_card.h"
#include "tessamir/widget_chatz/channel_tags_selector_w.h"
#include "tessamir/widget_chatz/chat_circle_button.h"
#include "tessamir/widget_chatz/chat_column_header.h"
#include "tessamir/widget_chatz/chat_column_overlay_alias.h"
#include "tessamir/widget_chatz/chat_column_overlay_delete.h"
#include "tessamir/widget_chatz/chat_column_overlay_layer.h"
#include "tessamir/widget_chatz/chat_column_overlay_menu.h"
#include "tessamir/widget_chatz/chat_column_overlay_mood.h"
#include "tessamir/widget_chatz/chat_composer.h"
#include "tessamir/widget_chatz/chat_composer_footer.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/list_scroll_controller.h"
#include "tessamir/widgetz/styled_popup_menu_content.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir_core/view_models/relay_pool_ui.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Rows of 100 px that count their builds and remember the details flag they were given.
class TallRows final : public DynamicMessagesNotify {
 public:
  // Only creation is counted, and the content is left to updateWidget, so new and refreshed rows
  // look alike. An unchanged count therefore proves that views were reused and not made again.
  QWidget* genWidget(QWidget* context, int index, const QVariantMap& options, int count) override {
    ++built;
    auto* row = new QLabel(context);
    row->setFixedHeight(100);
    updateWidget(row, index, options, count);
    return row;
  }
  // The unchecked cast relies on the widget coming from genWidget, and the index must lie inside
  // llist. The details flag goes into a dynamic property so that tests can read it back from a
  // plain QWidget.
  void updateWidget(QWidget* widget, int index, const QVariantMap& options, int) override {
    auto* row = static_cast<QLabel*>(widget);
    row->setText(llist->at(index)->msgData.content);
    row->setProperty("details", rowoptions::showDetails(options));
  }
  int built = 0;
};

// Holds one chat space, its column state and the counting rows, and builds the column view over
// them only when a test calls make(). That gap lets a test first change the chat space, for
// example drop the alias or set it read-only. The view, the column state and the helpers share one
// controller, so a flag set through flags() is what the view sees. Time is virtual: animations and
// deferred calls move on only through advance().
class ChatWidgetTest : public testui::UiStoreTest {
 protected:
  ChatWidgetTest() {
    page = win->pushPage();
    c = channel(1);
    col = column(0, c);
    // The column state and the view get the same rows object, so a message that the actions add to
    // the column can be read from rows->llist.
    col->dynNotify = rows;
    // The chat's own rows, as the actions hand them to every view of it.
    for (int i = 29; i >= 0; --i) {
      // Counts down, so m29 is added first with 99971 and m0 last with 100000: the values rise in
      // the order of adding.
      c->addMessage(message(QStringLiteral("m") + QString::number(i), QString::fromLatin1(kMe),
                            100000 - i));
    }
    // Thirty rows of 100 px make about 3000 px of content, enough for the scroll tests to have a
    // middle and two distinct ends.
    rows->setList(c->messages());
  }

  // The view becomes a child of the page and fills it. Posted events are delivered before
  // returning, so callers meet a column whose pending layout work is done. A second call only
  // overwrites the pointer, so a test that builds again on the same page deletes the former view
  // first.
  ChatWidgetState* make() {
    chat = new ChatWidgetState({c, rows, col->controller, [this] { ++loadMores; }}, page);
    chat->setGeometry(page->rect());
    chat->show();
    testui::VirtualTime::deliverPostedEvents();
    return chat;
  }
  ChatWidgetController& flags() { return *col->controller; }
  ListScrollController& scroll() { return *col->controller->scrollController; }
  ChatComposerField* field() { return chat->composerField(); }
  ChatOverlayType open() { return chat->overlays()->state().kind; }
  // Walks only the rows the list has built at present, from firstBuilt() on, so the result can be
  // shorter than the message list and can change after scrolling.
  QList<QWidget*> rowViews() const {
    QList<QWidget*> views;
    for (int i = 0; i < chat->list()->builtCount(); ++i) {
      views << chat->list()->rowWidget(chat->list()->firstBuilt() + i);
    }
    return views;
  }
  // The menu opened from the header, and one of its entries tapped.
  void menuEntry(const QString& label) {
    // The 250 ms let the menu finish opening before its rows are searched. The helper returns
    // right after the tap, so callers must advance time themselves to see the effect. A failed
    // assertion here ends only the helper, and the calling test goes on.
    testui::KitWindow::tap(chat->header()->menuButton());
    advance(250ms);
    auto* menu = qobject_cast<ChatColumnOverlayMenu*>(chat->overlays()->content());
    ASSERT_NE(menu, nullptr);
    for (StyledMenuItemW* row : menu->menu()->rows()) {
      if (row->item().label == label) {
        testui::KitWindow::tap(row);
        return;
      }
    }
    FAIL() << "no entry " << label.toStdString();
  }
  // Unpacks the message from a recorded request: the arguments hold "data", which holds "msgMap",
  // the form that MsgData::fromMap reads.
  static MsgData sent(const QVariantMap& args) {
    return MsgData::fromMap(args.value(QStringLiteral("data")).toMap().value("msgMap").toMap());
  }

  QWidget* page;
  std::shared_ptr<ChannelStateUI> c;
  std::shared_ptr<ChatColumnState> col;
  // Made by its initializer, so it already exists when the constructor body hands it to the column
  // state.
  std::shared_ptr<TallRows> rows = std::make_shared<TallRows>();
  // Owned by the page through the parent link; some tests delete it earlier by hand.
  ChatWidgetState* chat = nullptr;
  int loadMores = 0;
};

// Sends through the real actions and reads the outcome in two places: the request recorded by the
// scripted worker and the first row of the shared list.
TEST_F(ChatWidgetTest, ReturnSendsAsTypedThroughTheActionsAndAlwaysScrollsToTheNewest) {
  make();
  chat->_expandComposer();
  advance(240ms);
  EXPECT_EQ(chat->footer()->isExpanded(), true);

  // Empty: consumed, nothing sent, still scrolled down.
  scroll().jumpTo(500);
  // Offset 0 is the newest end. The list was moved to 500 first, so arriving at 0 later proves
  // that Return scrolled even with nothing to send.
  QTest::keyClick(field(), Qt::Key_Return);
  EXPECT_TRUE(fake->requests.isEmpty());
  EXPECT_EQ(field()->toPlainText(), QString());
  advance(300ms);
  EXPECT_EQ(scroll().offset(), 0);

  // Three blanks go out as a text of three blanks, shown at once in this column.
  QTest::keyClicks(field(), QStringLiteral("   "));
  QTest::keyClick(field(), Qt::Key_Return);
  const MsgData blanks = sent(fake->lastArgs(QStringLiteral("sendMessageWithAck")));
  EXPECT_EQ(blanks.content, QStringLiteral("   "));
  EXPECT_EQ(blanks.type, MsgType::text);
  EXPECT_EQ(blanks.userUuid, QString::fromLatin1(kMe));
  // Read before any time passes, so the row comes from the local insert and does not wait for the
  // worker. New messages go to the front of the list.
  EXPECT_EQ(rows->llist->first()->msgData.content, QStringLiteral("   "));
  EXPECT_TRUE(rows->llist->first()->me);
  EXPECT_EQ(field()->toPlainText(), QString());
  EXPECT_TRUE(chat->isComposerExpanded()) << "sending keeps the composer open";

  // Shift+Return and the keypad's Enter stay in the text; emoji alone go out large.
  field()->insertPlainText(QStringLiteral("😀"));
  QTest::keyClick(field(), Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClick(field(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(field()->toPlainText(), QStringLiteral("😀\n\n"));
  // Still the one request from the three blanks: neither key sent the text.
  EXPECT_EQ(fake->requests.size(), 1);
  QTest::mouseClick(chat->footer()->expanded()->sendButton(), Qt::LeftButton);
  // The two line breaks after the emoji do not turn the message into ordinary text.
  EXPECT_EQ(sent(fake->lastArgs(QStringLiteral("sendMessageWithAck"))).type, MsgType::emoji_large);
}

TEST_F(ChatWidgetTest, TheComposerGrowsToFourLinesAndCollapsesOnlyWhenLeftEmpty) {
  make();
  chat->_expandComposer();
  advance(240ms);
  const int oneLine = chat->footer()->height();
  // Six breaks make seven lines, more than the limit, so the visible count must stop at kMaxLines
  // while the text keeps them all.
  for (int i = 0; i < 6; ++i) QTest::keyClick(field(), Qt::Key_Return, Qt::ShiftModifier);
  testui::VirtualTime::deliverPostedEvents();
  EXPECT_EQ(field()->visibleLines(), ChatComposerField::kMaxLines);
  EXPECT_GT(chat->footer()->height(), oneLine);
  // QRect::bottom() is the last row inside the rectangle, hence the + 1. The lower edge stays at
  // its margin, so the footer grows upwards.
  EXPECT_EQ(chat->footer()->geometry().bottom() + 1,
            chat->height() - ChatWidgetState::_footerMarginVertical);

  // Blank lines only: the focus leaving collapses; a text keeps the composer open.
  field()->clearFocus();
  advance(240ms);
  EXPECT_FALSE(chat->isComposerExpanded());
  EXPECT_EQ(chat->footer()->collapsed()->objectName(), QStringLiteral("composer-collapsed"));
  chat->_expandComposer();
  QTest::keyClicks(field(), QStringLiteral("draft"));
  field()->clearFocus();
  EXPECT_TRUE(chat->isComposerExpanded());
  EXPECT_EQ(chat->footer()->expanded()->objectName(), QStringLiteral("composer-expanded"));

  // A scroll the person starts takes the focus; with an empty text the composer collapses.
  field()->clear();
  field()->setFocus();
  EXPECT_TRUE(field()->hasFocus());
  // A wheel event of 120, one notch, stands for a scroll by hand. The jumpTo calls elsewhere move
  // the list from code and would not test this path.
  QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(chat->list(), &wheel);
  EXPECT_FALSE(field()->hasFocus());
  EXPECT_FALSE(chat->isComposerExpanded());
}

// While no relay of the chat space's pool is connected the header says "Offline" (a message then
// shows only its clock); the relay pushes that the store applies show and hide it.
TEST_F(ChatWidgetTest, TheHeaderShowsOfflineWhileNoRelayOfThePoolIsConnected) {
  // Registers pool 41 with relay 42 in the store. Neither is connected yet, so the header starts
  // out offline.
  ConnectionStateUI& store = ConnectionStateUI::instance();
  auto poolData = std::make_shared<RelayPoolData>(41, QStringLiteral("pool"), RelayMode::single);
  poolData->relayDbIdList = {42};
  store.addRelayPool(RelayPoolUI(poolData, false));
  ASSERT_TRUE(store.addRelayToPools(RelayData(42, QStringLiteral("R"), QStringLiteral("10.0.0.42"),
                                              4042, QStringLiteral("token-42"), 60,
                                              QStringLiteral("cuid")),
                                    {41}));
  // The chat space must point at the store's own pool object, because later pushes change the pool
  // through the store. It is set before make() so that the first build already sees it.
  c->relayPoolUI = *store.relayPoolMap.find(41);
  make();
  ChatColumnHeader* header = chat->header();
  ASSERT_TRUE(header->isOfflineShown());
  EXPECT_TRUE(header->offlineChip()->isVisible());
  EXPECT_EQ(header->offlineChip()->accessibleName(), QStringLiteral("Offline"));
  EXPECT_TRUE(header->offlineChip()->toolTip().contains(QStringLiteral("Check the relays")));
  EXPECT_GE(header->height(), header->offlineChip()->geometry().bottom());

  // Each push gives the relay's status and, separately, whether pool 41 as a whole is connected.
  // Posted events are delivered so that the header has been updated when the caller checks it.
  auto push = [&](RelayConnectionStatus status, bool poolConnected) {
    RelayConnectionStateResult result;
    result.relayDbid = 42;
    result.state = status;
    result.relayPoolConnected = {{41, poolConnected}};
    store.procRelayConnectionState(result);
    testui::VirtualTime::deliverPostedEvents();
  };
  push(RelayConnectionStatus::connected, true);
  EXPECT_FALSE(header->isOfflineShown());
  // Without the chip the header shrinks back to the height of its buttons.
  EXPECT_EQ(header->height(), ChatCircleButton::kSize);
  push(RelayConnectionStatus::error_connect, false);
  EXPECT_TRUE(header->isOfflineShown());
  testui::saveGrab(chat, QStringLiteral("offline_header"));
}

// Tries each way into the composer: a tap on the bar, the bar's buttons, the send button and the
// Return key. The header's person button is then used to show that viewing still works.
TEST_F(ChatWidgetTest, AReadOnlyChatSpaceCannotComposeButItsHeaderWorks) {
  c->isReadOnly = true;
  make();
  ChatComposerCollapsed* bar = chat->footer()->collapsed();
  testui::KitWindow::tap(bar, {bar->width() / 2, bar->height() / 2});
  EXPECT_FALSE(chat->isComposerExpanded());
  EXPECT_FALSE(bar->keyboard()->hasAction());
  EXPECT_FALSE(bar->attachOrDown()->hasAction());
  EXPECT_FALSE(chat->footer()->expanded()->sendButton()->hasAction());
  EXPECT_FALSE(field()->isEnabled());
  QTest::keyClick(field(), Qt::Key_Return);
  EXPECT_TRUE(fake->requests.isEmpty());
  testui::KitWindow::tap(chat->header()->personButton());
  EXPECT_EQ(open(), ChatOverlayType::channelDetails);
  EXPECT_TRUE(chat->overlays()->state().somebodyFirst);
}

// Offsets grow from 0 at the newest message to maxScrollExtent() at the oldest, so the "top" flags
// belong to large offsets and "bottom" to 0.
TEST_F(ChatWidgetTest, ScrollFlagsDriveTheArrowAndLoadMoreOnceAfterTheFrame) {
  make();
  EXPECT_GT(scroll().maxScrollExtent(), 1000);
  ChatCircleButton* down = chat->footer()->collapsed()->attachOrDown();
  scroll().jumpTo(300);
  EXPECT_TRUE(flags().isAtMiddle);
  EXPECT_FALSE(flags().isAtBottom);
  EXPECT_TRUE(down->hasAction());

  // Within 10 px of the oldest end: one load-more, after the frame.
  scroll().jumpTo(scroll().maxScrollExtent() - 9);
  // Both jumps, 9 and 5 px from the end, fall inside the 10 px zone, yet together they may cause
  // only one load.
  scroll().jumpTo(scroll().maxScrollExtent() - 5);
  EXPECT_TRUE(flags().isNearTop);
  EXPECT_TRUE(flags().isAtTop);
  // The call is put off until after the frame, so the count stays 0 until time is advanced.
  EXPECT_EQ(loadMores, 0);
  advance(0ms);
  EXPECT_EQ(loadMores, 1);
  // One more frame shows that resting at the end does not ask again.
  advance(16ms);
  EXPECT_EQ(loadMores, 1);

  // While loading: the triangle of dots, and no second load from a tap.
  flags().isLoading = true;
  // Going 20 px away leaves the 10 px zone, and the next jump enters it afresh. That would ask for
  // more, so a count still at 1 shows that isLoading holds it back.
  scroll().jumpTo(scroll().maxScrollExtent() - 20);
  scroll().jumpTo(scroll().maxScrollExtent());
  advance(0ms);
  EXPECT_EQ(loadMores, 1);
  EXPECT_EQ(chat->header()->arrowLook(), ChatColumnHeader::ArrowLook::loading);
  EXPECT_FALSE(chat->header()->arrowButton()->hasAction());

  // Nothing more to load: dimmed and without action.
  flags().isLoading = false;
  // isLoading was cleared just before, so hasMore alone must now take the arrow's action away.
  flags().hasMore = false;
  scroll().jumpTo(scroll().maxScrollExtent() - 20);
  scroll().jumpTo(scroll().maxScrollExtent());
  EXPECT_EQ(chat->header()->arrowLook(), ChatColumnHeader::ArrowLook::dimmed);
  EXPECT_FALSE(chat->header()->arrowButton()->hasAction());
  EXPECT_LT(qAlpha(chat->header()->arrowButton()->iconColor().rgba()), 80);

  // Away from the oldest end the arrow scrolls there in 500 ms; the down arrow goes back.
  scroll().jumpTo(100);
  ASSERT_TRUE(chat->header()->arrowButton()->hasAction());
  testui::KitWindow::tap(chat->header()->arrowButton());
  advance(250ms);
  // Halfway through the 500 ms the list must still be on its way, which tells an animation from a
  // jump.
  EXPECT_LT(scroll().offset(), scroll().maxScrollExtent());
  advance(250ms);
  EXPECT_EQ(scroll().offset(), scroll().maxScrollExtent());
  testui::KitWindow::tap(down);
  advance(300ms);
  EXPECT_EQ(scroll().offset(), 0);
  EXPECT_TRUE(flags().isAtBottom);
  EXPECT_FALSE(flags().isAtTop || flags().isAtMiddle);
}

// Steps to 199 ms and then 1 ms more, pinning the delay from both sides. The alias is missing as
// nullopt here and as an empty string in the second chat space; both count as none.
TEST_F(ChatWidgetTest, AnOwnMemberWithoutAliasGetsTheAliasCardAfter200Ms) {
  c->me->alias = std::nullopt;
  c->_name = QStringLiteral("chat\n1");  // a peer's name cannot forge a log line
  make();
  advance(199ms);
  EXPECT_EQ(open(), ChatOverlayType::none);
  advance(1ms);
  ASSERT_EQ(open(), ChatOverlayType::aliasSelector);
  EXPECT_TRUE(logged(
      QStringLiteral("[ChatW] Channel \"chat\\u000a1\" needs alias — showing overlay")));
  advance(250ms);
  win->tapAt({5, 5});
  advance(250ms);
  EXPECT_EQ(open(), ChatOverlayType::aliasSelector) << "no way out but saving";
  auto* alias = qobject_cast<ChatColumnOverlayAlias*>(chat->overlays()->content());
  ASSERT_NE(alias, nullptr);
  testui::saveGrab(win->window, QStringLiteral("alias"));
  // The answer is scripted before Save is clicked, since the sheet closes on the outcome of that
  // request.
  fake->answer("updateChannel", true);
  alias->card()->aliasField()->setText(QStringLiteral("Ann"));
  // The choice is clicked only if the card offers it; otherwise the typed alias is saved directly.
  if (QRadioButton* typed = alias->card()->radio(AliasOption::input)) {
    QTest::mouseClick(typed, Qt::LeftButton);
  }
  QTest::mouseClick(alias->card()->saveButton(), Qt::LeftButton);
  advance(250ms);
  EXPECT_FALSE(fake->lastArgs(QStringLiteral("updateChannel")).isEmpty());
  EXPECT_EQ(open(), ChatOverlayType::none);

  // Another chat space: checked again; the composer keeps its text.
  chat->_expandComposer();
  QTest::keyClicks(field(), QStringLiteral("kept"));
  auto other = channel(2);
  other->me->alias = QString();
  // The same view is handed another chat space instead of being rebuilt, which is why the composer
  // can keep its text while the alias check starts over.
  chat->setWidget({other, rows, col->controller, {}});
  advance(200ms);
  EXPECT_EQ(open(), ChatOverlayType::aliasSelector);
  EXPECT_EQ(field()->toPlainText(), QStringLiteral("kept"));
  EXPECT_EQ(rowoptions::channel(chat->rowOptions()), other);
}

// The details are opened before the 200 ms are up, so the alias check finds an overlay in place
// and must leave it. The further second shows that the card was not merely postponed.
TEST_F(ChatWidgetTest, NoAliasCardOverAnotherOverlay) {
  c->me->alias = std::nullopt;
  make();
  testui::KitWindow::tap(chat->header()->personButton());
  advance(200ms);
  EXPECT_EQ(open(), ChatOverlayType::channelDetails);
  advance(1s);
  EXPECT_EQ(open(), ChatOverlayType::channelDetails);
}

TEST_F(ChatWidgetTest, MenuEntriesSwitchToggleAndNeverRebuildTheList) {
  make();
  const QList<QWidget*> views = rowViews();
  // Baseline for the end of the test: the row widgets by address, and how many rows have been made
  // so far.
  const int built = rows->built;
  ASSERT_FALSE(views.isEmpty());

  // A switch after the menu's own close leaves the new overlay open.
  menuEntry(QStringLiteral("Settings"));
  advance(500ms);
  EXPECT_EQ(open(), ChatOverlayType::editChannel);
  testui::saveGrab(win->window, QStringLiteral("settings"));
  chat->overlays()->_hideOverlay();
  advance(250ms);

  menuEntry(QStringLiteral("Details"));
  advance(250ms);
  EXPECT_EQ(open(), ChatOverlayType::channelDetails);
  auto* details = qobject_cast<ChannelDetailsPopupContent*>(chat->overlays()->content());
  ASSERT_NE(details, nullptr);
  EXPECT_FALSE(details->somebodyFirst());
  EXPECT_FALSE(details->somebodyExpanded());
  EXPECT_TRUE(details->detailsExpanded());
  chat->overlays()->_hideOverlay();
  advance(250ms);

  // "Show All" twice: every row's details on, then back.
  menuEntry(QStringLiteral("Show All"));
  advance(250ms);
  EXPECT_EQ(open(), ChatOverlayType::none);
  for (QWidget* v : rowViews()) EXPECT_TRUE(v->property("details").toBool());
  // The menu button's long press toggles the same flag.
  QTest::mousePress(chat->header()->menuButton(), Qt::LeftButton);
  // Holding the button for 500 ms makes it a long press. The release afterwards must not count as
  // a tap too, or the menu would be open.
  advance(500ms);
  QTest::mouseRelease(chat->header()->menuButton(), Qt::LeftButton);
  EXPECT_EQ(open(), ChatOverlayType::none);
  for (QWidget* v : rowViews()) EXPECT_FALSE(v->property("details").toBool());

  // "Star": the info for 2 s, then the entry reads "Unstar".
  fake->answer("updateChannel", true);
  menuEntry(QStringLiteral("Star"));
  // Zero time is enough to run what is already due, here the scripted answer and the alert that
  // follows from it.
  advance(0ms);
  EXPECT_TRUE(alerts().join(u'\n').contains(QStringLiteral("Channel starred")));
  advance(2s);
  testui::KitWindow::tap(chat->header()->menuButton());
  advance(250ms);
  QStringList labels;
  for (StyledMenuItemW* row : qobject_cast<ChatColumnOverlayMenu*>(chat->overlays()->content())
                                  ->menu()
                                  ->rows()) {
    labels << row->item().label;
  }
  EXPECT_TRUE(labels.contains(QStringLiteral("Unstar")));
  chat->overlays()->_hideOverlay();
  advance(250ms);

  // Typing, the scroll flags, the composer's switch and the mood sheet leave the rows as built.
  chat->_expandComposer();
  QTest::keyClicks(field(), QStringLiteral("ab"));
  scroll().jumpTo(50);
  scroll().jumpTo(0);
  chat->overlays()->_showOverlay(ChatOverlayType::moodSelector);
  advance(250ms);
  auto* mood = qobject_cast<ChatColumnOverlayMood*>(chat->overlays()->content());
  ASSERT_NE(mood, nullptr);
  ASSERT_NE(mood->selector(), nullptr);
  testui::saveGrab(win->window, QStringLiteral("mood"));
  testui::KitWindow::tap(mood->selector()->cells().at(3));
  advance(250ms);
  EXPECT_TRUE(field()->toPlainText().startsWith(QStringLiteral("ab")));
  EXPECT_GT(field()->toPlainText().size(), 2);
  // The emoji goes in after "ab" and the cursor ends behind it, so typing can go on from there.
  EXPECT_EQ(field()->textCursor().position(), field()->toPlainText().size());
  EXPECT_EQ(open(), ChatOverlayType::none);

  // Scrolling may add rows at the edge; none of the first ones was made again.
  const QList<QWidget*> now = rowViews();
  for (QWidget* v : views) EXPECT_TRUE(now.contains(v));
  // Ties creation to growth: if two rows were added at the edge, both sides are 2, while remaking
  // a single old row as well would make the left side 3.
  EXPECT_EQ(rows->built - built, now.size() - views.size());
  // Proves that the column did rebuild several times, without which unchanged rows would show
  // nothing.
  EXPECT_GT(chat->rebuildCount(), 5);
}

TEST_F(ChatWidgetTest, ADeletedChatSpaceLeavesItsPageOnlyWhenThatPageIsShown) {
  Navigator* navigator = Navigator::of(page);
  ASSERT_NE(navigator, nullptr);
  // The covered case runs first because it leaves the chat's page in place for the second round;
  // the shown case removes that page.
  for (bool shown : {false, true}) {
    make();
    fake->answer("deleteChannel", true);
    menuEntry(QStringLiteral("Delete"));
    advance(250ms);
    ASSERT_EQ(open(), ChatOverlayType::deleteConfirm);
    auto* del = qobject_cast<ChatColumnOverlayDelete*>(chat->overlays()->content());
    ASSERT_NE(del, nullptr);
    // Covers the chat's page after the confirmation has opened, so the deletion finishes while
    // another page is on top.
    if (!shown) win->pushPage();
    // Counted after the covering page was pushed, so that page is not mistaken for a change made
    // by the deletion.
    const qsizetype routes = navigator->routes().size();
    del->content()->_handleDelete();
    advance(250ms);
    EXPECT_TRUE(alerts().join(u'\n').contains(QStringLiteral("Chat Space deleted successfully")));
    EXPECT_EQ(navigator->routes().size(), shown ? routes - 1 : routes) << shown;
    if (!shown) {
      EXPECT_EQ(open(), ChatOverlayType::none);
      navigator->pop();
      // The view is removed so that the next round's make() does not put a second column on the
      // same page.
      delete chat;
    }
  }
}

TEST_F(ChatWidgetTest, EditToTagsAndBackKeepsTheTypedValuesWhenTwoColumnsFit) {
  // The width is set before the view is made, because the number of columns that fit decides
  // whether the edit sheet gets an onOpenTags callback.
  win->window->resize(1400, 800);
  c->notifyAllowed = true;
  make();
  menuEntry(QStringLiteral("Settings"));
  advance(250ms);
  // Looks the form up anew on each call, since the detour replaces the sheet's content and a
  // pointer from before it must not be used afterwards. Gives null when the open overlay is not an
  // edit sheet.
  auto editOf = [this] {
    auto* sheet = qobject_cast<StyledSheetContainer*>(chat->overlays()->content());
    return sheet ? qobject_cast<ChannelEditW*>(sheet->child()) : nullptr;
  };
  ChannelEditW* edit = editOf();
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(static_cast<bool>(edit->onOpenTags()));
  edit->form()->aliasInput()->setText(QStringLiteral("typed alias"));
  edit->form()->notificationAliasInput()->setText(QStringLiteral("typed notify"));
  edit->form()->_openTagsDialog();
  advance(250ms);
  EXPECT_EQ(open(), ChatOverlayType::tagsSelector);
  auto* sheet = qobject_cast<StyledSheetContainer*>(chat->overlays()->content());
  ASSERT_NE(sheet, nullptr);
  auto* tags = qobject_cast<ChannelTagsSelectorW*>(sheet->child());
  ASSERT_NE(tags, nullptr);
  tags->_assignSuggested(QStringLiteral("Work"));
  tags->_buttonPressedSave();
  advance(250ms);
  EXPECT_EQ(open(), ChatOverlayType::editChannel);
  // Nothing is stored by the detour itself.
  EXPECT_TRUE(fake->requests.isEmpty() || fake->requests.last().name != "updateChannel");
  ASSERT_NE(editOf(), nullptr);
  EXPECT_EQ(editOf()->form()->aliasInput()->text(), QStringLiteral("typed alias"));
  EXPECT_EQ(editOf()->form()->notificationAliasInput()->text(), QStringLiteral("typed notify"));
  EXPECT_EQ(editOf()->form()->tagChips(), QStringList{QStringLiteral("Work")});
  // The typed values are parked in the overlay state only for the way back; one frame later the
  // form holds them and the parked copy is gone.
  advance(16ms);
  EXPECT_FALSE(chat->overlays()->state().editFormValues.has_value());

  // Save stores the settings and the tags the detour chose.
  fake->answerAlways("updateChannel", true);
  editOf()->_buttonPressedSave();
  advance(0ms);
  QList<QVariantMap> updates;
  for (const auto& r : fake->requests) {
    if (r.name == "updateChannel") updates << r.args.value("changes").toMap();
  }
  // One tap on Save sends two updates, the settings first and the tags second, which is why the
  // answer was scripted for every call.
  ASSERT_EQ(updates.size(), 2);
  EXPECT_EQ(updates[0].value("alias").toString(), QStringLiteral("typed alias"));
  EXPECT_EQ(updates[1].value("tags").toString(), QStringLiteral("Work"));
  advance(250ms);
  EXPECT_EQ(open(), ChatOverlayType::none);

  // In one column the edit sheet handles tags itself.
  win->window->resize(400, 800);
  // Lets the resize reach the widgets before the menu is opened at the new width.
  testui::VirtualTime::deliverPostedEvents();
  menuEntry(QStringLiteral("Settings"));
  advance(250ms);
  ASSERT_NE(editOf(), nullptr);
  EXPECT_FALSE(static_cast<bool>(editOf()->onOpenTags()));
}

// The first round saves without touching anything and must send no request; the second adds a tag.
TEST_F(ChatWidgetTest, TagsFromTheMenuAreStoredWhenChanged) {
  make();
  fake->answerAlways("updateChannel", true);
  for (bool change : {false, true}) {
    menuEntry(QStringLiteral("Tags"));
    advance(250ms);
    auto* sheet = qobject_cast<StyledSheetContainer*>(chat->overlays()->content());
    ASSERT_NE(sheet, nullptr);
    auto* tags = qobject_cast<ChannelTagsSelectorW*>(sheet->child());
    ASSERT_NE(tags, nullptr);
    if (change) tags->_assignSuggested(QStringLiteral("Family"));
    tags->_buttonPressedSave();
    advance(250ms);
    EXPECT_EQ(open(), ChatOverlayType::none);
    int updates = 0;
    // The request list is never cleared between rounds, so this is a running total: 0 after the
    // first round and 1 after the second.
    for (const auto& r : fake->requests) updates += r.name == "updateChannel" ? 1 : 0;
    EXPECT_EQ(updates, change ? 1 : 0);
  }
  EXPECT_EQ(c->tags, std::optional<QString>(QStringLiteral("Family")));
}

// Pictures of the column in both themes: the composer's two looks and every overlay kind in its
// frame (the kinds whose contents come later show their barrier alone).
TEST_F(ChatWidgetTest, EveryKindOpensInItsFrameInBothThemes) {
  c->relayPoolUI = std::make_shared<RelayPoolUI>(std::make_shared<RelayPoolData>());
  // Indexed by the numeric value of ChatOverlayType, so the order must follow the enum. The 17
  // names cover 0 to 16; a new kind needs its name here, or names[k] would read past the end.
  const char* names[] = {"none",        "details",  "mood",          "edit",
                         "share",       "tags",     "menu",          "delete",
                         "alias",       "picker",   "progress",      "export",
                         "reaction",    "reactions", "bulkExport",   "pool",
                         "messages"};
  // Qt's own widgets take the theme from the application palette and style sheet: applied here,
  // put back after.
  const QPalette palette = QApplication::palette();
  const QFont font = QApplication::font();
  const QString sheet = qApp->styleSheet();
  TzmThemeApplier applier;
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeChoice choice;
    choice.mode = mode;
    applier.apply(choice);
    advance(0ms);
    // The column draws over its host's page.
    page = win->pushPage({}, KitTheme::color(ColorRole::surface));
    // A new page for each theme, pushed after the theme was applied, because its background colour
    // is looked up at that moment.
    make();
    const QString theme = mode == ThemeMode::light ? QStringLiteral("light_")
                                                   : QStringLiteral("dark_");
    testui::saveGrab(win->window, theme + QStringLiteral("collapsed"));
    chat->_expandComposer();
    QTest::keyClicks(field(), QStringLiteral("Hello there"));
    advance(240ms);
    testui::saveGrab(win->window, theme + QStringLiteral("expanded"));
    // Starts at 1, as 0 is the kind "none", which opens nothing.
    for (int k = 1; k < kChatOverlayTypeCount; ++k) {
      const auto kind = static_cast<ChatOverlayType>(k);
      // The reaction kinds take their emoji and members from the overlay state, so both are set on
      // every round before the overlay is shown.
      chat->overlays()->state().reactionEmoji = QStringLiteral("👍");
      chat->overlays()->state().reactionMembers = QStringList{QStringLiteral("Ann")};
      // The second argument is a point in global coordinates near the menu button, for the kinds
      // that open at a position.
      chat->overlays()->_showOverlay(
          kind, chat->header()->menuButton()->mapToGlobal(QPoint(25, 25)));
      advance(250ms);
      // Without their stored inputs (a message, an attachment) these show nothing.
      const bool later = kind == ChatOverlayType::attachmentProgress ||
                         kind == ChatOverlayType::attachmentExport ||
                         kind == ChatOverlayType::reactionMenu ||
                         kind == ChatOverlayType::attachmentBulkExport;
      EXPECT_EQ(chat->overlays()->content() != nullptr, !later) << names[k];
      EXPECT_TRUE(chat->overlays()->isVisible());
      testui::saveGrab(win->window, theme + QString::fromLatin1(names[k]));
      chat->overlays()->_hideOverlay();
      advance(250ms);
      EXPECT_FALSE(chat->overlays()->isOpen()) << names[k];
    }
    // Deleted while its theme is still applied, before the next round switches the theme and
    // builds another view.
    delete chat;
  }
  // Style sheet, palette and font belong to the application object shared by the tests in this
  // process, so leaving the dark theme on would change how later tests look.
  qApp->setStyleSheet(sheet);
  QApplication::setPalette(palette);
  QApplication::setFont(font);
}

}  // namespace
}  // namespace tzm
