/*
 * Checks how VirtualTime releases work: timers in due order, Qt animations, posted events and the
 * condition loop of advanceUntil(). Each test builds its own clock on the stack, so the animation
 * driver installed by one is removed before the next test installs another. Scheduled closures run
 * inside advance() or advanceUntil() on the calling thread, so the locals they capture can be
 * checked right after the call.
 */
#include "testing/ui/virtual_time.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <chrono>

namespace tzm::testui {
namespace {

using namespace std::chrono_literals;

TEST(VirtualTime, TimersFireInDueOrderAtTheirOwnTime) {
  VirtualTime time;
  std::vector<std::pair<int, qint64>> fired;
  time.schedule(300, [&] { fired.push_back({3, time.elapsedMs()}); });
  time.schedule(100, [&] {
    fired.push_back({1, time.elapsedMs()});
    // Scheduled while the clock stands at 100, inside the advance to 250, which looks for the next
    // due timer again after each closure.
    time.schedule(100, [&] { fired.push_back({2, time.elapsedMs()}); });  // due at 200
  });
  const auto cancelled = time.schedule(150, [&] { fired.push_back({9, time.elapsedMs()}); });
  time.cancel(cancelled);

  time.advance(250ms);
  EXPECT_EQ(fired, (std::vector<std::pair<int, qint64>>{{1, 100}, {2, 200}}));
  EXPECT_EQ(time.elapsedMs(), 250);
  // Reaches 300 exactly: a timer due at the target itself still fires.
  time.advance(50ms);
  EXPECT_EQ(fired.back(), (std::pair<int, qint64>{3, 300}));
  EXPECT_EQ(time.nowMs(), VirtualTime::kDefaultStartMs + 300);
}

TEST(VirtualTime, ZeroDelayRunsAtTheNextAdvance) {
  VirtualTime time;
  bool ran = false;
  time.schedule(0, [&] { ran = true; });
  EXPECT_FALSE(ran);
  time.advance(0ms);
  EXPECT_TRUE(ran);
}

// Qt's animations take their time from the installed driver: they move only with the clock, also
// when a second one starts after an idle gap.
TEST(VirtualTime, AnimationsFollowTheClock) {
  VirtualTime time;
  for (int run = 0; run < 2; ++run) {
    QVariantAnimation fade;
    fade.setStartValue(1.0);
    fade.setEndValue(0.0);
    fade.setDuration(200);
    fade.start();
    time.advance(100ms);
    // One 16 ms frame moves this fade by 16/200 = 0.08, so the tolerance allows about one frame.
    EXPECT_NEAR(fade.currentValue().toReal(), 0.5, 0.09) << "run " << run;
    EXPECT_EQ(fade.state(), QAbstractAnimation::Running);
    time.advance(100ms);
    EXPECT_EQ(fade.state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(fade.currentValue().toReal(), 0.0);
    time.advance(5s);  // idle
  }
}

TEST(VirtualTime, AdvanceDeliversPostedEventsAndDeferredDeletes) {
  VirtualTime time;
  auto* doomed = new QObject();
  QPointer<QObject> watch(doomed);
  bool queued = false;
  time.schedule(10, [&] {
    doomed->deleteLater();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { queued = true; }, Qt::QueuedConnection);
  });
  time.advance(10ms);
  EXPECT_TRUE(queued);
  EXPECT_TRUE(watch.isNull());
}

TEST(VirtualTime, AdvanceUntilStopsAtTheCondition) {
  VirtualTime time;
  bool flag = false;
  time.schedule(470, [&] { flag = true; });
  // The condition is checked between steps only: the flag is set at 470, within the fifth step, so
  // the clock stops at 500.
  EXPECT_TRUE(time.advanceUntil([&] { return flag; }, 1s, 100ms));
  EXPECT_EQ(time.elapsedMs(), 500);
  EXPECT_FALSE(time.advanceUntil([] { return false; }, 300ms, 100ms));
}

}  // namespace
}  // namespace tzm::testui
