/*
 * Drives a Navigator and its OverlayHost on a real 400x600 widget and checks what comes out:
 * grabbed pixels, widget geometry, the names left in the history and the results handed to
 * callers. Every test begins with the fixture's one "/red" route, so a history size of 1 means
 * that only the starting page is left. Time is virtual and is stepped by hand between an operation
 * and the look at its pixels, while history and results are often checked with no step at all.
 */
#include "tessamir/ui_utilz/navigator.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>

#include "tessamir/ui_utilz/overlay_host.h"
#include "tessamir/ui_utilz/page_cover.h"
#include "tessamir/ui_utilz/route_observer.h"
#include "testing/ui/grabs.h"
#include "testing/ui/virtual_time.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using testui::VirtualTime;

QWidget* colouredPage(QColor colour) {
  auto* page = new QWidget();
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, colour);
  page->setPalette(palette);
  // A plain child QWidget paints no background by itself; without this the palette colour would
  // never reach the grabbed pixels.
  page->setAutoFillBackground(true);
  return page;
}

// Pages named by colour: "/red" and "/blue" cross-fade, "/green" shows at once.
std::unique_ptr<Route> colourRoutes(const QString& name, const QVariant& arguments) {
  if (name == QLatin1String("/red"))
    return std::make_unique<PageRoute>(name, arguments, [] { return colouredPage(Qt::red); });
  if (name == QLatin1String("/blue"))
    return std::make_unique<PageRoute>(name, arguments, [] { return colouredPage(Qt::blue); });
  if (name == QLatin1String("/green")) {
    return std::make_unique<PageRoute>(
        name, arguments, [] { return colouredPage(Qt::green); }, PageTransition::none);
  }
  // A null route is how the generator reports an unknown name, which the navigator turns into
  // UnknownRouteError.
  return nullptr;
}

// A sheet with a fixed size, so its placement is known.
QWidget* sheet() {
  auto* content = colouredPage(Qt::white);
  // A bare QWidget has no valid size hint, so the host falls back to its present size, which this
  // call sets to 200x100 along with both limits.
  content->setFixedSize(200, 100);
  return content;
}

std::unique_ptr<ModalRoute> sheetRoute() {
  return std::make_unique<ModalRoute>(QStringLiteral("sheet"), sheet(),
                                      ModalRoute::Options{.kind = RouteKind::sheet});
}

// Counts the mouse presses that reach the widget it watches.
class PressCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) ++clicks;
    // False lets the press go on to the watched widget, so counting changes nothing.
    return false;
  }
  int clicks = 0;
};

class NavigatorTest : public ::testing::Test {
 protected:
  NavigatorTest() {
    area.resize(400, 600);
    area.show();
    navigator->pushNamed(QStringLiteral("/red"));
    time.advance(0ms);
  }

  QColor centre() { return area.grab().toImage().pixelColor(200, 300); }
  QColor at(int x, int y) { return area.grab().toImage().pixelColor(x, y); }

  // The order of these members matters. The area must exist before the host and navigator built on
  // it, and destruction runs backwards, so the grab helper goes while the area is still alive and
  // the virtual time outlasts them all.
  VirtualTime time;
  QWidget area;
  testui::GrabOnTestEnd grab{&area};
  OverlayHost* overlays = new OverlayHost(&area);
  Navigator* navigator = new Navigator(&area, overlays, &colourRoutes);
};

TEST_F(NavigatorTest, InstantRouteShowsAtOnce) {
  navigator->pushNamed(QStringLiteral("/green"));
  time.advance(0ms);
  EXPECT_EQ(centre(), QColor(Qt::green));
  EXPECT_FALSE(navigator->isTransitioning());
}

// The old page's picture covers the new page and fades out over 200 virtual ms.
TEST_F(NavigatorTest, FadeRouteCrossFadesOver200Ms) {
  navigator->pushNamed(QStringLiteral("/blue"));
  time.advance(0ms);
  // The blue page is already on top of the history, but the cover is still at full opacity, so red
  // is seen.
  EXPECT_EQ(centre(), QColor(Qt::red));
  time.advance(100ms);
  testui::saveGrab(&area, QStringLiteral("halfway"));
  const QColor half = centre();
  // The fade is linear: at 100 of 200 ms the opacity is 0.5, which leaves about 128 of red and of
  // blue. The margin of 40 equals roughly 31 ms of fade.
  EXPECT_NEAR(half.red(), 128, 40);
  EXPECT_NEAR(half.blue(), 128, 40);
  EXPECT_TRUE(navigator->isTransitioning());
  time.advance(100ms);
  EXPECT_EQ(centre(), QColor(Qt::blue));
  EXPECT_FALSE(navigator->isTransitioning());

  // Back again: the popped page fades out.
  EXPECT_TRUE(navigator->pop());
  time.advance(0ms);
  EXPECT_EQ(centre(), QColor(Qt::blue));
  time.advance(200ms);
  EXPECT_EQ(centre(), QColor(Qt::red));
}

TEST_F(NavigatorTest, UnknownNameThrowsAndChangesNothing) {
  EXPECT_THROW(navigator->pushNamed(QStringLiteral("/nowhere")), UnknownRouteError);
  // The throw comes before the history is touched, so "/red" is still the only and current route.
  EXPECT_EQ(navigator->routes().size(), 1);
  EXPECT_EQ(navigator->currentRoute()->name(), QStringLiteral("/red"));
}

TEST_F(NavigatorTest, HistoryOperations) {
  EXPECT_FALSE(navigator->canPop());
  EXPECT_FALSE(navigator->pop());  // the last route stays

  RouteResult blue = navigator->pushNamed(QStringLiteral("/blue"));
  Route* blueRoute = navigator->currentRoute();
  EXPECT_TRUE(blueRoute->isCurrent());
  EXPECT_TRUE(navigator->canPop());

  navigator->pushReplacementNamed(QStringLiteral("/green"), {}, QStringLiteral("replaced"));
  // No time step lies between: the replaced route's result is set by the time pushReplacementNamed
  // returns.
  ASSERT_TRUE(blue.isSet());
  EXPECT_EQ(*blue.value(), QVariant(QStringLiteral("replaced")));
  EXPECT_EQ(navigator->routes().size(), 2);

  navigator->pushNamed(QStringLiteral("/blue"));
  // The history is red, green, blue here. The new green goes on top, then blue and the old green
  // are removed, and the search stops at red, which the predicate accepts.
  navigator->pushNamedAndRemoveUntil(
      QStringLiteral("/green"), [](const Route* r) { return r->name() == QLatin1String("/red"); });
  QStringList names;
  for (Route* r : navigator->routes()) names << r->name();
  EXPECT_EQ(names, (QStringList{QStringLiteral("/red"), QStringLiteral("/green")}));

  navigator->pushNamed(QStringLiteral("/blue"));
  navigator->pushNamed(QStringLiteral("/green"));
  // From red, green, blue, green this pops three routes and stops with red current.
  navigator->popUntil([](const Route* r) { return r->name() == QLatin1String("/red"); });
  EXPECT_EQ(navigator->routes().size(), 1);
  time.advance(200ms);
  EXPECT_EQ(centre(), QColor(Qt::red));
  EXPECT_EQ(Navigator::of(navigator->currentRoute()->widget()), navigator);
}

// The result is taken by value so that the coroutine's own frame keeps it after the caller's
// temporary is gone. A QCoro task starts at once and goes on when its Task object is dropped, so
// callers may ignore the return value, but `into` must outlive the wait.
QCoro::Task<> awaitInto(RouteResult result, std::optional<QVariant>* into) {
  *into = co_await result;
}

TEST_F(NavigatorTest, SheetResultReachesItsCaller) {
  std::optional<QVariant> got;
  awaitInto(navigator->push(sheetRoute()), &got);
  time.advance(0ms);
  QWidget* content = navigator->currentRoute()->widget();
  ASSERT_TRUE(content);
  EXPECT_EQ(area.size(), QSize(400, 600));
  // Left is (400 - 200) / 2 = 100 and top is 600 - 100 = 500.
  EXPECT_EQ(content->geometry(), QRect(100, 500, 200, 100));  // bottom, centred
  EXPECT_EQ(at(200, 550), QColor(Qt::white));
  EXPECT_FALSE(got);
  testui::saveGrab(&area, QStringLiteral("open"));

  navigator->pop(QStringLiteral("picked"));
  // Checked without advancing time: the awaiting coroutine has to resume inside pop() itself.
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, QVariant(QStringLiteral("picked")));
  time.advance(0ms);
  EXPECT_EQ(at(200, 550), QColor(Qt::red));
}

// A click on the barrier ends the sheet with no result; it dims the page at black 54 %.
TEST_F(NavigatorTest, BarrierTapGivesNone) {
  std::optional<QVariant> got;
  awaitInto(navigator->push(sheetRoute()), &got);
  time.advance(0ms);
  const QColor dimmed = at(200, 100);
  // 0x8A is 138, so the red channel drops from 255 to 255 - 138 = 117.
  EXPECT_NEAR(dimmed.red(), qRound(255 * (1 - 0x8A / 255.0)), 2);
  EXPECT_EQ(dimmed.green(), 0);

  QTest::mouseClick(&area, Qt::LeftButton, {}, QPoint(200, 550));  // on the sheet: nothing
  time.advance(0ms);
  EXPECT_FALSE(got);
  QWidget* barrier = overlays->entries().first()->barrier();
  // The barrier fills the area, so its coordinates are the area's. The press and the release both
  // land on it, which is what it needs to call onTap.
  QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(200, 100));
  time.advance(0ms);
  ASSERT_TRUE(got);
  // The optional is filled but the QVariant in it is invalid: this tells a sheet that ended
  // without a choice from one that is still open.
  EXPECT_FALSE(got->isValid());
  EXPECT_FALSE(navigator->canPop());
}

TEST_F(NavigatorTest, ModalRoutesShowOnlyAboveTheTopPage) {
  navigator->push(sheetRoute());
  OverlayEntry* entry = overlays->entries().first();
  navigator->pushNamed(QStringLiteral("/green"));
  time.advance(0ms);
  // The entry is only hidden, not removed, so this pointer stays good and the same entry comes
  // back after the pop.
  EXPECT_FALSE(entry->isVisible());
  EXPECT_EQ(at(200, 550), QColor(Qt::green));
  navigator->pop();
  time.advance(0ms);
  EXPECT_TRUE(entry->isVisible());
  EXPECT_EQ(at(200, 550), QColor(Qt::white));
}

// A page awaiting a sheet: the page goes away before the sheet closes. The awaiting coroutine
// resumes, finds its page gone and touches nothing (AddressSanitizer watches).
class AskingPage : public QWidget {
 public:
  QCoro::Task<> ask(Navigator* navigator) {
    // Lives in the coroutine's frame, not in the page, so it can still be read after the page is
    // deleted. Past the co_await, `this` may dangle and must not be touched before the check.
    QPointer<AskingPage> self(this);
    const QVariant answer = co_await navigator->push(sheetRoute());
    if (!self) co_return;
    self->answer = answer;
  }
  QVariant answer;
};

TEST_F(NavigatorTest, PageDeletedWhileItsSheetIsOpenIsLeftAlone) {
  auto* page = new AskingPage();
  navigator->push(
      std::make_unique<PageRoute>(QStringLiteral("/asking"), QVariant(), [page] { return page; }));
  time.advance(200ms);
  // Runs up to its co_await before returning, so the sheet is already the current route below.
  page->ask(navigator);
  time.advance(0ms);
  Route* sheetOpen = navigator->currentRoute();
  ASSERT_TRUE(sheetOpen->isModal());

  // Deleted directly, not through the navigator, and from beneath an open sheet: only the page's
  // own route may go, and the sheet stays.
  delete page;  // its route leaves the history with it
  time.advance(0ms);
  QStringList names;
  for (Route* r : navigator->routes()) names << r->name();
  EXPECT_EQ(names, (QStringList{QStringLiteral("/red"), QStringLiteral("sheet")}));

  // Resumes ask(), whose QPointer is null by now, so the answer is dropped.
  navigator->pop(QStringLiteral("late"));
  time.advance(0ms);
  EXPECT_EQ(navigator->routes().size(), 1);
}

// A barrier-less entry covers only its own rectangle: clicks beside it reach the page, and it
// follows the area's size through its placement.
TEST_F(NavigatorTest, BarrierlessEntryCoversOnlyItself) {
  auto* presses = new PressCounter();
  navigator->currentRoute()->widget()->installEventFilter(presses);
  auto* banner = colouredPage(Qt::yellow);
  OverlayEntry* entry = overlays->insert(
      banner, [](const QRect& area, QWidget*) { return QRect(0, 0, area.width(), 40); });
  time.advance(0ms);
  EXPECT_EQ(at(200, 20), QColor(Qt::yellow));
  EXPECT_EQ(at(200, 300), QColor(Qt::red));
  QTest::mouseClick(navigator->currentRoute()->widget(), Qt::LeftButton, {}, QPoint(200, 300));
  EXPECT_EQ(presses->clicks, 1);
  // The host sees the resize through its event filter and runs the placement again, now with a
  // width of 300.
  area.resize(300, 600);
  time.advance(0ms);
  EXPECT_EQ(banner->geometry(), QRect(0, 0, 300, 40));
  overlays->remove(entry);
  time.advance(0ms);
  EXPECT_EQ(at(100, 20), QColor(Qt::red));
  // The counter has no parent, so the test frees it; Qt drops a deleted event filter from the
  // watched object.
  delete presses;
}

class Aware : public RouteAware {
 public:
  void didPush() override { events << QStringLiteral("push"); }
  void didPop() override { events << QStringLiteral("pop"); }
  void didPushNext() override { events << QStringLiteral("pushNext"); }
  void didPopNext() override { events << QStringLiteral("popNext"); }
  QStringList events;
};

TEST_F(NavigatorTest, RouteObserverTellsPagesWhenCoveredAndUncovered) {
  RouteObserver observer;
  navigator->addObserver(&observer);
  Aware red;
  observer.subscribe(&red, navigator->currentRoute());
  navigator->push(sheetRoute());  // modal routes do not count
  navigator->pop();
  navigator->pushNamed(QStringLiteral("/blue"));
  Aware blue;
  observer.subscribe(&blue, navigator->currentRoute());
  navigator->pop();
  // Red was pushed before the observer was added, so its "push" comes from subscribing. The sheet
  // adds nothing; blue's push and pop give the other two.
  EXPECT_EQ(red.events, (QStringList{QStringLiteral("push"), QStringLiteral("pushNext"),
                                     QStringLiteral("popNext")}));
  EXPECT_EQ(blue.events, (QStringList{QStringLiteral("push"), QStringLiteral("pop")}));
  observer.unsubscribe(&red);
  // The navigator keeps a bare pointer and outlives this local observer, so it has to be taken out
  // before the test returns.
  navigator->removeObserver(&observer);
}

// Every route still in the history ends with none when the navigator goes.
TEST_F(NavigatorTest, DroppedNavigatorEndsItsRoutes) {
  RouteResult blue = navigator->pushNamed(QStringLiteral("/blue"));
  delete navigator;
  navigator = nullptr;
  // The test's own RouteResult can still be read after the navigator and its routes are gone.
  ASSERT_TRUE(blue.isSet());
  EXPECT_FALSE(blue.value()->isValid());
}

}  // namespace
}  // namespace tzm
