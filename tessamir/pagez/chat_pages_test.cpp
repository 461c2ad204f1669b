// The single-column and multi-column chat pages over the scripted worker bridge, in virtual time.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "tessamir/channelz/channel_list_page.h"
#include "tessamir/channelz/channel_selector_dropdown_w.h"
#include "tessamir/channelz/channel_spaces_column_w.h"
#include "tessamir/dialogs/intro_wizard_dialog.h"
#include "tessamir/pagez/chat_page.h"
#include "tessamir/pagez/chat_responsive_page.h"
#include "tessamir/pagez/host_pages.h"
#include "tessamir/relayz/relay_list_page.h"
#include "tessamir/settingz/log_viewer_pages.h"
#include "tessamir/ui_utilz/page_context.h"
#include "tessamir/widget_chatz/chat_composer.h"
#include "tessamir/widget_chatz/chat_widget.h"
#include "tessamir/widgetz/desktop_aware_app_bar.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "tessamir/widgetz/list_scroll_controller.h"
#include "testing/ui/qt_messages.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Rows of one fixed height, so the list's extent is known.
class FixedRows final : public DynamicMessagesNotify {
 public:
  // The list calls this for a row's widget. The label gets no text, since the checks read scroll
  // offsets and not content. At 100 px a row, 20 messages make 2000 px, which is more than the 800
  // px window can show.
  QWidget* genWidget(QWidget* context, int, const QVariantMap&, int) override {
    auto* row = new QLabel(context);
    row->setFixedHeight(100);
    return row;
  }
  // The rows show nothing of their message, so there is nothing to refresh when one changes.
  void updateWidget(QWidget*, int, const QVariantMap&, int) override {}
};

// Puts a real navigator, the app state and a fake worker behind the pages. Virtual time moves
// through advance(), so a page change or a worker answer takes effect once the test advances.
// Tests build chat spaces with channel() or withMessages(), open a page with openChat() or
// openColumns(), then look at the route names, the columns and the requests the fake has recorded.
class ChatPagesTest : public testui::UiStoreTest {
 protected:
  // Route names resolve here as they would in the app, and a name that is not listed gives null.
  // The single chat page has no entry because it needs a chat space and a notifier, which a bare
  // name cannot carry.
  ChatPagesTest() {
    win = std::make_unique<testui::KitWindow>(
        QSize(500, 800), [](const QString& name, const QVariant&) -> std::unique_ptr<Route> {
          std::function<QWidget*()> build;
          if (name == QLatin1String("/chat_responsive")) {
            build = [] { return new ChatResponsivePage(); };
          } else if (name == QLatin1String("/settings")) {
            build = [] { return new SettingsPage(); };
          } else if (name == QLatin1String("/ChannelListPage")) {
            build = [] { return new ChannelListPage(); };
          } else if (name == QLatin1String("/LogViewerPage")) {
            build = [] { return new LogViewerPage(); };
          } else if (name == QLatin1String("/EventsViewerPage")) {
            build = [] { return new EventsViewerPage(); };
          } else {
            return nullptr;
          }
          return AlertCapableMixin::_createInstantPageRoute(build, name);
        });
    // ChatPage subscribes to this observer when it is first shown. It has to watch the navigator
    // for didPushNext() and didPopNext() to reach the page when another route covers or uncovers
    // it.
    win->navigator->addObserver(&state().routeObserver);
    LayoutSwitchPages& pages = LayoutSwitchPages::instance();
    // The layout switch makes its pages through these process-wide builders. The chatPage builder
    // takes the notifier first while the ChatPage constructor takes the chat space first, hence
    // the swapped arguments below.
    pages.channelList = [] { return new ChannelListPage(); };
    pages.chatPage = [](std::shared_ptr<DynamicMessagesNotify> n,
                        std::shared_ptr<ChannelStateUI> c) { return new ChatPage(c, n); };
    pages.chatResponsive = [] { return new ChatResponsivePage(); };
  }
  ~ChatPagesTest() override {
    // Undoes both registrations of the constructor: the navigator must not keep a pointer to the
    // observer, and the builders are process-wide, so they would otherwise carry over into the
    // next test.
    win->navigator->removeObserver(&state().routeObserver);
    LayoutSwitchPages::instance() = {};
  }

  void resizeTo(int width) {
    // The height stays at 800, so just the column count can change. The advance runs the work the
    // resize has queued for the next turn; a caller that expects a whole layout switch advances
    // once more.
    win->window->resize(width, 800);
    advance(0ms);
  }
  // A chat space with `count` messages, one a minute.
  std::shared_ptr<ChannelStateUI> withMessages(qint64 dbid, int count) {
    auto c = channel(dbid);
    // A higher index is a newer message: with a count of 3 the times are the base, the base plus
    // 60 000 ms and the base plus 120 000 ms.
    for (int i = 0; i < count; ++i) {
      c->addMessage(message(QStringLiteral("m") + QString::number(i), QStringLiteral("u1"),
                            1'700'000'000'000 + i * 60'000));
    }
    return c;
  }
  // The single chat page for `c`, opened as the list does, pushed under `name`.
  ChatPage* openChat(const std::shared_ptr<ChannelStateUI>& c, const QString& name = {},
                     std::shared_ptr<DynamicMessagesNotify> notify = nullptr) {
    // A caller passes its own notifier to control the row heights; otherwise the app state
    // supplies the usual one. Either way the list is filled before the page is built, because the
    // page's constructor already reads the row count.
    if (!notify) notify = state().newDynamicMessagesNotify();
    notify->setList(c->messages());
    AppActionsUI::viewChannel(c);
    // The builder below writes to this local by reference, so it has to run before this function
    // returns. A page that was never built, or is already gone, comes back as null, which callers
    // can assert on.
    QPointer<ChatPage> page;
    win->navigator->push(AlertCapableMixin::_createInstantPageRoute(
        [&page, c, notify] {
          page = new ChatPage(c, notify);
          return page.data();
        },
        name));
    advance(0ms);
    return page;
  }
  ChatResponsivePage* openColumns() {
    // The predicate refuses every route, so the whole history goes and the columns page becomes
    // the root. The cast yields null if some other page ended up on top.
    win->navigator->pushNamedAndRemoveUntil(QStringLiteral("/chat_responsive"),
                                            [](const Route*) { return false; });
    advance(0ms);
    advance(0ms);
    return qobject_cast<ChatResponsivePage*>(win->navigator->currentRoute()->widget());
  }
  QStringList routeNames() const {
    QStringList names;
    // The order runs from the root to the page on top, so first() is the root and last() the
    // current page.
    for (Route* r : win->navigator->routes()) names << r->name();
    return names;
  }
  QStringList columnNames() const {
    QStringList out;
    for (const auto& column : state().chatColumns) {
      // A column without a chat space appears as a dash, which keeps the positions of the others
      // readable in a comparison.
      out << (column->channel ? column->channel->name() : QStringLiteral("-"));
    }
    return out;
  }
  // Every back arrow shown on a page of the history has a route beneath it to go back to.
  void expectNoBackArrowWithoutTarget() const {
    const QList<Route*> routes = win->navigator->routes();
    for (DesktopAwareAppBar* bar : win->root->findChildren<DesktopAwareAppBar*>()) {
      Route* route = routeOf(bar);
      // Bars outside a route and bars without an arrow have nothing to prove. For the rest, index
      // 0 is the root with nothing beneath it and -1 is a route no longer in the history, so both
      // fail the check below.
      if (!route || !bar->backButton()) continue;
      EXPECT_GT(routes.indexOf(route), 0) << route->name().toStdString();
    }
  }
  int viewChannelMinusOne() const {
    int n = 0;
    for (const auto& r : fake->requestsNamed(QStringLiteral("viewChannel"))) {
      // A viewChannel request with -1 is what the worker gets when a chat page closes without
      // another chat taking its place. The comparison adds 1 for such a request and 0 for others.
      n += r.args.value(QStringLiteral("channelDbid")).toLongLong() == -1;
    }
    return n;
  }
};

// After a restart the page holds the newest 20 messages. Each arrival at the oldest loaded row
// asks once, however it got there and however long it stays; leaving and coming back asks again.
TEST_F(ChatPagesTest, ReachingTheTopByWheelDragOrKeysAsksForAnOlderPageOncePerArrival) {
  auto x = withMessages(1, 20);
  auto rows = std::make_shared<FixedRows>();
  ChatPage* page = openChat(x, {}, rows);
  ASSERT_TRUE(page);
  // The page's arrival reaches the views through the page's own notifier.
  state().messagesNotify = rows;
  ListScrollController* scroll = page->scrollController();
  DynamicListWidget* list = page->column()->list();
  const auto asked = [&] { return fake->requestsNamed(QStringLiteral("getPrevMsgs")).size(); };
  // A page of `count` messages older than any held.
  int older = 0;
  const auto olderPage = [&](int count) {
    // The counter lives outside the lambda and goes on from call to call, so a second page gets
    // new texts and times still further back. The base time lies far before that of
    // withMessages(), which makes these rows older than any of the first 20.
    QList<std::shared_ptr<MsgDataUI>> out;
    for (int i = 0; i < count; ++i, ++older) {
      out << message(QStringLiteral("old") + QString::number(older), QStringLiteral("u1"),
                     1'600'000'000'000 - older * 60'000);
    }
    return out;
  };
  const auto wheelUp = [&] {
    // An angle delta of 120 is one wheel notch, and a positive value turns towards the older rows.
    // The pixel delta stays empty, so the list has to work from the angle.
    QWheelEvent wheel(QPointF(100, 300), QPointF(100, 300), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list, &wheel);
  };
  const auto dragDown = [&](int pixels) {
    // Pulling the content down reveals older rows, so the offset grows. The pointer moves in steps
    // of 25 px: a pull of 400 px sends 17 moves, from y 200 to y 600, before the release.
    QTest::mousePress(list, Qt::LeftButton, {}, QPoint(100, 200));
    for (int y = 200; y <= 200 + pixels; y += 25) QTest::mouseMove(list, QPoint(100, y));
    QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(100, 200 + pixels));
  };
  const auto key = [&](Qt::Key k) {
    QTest::keyClick(list, k);
    advance(0ms);
  };
  // The list is reversed: offset 0 is the newest row and the largest offset the oldest. The 10 px
  // of slack accept a position that has not come to rest exactly on the edge.
  const auto atTop = [&] { return scroll->offset() >= scroll->maxScrollExtent() - 10; };
  // The jumps below start up to 300 px short of the top. With a smaller extent they would land on
  // the newest row and not in the middle.
  ASSERT_GT(scroll->maxScrollExtent(), 500);
  EXPECT_EQ(list->focusPolicy(), Qt::StrongFocus);

  // Wheel: one notch from 30 px below the top ends 10 px past it, short of any overscroll band.
  fake->fail(QStringLiteral("getPrevMsgs"), QStringLiteral("[GetPrevMessagesCmd] busy"));
  // Leaving the newest row makes the page note the middle, so the wheel step that follows counts
  // as a fresh arrival at the top.
  scroll->jumpTo(scroll->maxScrollExtent() - 30);
  advance(0ms);
  wheelUp();
  advance(1s);
  EXPECT_EQ(asked(), 1);
  EXPECT_TRUE(atTop());
  EXPECT_FALSE(page->controller().isLoading) << "a failed page ends the loading look";
  // Staying at the top (more wheel, the spring back) asks nothing more.
  wheelUp();
  advance(1s);
  wheelUp();
  advance(1s);
  EXPECT_EQ(asked(), 1);

  // Drag: away from the top, then pulled back to it.
  testui::FakeWorkerBridge::Held held = fake->hold(QStringLiteral("getPrevMsgs"));
  // Moving 300 px away clears the page's at-top flag. Without that the next arrival would be taken
  // for staying there and would ask for nothing.
  scroll->jumpTo(scroll->maxScrollExtent() - 300);
  advance(0ms);
  dragDown(400);
  // The pull of 400 px is longer than the 300 px to the top, so the list is held past its end
  // until it springs back.
  EXPECT_GT(scroll->offset(), scroll->maxScrollExtent());
  advance(1s);
  EXPECT_EQ(asked(), 2);
  EXPECT_TRUE(page->controller().isLoading);
  // The page arrives: the rows on screen stay where they were, the older ones wait above.
  const double reading = scroll->offset();
  // The offset is measured from the newest row, so 20 rows joining at the far end raise the extent
  // and leave the offset as it was. The same offset is then no longer the top, which makes the
  // next arrival possible.
  held.release(olderPage(20));
  advance(0ms);
  EXPECT_EQ(page->dynNotify->rowCount(), 40);
  EXPECT_EQ(scroll->offset(), reading);
  EXPECT_FALSE(page->controller().isLoading);
  EXPECT_TRUE(page->controller().hasMore);
  EXPECT_FALSE(atTop());

  // Keys: PageUp until the top asks once, more PageUp and Home there ask nothing.
  fake->answer(QStringLiteral("getPrevMsgs"), QList<std::shared_ptr<MsgDataUI>>());
  // The limit of 20 presses ends the loop if the list stops moving, and the assertion after it
  // then reports the failure.
  for (int i = 0; i < 20 && !atTop(); ++i) key(Qt::Key_PageUp);
  ASSERT_TRUE(atTop());
  key(Qt::Key_PageUp);
  key(Qt::Key_Home);
  advance(100ms);
  EXPECT_EQ(asked(), 3);
  // That page was empty: the history is all here, and coming back asks nothing.
  EXPECT_FALSE(page->controller().hasMore);
  // End goes to offset 0 and clears the at-top flag, so the Home that follows is a true new
  // arrival. That it asks for nothing is therefore due to hasMore being false and not to the
  // once-per-arrival rule.
  key(Qt::Key_End);
  EXPECT_EQ(scroll->offset(), 0);
  EXPECT_TRUE(page->controller().isAtBottom);
  key(Qt::Key_Home);
  advance(100ms);
  EXPECT_TRUE(atTop());
  EXPECT_EQ(asked(), 3);
}

// Message texts draw through a cached picture: making it must not repaint the label inside its
// own paint, while the chat is shown, scrolled and grabbed.
TEST_F(ChatPagesTest, AChatShownAndScrolledRepaintsNothingRecursively) {
  // Stands before the chat is built, so that warnings from the very first paints are caught too.
  testui::QtMessagesSeen recursive(QStringLiteral("Recursive repaint"));
  auto x = channel(1);
  // This chat uses the normal rows and not FixedRows, because the drawing of the message labels is
  // what is examined. Markup, an emoji, a link and two alternating senders vary what has to be
  // drawn.
  for (int i = 0; i < 40; ++i) {
    x->addMessage(message(QStringLiteral("message %1 with a <b>few</b> words 😀 and a link "
                                         "https://example.org/%1")
                              .arg(i),
                          i % 2 ? QStringLiteral("u1") : QStringLiteral("u2"),
                          1'700'000'000'000 + i * 60'000));
  }
  ChatPage* page = openChat(x);
  ASSERT_TRUE(page);
  DynamicListWidget* list = page->column()->list();
  ASSERT_GT(page->scrollController()->maxScrollExtent(), 500);
  // A grab draws the whole window at once into a picture, which is another way into the labels'
  // paint code than an ordinary repaint.
  win->window->grab();
  // Each round scrolls two notches towards older rows, then paints the window directly and through
  // a grab, so rows that have just come into view are drawn both ways.
  for (int i = 0; i < 6; ++i) {
    QWheelEvent wheel(QPointF(100, 300), QPointF(100, 300), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list, &wheel);
    advance(100ms);
    win->window->repaint();
    win->window->grab();
  }
  QTest::keyClick(list, Qt::Key_End);
  advance(1s);
  win->window->grab();
  EXPECT_TRUE(recursive.seen().isEmpty()) << recursive.seen().size() << " recursive repaints";
}

TEST_F(ChatPagesTest, HomeFromTheNewestRowAsksOnceAndLoadingBlocksForceLoadMore) {
  auto x = withMessages(1, 40);
  ChatPage* page = openChat(x, {}, std::make_shared<FixedRows>());
  ASSERT_TRUE(page);
  // Holding the answer back keeps the page in its loading state for as long as the checks below
  // need it.
  testui::FakeWorkerBridge::Held held = fake->hold(QStringLiteral("getPrevMsgs"));
  // Home goes from the newest row to the oldest in one step. The page must notice this arrival
  // even if no position in the middle was ever reported.
  QTest::keyClick(page->column()->list(), Qt::Key_Home);
  advance(0ms);
  ListScrollController* scroll = page->scrollController();
  EXPECT_EQ(scroll->offset(), scroll->maxScrollExtent());
  EXPECT_EQ(fake->requestsNamed(QStringLiteral("getPrevMsgs")).size(), 1);
  EXPECT_TRUE(page->controller().isLoading);

  // Returns at the isLoading check, so the request count stays at 1. This is the same entry the
  // column's own load-more callback uses.
  page->forceLoadMore();
  advance(100ms);
  EXPECT_EQ(fake->requestsNamed(QStringLiteral("getPrevMsgs")).size(), 1);
  // Ends the held request, so that none is left waiting when the fixture is torn down.
  held.release(QList<std::shared_ptr<MsgDataUI>>());
  advance(0ms);
}

TEST_F(ChatPagesTest, ACoveredPageOffersTheJumpArrowForNewMessages) {
  auto x = withMessages(1, 5);
  ChatPage* page = openChat(x);
  // The covering route makes the observer call didPushNext(), which turns the page's visible flag
  // off. The message must arrive after this, since a visible page leaves its at-bottom flag alone
  // in newItemAddedCallback().
  win->pushPage(QStringLiteral("/cover"));
  advance(0ms);
  EXPECT_FALSE(page->isRouteVisible());
  x->addMessage(message(QStringLiteral("new"), QStringLiteral("u1"), 1'800'000'000'000));
  AppActionsUI::notifyUI(x);
  EXPECT_FALSE(page->controller().isAtBottom);
  win->navigator->pop();
  advance(0ms);
  EXPECT_TRUE(page->isRouteVisible());
}

TEST_F(ChatPagesTest, TheSelectorSwitchesInPlaceAndOnlyBackTellsTheWorker) {
  auto x = withMessages(1, 3);
  auto y = withMessages(2, 3);
  // Gives the chat page a route beneath it, so that the pop at the end has somewhere to go.
  win->pushPage(QStringLiteral("/list"));
  ChatPage* page = openChat(x);
  page->selector()->choose(x);  // the same chat space: nothing
  advance(0ms);
  EXPECT_EQ(win->navigator->currentRoute()->widget(), page);
  // The page replaces itself by one for the other chat space and marks itself as navigating away.
  // Its destructor then does not tell the worker that the chat was left, which is why the count
  // below is still 0. The old page pointer must not be used after this.
  page->selector()->choose(y);
  advance(0ms);
  auto* next = qobject_cast<ChatPage*>(win->navigator->currentRoute()->widget());
  ASSERT_TRUE(next);
  EXPECT_EQ(next->channelStateUI, y);
  // The first page was pushed without a name, so this name shows that the route on top is the
  // replacement.
  EXPECT_EQ(routeNames().last(), QStringLiteral("/chatpage"));
  EXPECT_EQ(state().currentChannel, y);
  EXPECT_EQ(viewChannelMinusOne(), 0);
  // This page was not replaced by another chat, so its destructor reports the return to the list,
  // and the worker gets its one request with -1.
  win->navigator->pop();
  advance(0ms);
  EXPECT_EQ(viewChannelMinusOne(), 1);
}

// Counts the paints a widget gets.
class PaintCounter final : public QObject {
 public:
  // The watched widget does not own the counter. Qt drops a filter object by itself once that
  // object is destroyed, so a counter on the stack is enough.
  explicit PaintCounter(QWidget* watched) { watched->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // Returning false lets the event go on to the widget. Returning true would swallow the paint
    // that is being counted.
    return false;
  }
};

TEST_F(ChatPagesTest, TheTitleAndTheColumnHeaderFollowAnAliasChange) {
  auto x = withMessages(1, 3);
  ChatPage* page = openChat(x);
  ChannelSelectorDropdownW* title = page->selector();
  EXPECT_EQ(title->accessibleName(), QStringLiteral("chat 1"));
  PaintCounter counter(title);
  // Lets the paints of the opening finish first, so that the increase measured below comes from
  // the new name.
  advance(100ms);
  const int paintsBefore = counter.paints;

  fake->answer(QStringLiteral("updateChannel"), true);
  start(AppActionsUI::updateChannelSettings(x, QStringLiteral("Renamed"), QString(), std::nullopt,
                                            false));
  advance(100ms);
  EXPECT_EQ(title->text(), QStringLiteral("Renamed"));
  EXPECT_EQ(title->accessibleName(), QStringLiteral("Renamed"));
  EXPECT_GT(counter.paints, paintsBefore) << "the title is drawn again";

  state().initChatColumns(2);
  state().setColumnChannel(0, x);
  win->window->resize(1200, 800);
  openColumns();
  ASSERT_EQ(routeNames(), QStringList{"/chat_responsive"});
  fake->answer(QStringLiteral("updateChannel"), true);
  start(AppActionsUI::updateChannelSettings(x, QStringLiteral("Again"), QString(), std::nullopt,
                                            false));
  advance(100ms);
  QStringList headers;
  for (auto* selector :
       win->navigator->currentRoute()->widget()->findChildren<ChannelSelectorDropdownW*>(
           QStringLiteral("columnSelector"))) {
    // Headers that are not on screen do not count: the new name has to be on one the person can
    // see.
    if (selector->isVisible()) headers << selector->text();
  }
  EXPECT_TRUE(headers.contains(QStringLiteral("Again"))) << headers.join(", ").toStdString();
}

TEST_F(ChatPagesTest, CrossingTwoColumnsSwitchesOnceEachWay) {
  auto x = withMessages(1, 3);
  // The result is not needed, but the store now holds a second chat space for the second column to
  // show.
  withMessages(2, 3);
  win->window->resize(747, 800);
  win->navigator->pushNamed(QStringLiteral("/ChannelListPage"));
  // The widths are one pixel apart around the limit: 747 px gives one chat column and 748 px gives
  // two. The chat opens at 747 because the page merely records the first width it sees and
  // compares from the second on.
  advance(0ms);
  openChat(x, QStringLiteral("/chatpage"));
  resizeTo(748);
  advance(0ms);
  EXPECT_EQ(routeNames(), QStringList{"/chat_responsive"});
  // Both the chat page and the layout switch react to the same resize. A second columns page here
  // would mean that both of them had acted.
  EXPECT_EQ(win->root->findChildren<ChatResponsivePage*>().size(), 1);
  ASSERT_FALSE(state().chatColumns.empty());
  EXPECT_EQ(state().chatColumns[0]->channel, x);

  advance(400ms);
  resizeTo(747);
  advance(0ms);
  // Going narrow rebuilds two routes, the list as root and the chat over it. The chat shown is the
  // one from column 0, so the person stays in the same conversation.
  EXPECT_EQ(routeNames(), (QStringList{"/ChannelListPage", "/chatpage"}));
  auto* chat = qobject_cast<ChatPage*>(win->navigator->currentRoute()->widget());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->channelStateUI, x);
  EXPECT_EQ(state().currentChannel, x);
}

// Each switch replaces the whole history: the page it shows is the root (or the single chat page
// over the list), and no back arrow is left that has nothing to go back to.
TEST_F(ChatPagesTest, SwitchingLayoutsLeavesNoBackArrowWithoutATarget) {
  auto x = withMessages(1, 3);
  withMessages(2, 3);
  win->window->resize(747, 800);
  win->navigator->pushNamedAndRemoveUntil(QStringLiteral("/ChannelListPage"),
                                          [](const Route*) { return false; });
  advance(0ms);
  openChat(x, QStringLiteral("/chatpage"));
  expectNoBackArrowWithoutTarget();
  // The widths alternate between wide and narrow, first one pixel to either side of the limit and
  // then well away from it, so each round causes a switch.
  for (int width : {748, 747, 1200, 500}) {
    SCOPED_TRACE(width);
    advance(400ms);
    resizeTo(width);
    advance(0ms);
    advance(0ms);
    const bool wide = width >= 748;
    EXPECT_EQ(routeNames(), wide ? QStringList{"/chat_responsive"}
                                 : (QStringList{"/ChannelListPage", "/chatpage"}));
    expectNoBackArrowWithoutTarget();
    Route* top = win->navigator->currentRoute();
    const auto* bar = top->widget()->findChild<DesktopAwareAppBar*>();
    ASSERT_TRUE(bar);
    // The single chat page's arrow goes back to the list; the columns page has none.
    EXPECT_EQ(bar->backButton() != nullptr, !wide);
  }
  auto* bar = win->navigator->currentRoute()->widget()->findChild<DesktopAwareAppBar*>();
  ASSERT_TRUE(bar && bar->backButton());
  // The last width was narrow, so the arrow exists. Tapping it shows that the route beneath is
  // really the list and not just an entry in the history.
  testui::KitWindow::tap(bar->backButton());
  advance(0ms);
  EXPECT_EQ(routeNames(), QStringList{"/ChannelListPage"});
}

// The log viewers the admin page opens in the last column stay over the columns and go back to
// them; a viewer closed after the window narrowed brings the single-column layout.
TEST_F(ChatPagesTest, ALogViewerOverTheColumnsStaysAndGoesBack) {
  channel(1);
  channel(2);
  channel(3);
  win->window->resize(1200, 800);
  // A guarded pointer, because the checks further down must tell whether this very page outlived
  // the viewers or was replaced by a new one.
  QPointer<ChatResponsivePage> page = openColumns();
  ASSERT_TRUE(page);
  page->_onSettingsNavigate(SettingsNavigationTarget::testPage);
  // 1200 px gives three columns, so index 2 is the last one, where settings and their sub-pages
  // are shown.
  auto* admin = qobject_cast<TestPage*>(page->contentOf(2));
  ASSERT_TRUE(admin);
  for (const char* viewer : {"log", "event log"}) {
    SCOPED_TRACE(viewer);
    ASSERT_TRUE(admin->press(QString::fromLatin1(viewer)));
    advance(0ms);
    advance(400ms);
    ASSERT_EQ(routeNames().size(), 2);
    EXPECT_EQ(routeNames().first(), QStringLiteral("/chat_responsive"));
    auto* shown = qobject_cast<LogLinesPage*>(win->navigator->currentRoute()->widget());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    auto* bar = shown->findChild<DesktopAwareAppBar*>();
    ASSERT_TRUE(bar && bar->backButton());
    testui::KitWindow::tap(bar->backButton());
    advance(0ms);
    advance(0ms);
    EXPECT_EQ(routeNames(), QStringList{"/chat_responsive"});
    ASSERT_TRUE(page);
    EXPECT_EQ(win->navigator->currentRoute()->widget(), page.data());
    EXPECT_EQ(page->lastColumnView(), _LastColumnView::testPage);
    EXPECT_EQ(columnNames(), (QStringList{"chat 1", "chat 2", "chat 3"}));
  }

  ASSERT_TRUE(admin->press(QStringLiteral("log")));
  advance(400ms);
  // The width is now too small for two columns, but the viewer covers the columns page, so the
  // history stays as it is. The switch to the single-column layout follows when the viewer is
  // popped.
  resizeTo(700);
  advance(400ms);
  EXPECT_EQ(routeNames(), (QStringList{"/chat_responsive", "/LogViewerPage"}));
  win->navigator->pop();
  advance(0ms);
  advance(0ms);
  EXPECT_EQ(routeNames().first(), QStringLiteral("/ChannelListPage"));
  expectNoBackArrowWithoutTarget();
}

TEST_F(ChatPagesTest, TheLockKeepsColumnsFromGrowingAndUnlockingRefillsThem) {
  channel(1);
  channel(2);
  channel(3);
  win->window->resize(1200, 800);
  ChatResponsivePage* page = openColumns();
  ASSERT_TRUE(page);
  advance(0ms);
  EXPECT_EQ(columnNames(), (QStringList{"chat 1", "chat 2", "chat 3"}));
  // The lock stops growth but not shrinking: at 1121 px the third column goes, and back at 1200 px
  // it does not return.
  page->_toggleColumnGrowthLock();
  EXPECT_EQ(page->lockButton()->toolTip(), QStringLiteral("Columns locked (no auto-expand)"));
  resizeTo(1121);
  EXPECT_EQ(columnNames(), (QStringList{"chat 1", "chat 2"}));
  resizeTo(1200);
  EXPECT_EQ(columnNames(), (QStringList{"chat 1", "chat 2"}));
  // Unlocking needs no further resize. The width already has room for three columns, so the third
  // comes back and takes the chat space not yet shown.
  page->_toggleColumnGrowthLock();
  advance(0ms);
  EXPECT_EQ(page->lockButton()->toolTip(), QStringLiteral("Columns unlocked (auto-expand)"));
  EXPECT_EQ(columnNames(), (QStringList{"chat 1", "chat 2", "chat 3"}));
}

TEST_F(ChatPagesTest, SavedColumnsComeBackByFingerprintAndNoUuidIsStored) {
  auto a = channel(1);
  auto b = channel(2);
  channel(3);
  // Has to be stored before the page opens, since the page restores its columns while opening. The
  // middle column has no saved chat space, so it takes the one the other two leave over, chat 3.
  AppInitPrefs::instance().setColumnChannelUuids(
      {Zlog::fingerprint(a->uuid), QString(), Zlog::fingerprint(b->uuid)});
  // Index 5 does not exist among three columns. The page drops it and writes the corrected list
  // back, which leaves index 1 alone.
  AppInitPrefs::instance().setColumnChatSpacesListIndices({1, 5});
  win->window->resize(1200, 800);
  ChatResponsivePage* page = openColumns();
  advance(0ms);
  EXPECT_EQ(columnNames(), (QStringList{"chat 1", "chat 3", "chat 2"}));
  EXPECT_EQ(page->chatSpacesListColumns(), QSet<int>{1});
  EXPECT_EQ(AppInitPrefs::instance().getColumnChatSpacesListIndices(), QList<int>{1});
  EXPECT_TRUE(qobject_cast<ChannelSpacesColumnW*>(page->contentOf(1)));

  // Reads the stored file itself and not the preferences object, so it sees what was really
  // written. The fingerprint must be in it, and the common beginning of the raw uuids must be in
  // neither the file nor the log.
  QFile ini(temp.filePath(QStringLiteral("preferences.ini")));
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  const QString stored = QString::fromUtf8(ini.readAll());
  EXPECT_TRUE(stored.contains(Zlog::fingerprint(b->uuid)));
  EXPECT_FALSE(stored.contains(QStringLiteral("channel-uuid-")));
  EXPECT_FALSE(logged(QStringLiteral("channel-uuid-")));
  EXPECT_TRUE(logged(QStringLiteral("[CRP] Restoring saved channels: ") +
                     Zlog::fingerprint(a->uuid)));
}

TEST_F(ChatPagesTest, ADropSwapsColumnsWithTheirChatViewAndAForeignDropIsRefused) {
  channel(1);
  channel(2);
  channel(3);
  win->window->resize(1200, 800);
  ChatResponsivePage* page = openColumns();
  advance(0ms);
  page->_showChannelListInColumn(0);
  auto* chat = qobject_cast<ChatWidgetState*>(page->contentOf(2));
  ASSERT_TRUE(chat);
  // The draft exists in this widget alone, so finding it after the swap shows that the chat view
  // was moved and not built again.
  chat->composerField()->setPlainText(QStringLiteral("draft"));

  // Takes ownership of the data: each call needs a fresh object, which is deleted once the drop
  // has been handled.
  const auto drop = [&](QMimeData* data, int onto) {
    page->dropColumnOn(data, onto);
    advance(0ms);
    delete data;
  };
  auto* foreign = new QMimeData();
  // Three drops that must change nothing: column data naming another page, plain text without the
  // column format, and this page's own data with index 7 where just 0 to 2 exist.
  foreign->setData(ChatResponsivePage::kColumnMime, "another-page:0");
  drop(foreign, 2);
  auto* text = new QMimeData();
  text->setText(QStringLiteral("0"));
  drop(text, 2);
  auto* outOfRange = page->columnDragData(0);
  outOfRange->setData(ChatResponsivePage::kColumnMime,
                      outOfRange->data(ChatResponsivePage::kColumnMime).replace(":0", ":7"));
  drop(outOfRange, 2);
  EXPECT_EQ(columnNames(), (QStringList{"chat 1", "chat 2", "chat 3"}));

  // Columns 0 and 2 trade places with everything that belongs to them: chat space, view and chat
  // key. The mark for the chat spaces list moves along from 0 to 2.
  drop(page->columnDragData(0), 2);
  EXPECT_EQ(columnNames(), (QStringList{"chat 3", "chat 2", "chat 1"}));
  EXPECT_EQ(page->chatSpacesListColumns(), QSet<int>{2});
  EXPECT_EQ(page->contentOf(0), chat);
  EXPECT_EQ(state().chatColumns[0]->chatKey, chat);
  EXPECT_EQ(chat->composerField()->toPlainText(), QStringLiteral("draft"));
  EXPECT_TRUE(qobject_cast<ChannelSpacesColumnW*>(page->contentOf(2)));
}

TEST_F(ChatPagesTest, TheLastColumnShowsSettingsRelaysAndChatProfiles) {
  channel(1);
  channel(2);
  win->window->resize(800, 800);
  ChatResponsivePage* page = openColumns();
  advance(0ms);
  testui::KitWindow::tap(page->settingsButton());
  advance(0ms);
  auto* settings = qobject_cast<SettingsPage*>(page->contentOf(1));
  ASSERT_TRUE(settings);
  // The button is a toggle: a second tap while settings are shown brings the chat back.
  testui::KitWindow::tap(page->settingsButton());
  EXPECT_TRUE(qobject_cast<ChatWidgetState*>(page->contentOf(1)));
  testui::KitWindow::tap(page->settingsButton());
  testui::KitWindow::tap(page->relaysButton());
  EXPECT_TRUE(qobject_cast<RelayListPage*>(page->contentOf(1)));
  testui::KitWindow::tap(page->settingsButton());
  // Fetched again, because settings were closed and reopened since the first pointer was taken.
  settings = qobject_cast<SettingsPage*>(page->contentOf(1));
  ASSERT_TRUE(settings && settings->chatProfilesButton());
  testui::KitWindow::tap(settings->chatProfilesButton());
  advance(0ms);
  auto* profiles = qobject_cast<ChatProfilesPage*>(page->contentOf(1));
  ASSERT_TRUE(profiles);
  // Closing chat profiles leads one level up to settings and not all the way to the chat.
  testui::KitWindow::tap(profiles->closeButton());
  advance(0ms);
  EXPECT_TRUE(qobject_cast<SettingsPage*>(page->contentOf(1)));
  EXPECT_EQ(page->lastColumnView(), _LastColumnView::settings);
}

TEST_F(ChatPagesTest, EmbeddedSettingsOpenTheirSubPagesInTheSameColumn) {
  channel(1);
  channel(2);
  win->window->resize(1200, 800);
  ChatResponsivePage* page = openColumns();
  advance(0ms);
  // Derived from the page and not written as a number, so the test follows the column count that
  // the width gives.
  const int last = page->_columnCount() - 1;
  ASSERT_GE(last, 1);
  // Call this while the column shows something else: the button toggles, so with settings already
  // open the tap would close them.
  auto settings = [&] {
    testui::KitWindow::tap(page->settingsButton());
    advance(0ms);
    return qobject_cast<SettingsPage*>(page->contentOf(last));
  };
  SettingsPage* s = settings();
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->closeButton());
  QTest::mouseDClick(s->titleLabel(), Qt::LeftButton);
  advance(0ms);
  EXPECT_TRUE(qobject_cast<TestPage*>(page->contentOf(last))) << "the admin page, not a route";
  EXPECT_NE(win->navigator->currentRoute()->name(), QStringLiteral("/TestPage"));

  // Pairs the button that opens a sub-page with the view the last column must then report. The
  // getter is a member pointer because the settings page may be a new object in each round.
  const struct {
    QWidget* (SettingsPage::*row)() const;
    _LastColumnView view;
  } rows[] = {{&SettingsPage::chatProfilesButton, _LastColumnView::chatProfiles},
              {&SettingsPage::helpButton, _LastColumnView::introWizard}};
  for (const auto& row : rows) {
    page->settingsButton()->click();  // from the admin page or the last row back to the chat
    advance(0ms);
    // After the click above, the column may show the chat or settings already. Tapping just in the
    // first case avoids closing settings again.
    if (!qobject_cast<SettingsPage*>(page->contentOf(last))) s = settings();
    s = qobject_cast<SettingsPage*>(page->contentOf(last));
    ASSERT_TRUE(s);
    QTest::mouseClick((s->*row.row)(), Qt::LeftButton);
    advance(0ms);
    EXPECT_EQ(page->lastColumnView(), row.view);
  }
  EXPECT_TRUE(qobject_cast<IntroWizardDialog*>(page->contentOf(last)));
}

TEST_F(ChatPagesTest, AJoinedInviteMissingFromTheStoreShowsTheErrorAndTheCodeStaysOutOfTheLog) {
  channel(1);
  channel(2);
  win->window->resize(800, 800);
  ChatResponsivePage* page = openColumns();
  advance(0ms);
  // Built directly and not through channel(), so the store does not hold it. The lookup after
  // joining therefore finds nothing.
  auto offered = std::make_shared<ChannelStateUI>(
      77, SomebodyStateUI(QString::fromLatin1(kMe), QStringLiteral("Me")),
      QStringLiteral("offered"), QHash<QString, std::shared_ptr<SomebodyStateUI>>{}, 1,
      QStringLiteral("channel-uuid-offered"));
  fake->answer(QStringLiteral("getSharedChannel"),
               SharedChannelAnswer{SharePkgResult::success, offered, {}});
  // The capital letters matter: the log is expected to hold the fingerprint of the lower-case
  // form, so both spellings are searched for at the end.
  const QString code = QStringLiteral("5E1F0C3A-1111-4222-8333-944455556666");
  page->_onWizardInviteCode(code);
  advance(100ms);
  EXPECT_EQ(page->lastColumnView(), _LastColumnView::inviteConfirmation);
  EXPECT_EQ(page->pendingInviteChannel(), offered);
  // The person has joined, but no chat space with that uuid is in the store. The page shows its
  // alert and returns the last column to the chat instead of opening something it does not have.
  page->_onInviteConfirmationResult(InviteConfirmationResult::joined);
  EXPECT_TRUE(alerts().join('\n').contains(ChatResponsivePage::kJoinedNotReady));
  EXPECT_EQ(page->lastColumnView(), _LastColumnView::chat);
  EXPECT_TRUE(logged(QStringLiteral("[CRP] Wizard invite code: ") +
                     Zlog::fingerprint(code.toLower())));
  EXPECT_TRUE(logged(QStringLiteral("resolved channel not found for uuid=") +
                     Zlog::fingerprint(offered->uuid)));

  // The file must be closed, and the closing waited for, before it is read. Otherwise the last
  // lines might not have reached it yet.
  QCoro::waitFor(Zlog::closeFileLogger());
  QFile log(logFile());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  // Proves that the file holds the lines in question. Without this, an empty file would pass the
  // checks for absence below.
  EXPECT_TRUE(text.contains(QStringLiteral("[CRP] Wizard invite code")));
  for (const QString& secret : {code, code.toLower(), offered->uuid}) {
    EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
    EXPECT_FALSE(logged(secret)) << secret.toStdString();
  }
}

TEST_F(ChatPagesTest, NeighbourColumnAndUniqueOrder) {
  auto a = channel(1);
  auto b = channel(2);
  win->window->resize(1200, 800);
  ChatResponsivePage* page = openColumns();
  advance(0ms);
  EXPECT_EQ(page->_neighborColumnForSelection(0), 1);
  // The last column has no neighbour to its right, so the choice goes to the left one.
  EXPECT_EQ(page->_neighborColumnForSelection(2), 1);
  // Only chat spaces the store no longer holds go first, the later column's before.
  auto gone1 = std::make_shared<ChannelStateUI>(*a);
  gone1->uuid = QStringLiteral("gone-1");
  auto gone2 = std::make_shared<ChannelStateUI>(*b);
  gone2->uuid = QStringLiteral("gone-2");
  state().chatColumns[0]->channel = gone1;
  state().chatColumns[1]->channel = b;
  state().chatColumns[2]->channel = gone2;
  QStringList order;
  for (const auto& c : page->_buildUniqueChannels()) order << c->uuid;
  // gone-2 from column 2 comes before gone-1 from column 0, followed by the store's own two. Chat
  // b is in column 1 and in the store, and is still listed once, in its store position.
  EXPECT_EQ(order, (QStringList{"gone-2", "gone-1", a->uuid, b->uuid}));
  // With a single column there is no neighbour, so the answer is the column itself.
  state().chatColumns.resize(1);
  EXPECT_EQ(page->_neighborColumnForSelection(0), 0);
}

}  // namespace
}  // namespace tzm
