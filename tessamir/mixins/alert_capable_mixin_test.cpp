// The responsive layout switch and the alert registration, on host pages in a real navigator.
#include "tessamir/mixins/alert_capable_mixin.h"

#include <gtest/gtest.h>

#include "tessamir/ui_utilz/modal_push.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// A host page: what it was built as, and the sizes its hook saw.
class HostPage final : public QWidget {
 public:
  HostPage(QString label, std::shared_ptr<ChannelStateUI> channel = nullptr)
      : label(std::move(label)), channel(std::move(channel)) {}
  QString label;
  std::shared_ptr<ChannelStateUI> channel;
  // Outlives the page (a switch deletes it later).
  std::shared_ptr<QList<QSize>> sizes = std::make_shared<QList<QSize>>();
  AlertCapableMixin mixin{this, [s = sizes](QSize size) { *s << size; }};
};

class AlertCapableMixinTest : public testui::UiStoreTest {
 protected:
  AlertCapableMixinTest() {
    win->navigator->pop();  // the fixture's plain page; hosts start the stack
    LayoutSwitchPages& pages = LayoutSwitchPages::instance();
    pages.channelList = [] { return new HostPage(QStringLiteral("list")); };
    pages.chatPage = [](std::shared_ptr<DynamicMessagesNotify>,
                        std::shared_ptr<ChannelStateUI> c) {
      return new HostPage(QStringLiteral("chat"), c);
    };
    pages.chatResponsive = [] { return new HostPage(QStringLiteral("columns")); };
  }
  ~AlertCapableMixinTest() override { LayoutSwitchPages::instance() = {}; }

  void resizeTo(int width) {
    win->window->resize(width, 800);
    advance(0ms);
  }
  // Pushes a host page as the route `name` and lets its first show pass.
  QPointer<HostPage> push(const QString& name, const QString& label,
                          std::shared_ptr<ChannelStateUI> c = nullptr) {
    QPointer<HostPage> page;
    win->navigator->push(std::make_unique<PageRoute>(
        name, QVariant(),
        [&page, label, c] {
          page = new HostPage(label, c);
          return page.data();
        },
        PageTransition::none));
    advance(0ms);
    return page;
  }
  // The stack, bottom first, as "name:label[:channel name]".
  QStringList stack() const {
    QStringList out;
    for (Route* route : win->navigator->routes()) {
      auto* page = dynamic_cast<HostPage*>(route->widget());
      if (!page) continue;  // the fixture's plain pages
      QString entry = route->name() + QLatin1Char(':') + page->label;
      if (page->channel) entry += QLatin1Char(':') + page->channel->name();
      out << entry;
    }
    return out;
  }
  QStringList columns() const {
    QStringList out;
    for (const auto& column : state().chatColumns) {
      out << (column->channel ? column->channel->name() : QStringLiteral("-"));
    }
    return out;
  }
};

// Each row: a start width, the stack built there, the current chat space, then one resize.
TEST_F(AlertCapableMixinTest, SwitchesOnlyWhenTheCurrentHostCrossesTwoColumns) {
  struct Case {
    const char* what;
    int from;
    QString route;
    bool current;          // X is AppState::currentChannel
    bool xInColumn0;       // the columns before: [X, Y], else [-, Y]
    int to;
    QStringList stack;     // after
    QStringList columns;   // after
  };
  const QString cp = QStringLiteral("/chatpage");
  const QString cr = QStringLiteral("/chat_responsive");
  const Case cases[] = {
      {"chat page widens", 747, cp, true, false, 748,
       {"/chat_responsive:columns"}, {"chat 1", "-"}},
      {"columns narrow with X", 748, cr, false, true, 747,
       {"/ChannelListPage:list", "/chatpage:chat:chat 1"}, {"chat 1", "chat 2"}},
      {"columns narrow, column 0 empty", 748, cr, false, false, 747,
       {"/ChannelListPage:list"}, {"-", "chat 2"}},
      {"list widens, nothing current", 700, QStringLiteral("/ChannelListPage"), false, true,
       800, {"/chat_responsive:columns"}, {"-", "-"}},
      {"named chat page widens, nothing current: columns kept", 700, cp, false, true, 800,
       {"/chat_responsive:columns"}, {"chat 1", "chat 2"}},
      {"unnamed chat page widens, nothing current: columns made", 700, QString(), false, true,
       800, {"/chat_responsive:columns"}, {"-", "-"}},
      {"unnamed chat page widens with X", 700, QString(), true, false, 800,
       {"/chat_responsive:columns"}, {"chat 1", "-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto x = channel(1);
    auto y = channel(2);
    state().chatColumns.clear();
    state().setColumnChannel(1, y);
    if (c.xInColumn0) state().setColumnChannel(0, x);
    state().currentChannel = c.current ? x : nullptr;
    win->window->resize(c.from, 800);
    QPointer<HostPage> host = push(c.route, QStringLiteral("host"));
    ASSERT_TRUE(host);
    auto sizes = host->sizes;
    resizeTo(c.to);
    advance(400ms);
    EXPECT_EQ(stack(), c.stack);
    EXPECT_EQ(columns(), c.columns);
    // The hook runs on the same change, right after the switch.
    EXPECT_EQ(*sizes, QList<QSize>{QSize(c.to, 800)});
    if (c.route == cr && c.xInColumn0) EXPECT_EQ(state().currentChannel, x);
    win->navigator->pushAndRemoveUntil(
        AlertCapableMixin::_createInstantPageRoute([] { return new QWidget(); }, {}),
        [](const Route*) { return false; });
    advance(0ms);
    store().resetForTesting();
  }
}

TEST_F(AlertCapableMixinTest, StartUpSwitchesNamedHostsOnlyAndRegistersThePage) {
  win->window->resize(800, 800);
  // An unnamed page and the home route are never switched at start.
  QPointer<HostPage> unnamed = push(QString(), QStringLiteral("unnamed"));
  EXPECT_EQ(stack(), QStringList{":unnamed"});
  EXPECT_EQ(GlobalUIAlert::currentContext(), unnamed);
  push(QStringLiteral("/"), QStringLiteral("home"));
  EXPECT_EQ(stack(), (QStringList{":unnamed", "/:home"}));

  // Pages opened over others (admin, log viewers, relays, settings) stay at two columns.
  for (const char* name : {"/TestPage", "/LogViewerPage", "/EventsViewerPage", "/RelayListPage",
                           "/settings"}) {
    push(QString::fromLatin1(name), QStringLiteral("over"));
    EXPECT_EQ(stack().last(), QString::fromLatin1(name) + QStringLiteral(":over"));
  }
  EXPECT_EQ(stack().size(), 7);
  // A page of the single-column layout is replaced after its first show.
  push(QStringLiteral("/ChannelListPage"), QStringLiteral("list"));
  EXPECT_EQ(stack(), QStringList{"/chat_responsive:columns"});
  EXPECT_EQ(columns(), (QStringList{"-", "-"}));
  auto* columnsPage = dynamic_cast<HostPage*>(win->navigator->currentRoute()->widget());
  advance(0ms);
  EXPECT_EQ(GlobalUIAlert::currentContext(), columnsPage);

  // A page embedded in the columns page reads its route and never switches at start.
  auto* embedded = new HostPage(QStringLiteral("embedded"));
  embedded->setParent(columnsPage);
  embedded->show();
  advance(0ms);
  EXPECT_EQ(stack(), QStringList{"/chat_responsive:columns"});
  EXPECT_EQ(embedded->mixin.lastColumnCount(), 2);
  EXPECT_EQ(GlobalUIAlert::currentContext(), embedded);
  delete embedded;
  EXPECT_EQ(GlobalUIAlert::currentContext(), columnsPage);

  // At one column the columns page goes back to the list.
  push(QStringLiteral("/chat_responsive"), QStringLiteral("again"));
  EXPECT_EQ(stack(), (QStringList{"/chat_responsive:columns", "/chat_responsive:again"}));
  win->window->resize(700, 800);
  win->navigator->removeRoute(win->navigator->routes().front());
  push(QStringLiteral("/chat_responsive"), QStringLiteral("narrow"));
  EXPECT_EQ(stack(), QStringList{"/ChannelListPage:list"});
}

TEST_F(AlertCapableMixinTest, ASecondCrossingWithinTheGuardIsNotRecorded) {
  win->window->resize(800, 800);
  QPointer<HostPage> host = push(QStringLiteral("/chat_responsive"), QStringLiteral("host"));
  resizeTo(1200);  // 2 -> 3: a switch that keeps the page
  EXPECT_TRUE(host->mixin.isLayoutSwitching());
  advance(100ms);
  resizeTo(700);  // crosses to 1 within 300 ms: not acted on, not recorded
  EXPECT_EQ(stack(), QStringList{"/chat_responsive:host"});
  EXPECT_EQ(host->mixin.lastColumnCount(), 3);
  EXPECT_EQ(*host->sizes, (QList<QSize>{{1200, 800}, {700, 800}}));
  advance(200ms);
  EXPECT_FALSE(host->mixin.isLayoutSwitching());
  resizeTo(600);  // still 1 column, but 1 differs from the recorded 3
  EXPECT_EQ(stack(), QStringList{"/ChannelListPage:list"});
}

// A crossing under a cover is not acted on while covered. When the cover goes, a page of the
// single-column layout switches at once; another host page stays: narrowing it then changes
// nothing, and the next widening switches.
TEST_F(AlertCapableMixinTest, ACoveredHostRecordsTheCountButDoesNotSwitch) {
  for (const QString& route : {QStringLiteral("/ChannelListPage"), QStringLiteral("/settings")}) {
    SCOPED_TRACE(route.toStdString());
    win->window->resize(700, 800);
    QPointer<HostPage> host = push(route, QStringLiteral("host"));
    win->navigator->removeRoute(win->navigator->routes().front());
    auto* cover = new QWidget();
    pushModalFor(host, cover, {});
    advance(0ms);
    resizeTo(800);
    EXPECT_EQ(host->mixin.lastColumnCount(), 2);
    EXPECT_EQ(win->navigator->routes().size(), 2);
    closeModalOf(cover);
    advance(400ms);
    if (route == QStringLiteral("/ChannelListPage")) {
      EXPECT_EQ(stack(), QStringList{"/chat_responsive:columns"});
      continue;
    }
    resizeTo(900);  // no crossing from the recorded 2
    resizeTo(700);  // narrowing a single-column host
    EXPECT_EQ(stack(), QStringList{route + ":host"});
    advance(300ms);  // that narrowing was a (no-op) switch: its guard passes
    resizeTo(800);
    EXPECT_EQ(stack(), QStringList{"/chat_responsive:columns"});
  }
}

// Over the columns, a host page stays through crossings either way (a widening never brings a
// second columns page); when it goes, the columns page checks the width it comes back to.
TEST_F(AlertCapableMixinTest, APageOverTheColumnsStaysThroughCrossingsAndTheColumnsFollowOnReturn) {
  win->window->resize(800, 800);
  QPointer<HostPage> columnsPage = push(QStringLiteral("/chat_responsive"), QStringLiteral("cols"));
  push(QStringLiteral("/LogViewerPage"), QStringLiteral("log"));
  resizeTo(700);
  advance(400ms);
  resizeTo(1200);
  advance(400ms);
  EXPECT_EQ(stack(), (QStringList{"/chat_responsive:cols", "/LogViewerPage:log"}));
  win->navigator->pop();
  advance(0ms);
  EXPECT_EQ(stack(), QStringList{"/chat_responsive:cols"});
  push(QStringLiteral("/settings"), QStringLiteral("settings"));
  resizeTo(700);
  advance(400ms);
  EXPECT_EQ(stack(), (QStringList{"/chat_responsive:cols", "/settings:settings"}));
  win->navigator->pop();
  advance(0ms);
  advance(0ms);
  EXPECT_EQ(stack(), QStringList{"/ChannelListPage:list"});
}

TEST_F(AlertCapableMixinTest, AMetricsChangeSwitchesWithoutTheHook) {
  win->window->resize(700, 800);
  QPointer<HostPage> host = push(QStringLiteral("/ChannelListPage"), QStringLiteral("host"));
  auto sizes = host->sizes;
  // The window grows without a resize check having run yet; the metrics check sees it first.
  win->window->removeEventFilter(&host->mixin);
  win->window->resize(800, 800);
  state().notifyMetricsChanged();
  advance(0ms);
  EXPECT_EQ(stack(), QStringList{"/chat_responsive:columns"});
  EXPECT_TRUE(sizes->isEmpty());
}

}  // namespace
}  // namespace tzm
