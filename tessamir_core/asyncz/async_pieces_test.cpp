// The small async pieces every relay and pipeline path stands on: posting to the owning thread,
// one-shot values with and without a limit, and time limits on tasks.
#include <gmock/gmock.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "tessamir_core/asyncz/one_shot.h"
#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/asyncz/thread_executor.h"
#include "tessamir_core/asyncz/time_limit.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until `done` holds; false when `limit` passed first.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::yieldCurrentThread();
  }
  return true;
}

TEST(ThreadExecutor, WorkPostedFromAnotherThreadRunsOnTheOwningThreadInOrder) {
  ThreadExecutor executor;
  ThreadPoster poster = executor.poster();
  std::vector<int> ran;
  std::atomic<bool> wrongThread{false};
  QThread* owner = QThread::currentThread();
  std::thread other([&] {
    for (int i = 0; i < 100; ++i) {
      EXPECT_TRUE(poster.post([&, i] {
        if (QThread::currentThread() != owner) wrongThread = true;
        ran.push_back(i);
      }));
    }
  });
  other.join();
  ASSERT_TRUE(spinUntil([&] { return ran.size() == 100; }));
  EXPECT_FALSE(wrongThread);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
}

TEST(ThreadExecutor, WorkQueuedOrPostedAfterTheOwnerIsGoneNeverRuns) {
  auto ran = std::make_shared<int>(0);
  ThreadPoster poster;
  EXPECT_FALSE(poster.post([ran] { ++*ran; })) << "a poster without executor refuses";
  std::weak_ptr<int> destroyed;
  {
    ThreadExecutor executor;
    poster = executor.poster();
    auto token = std::make_shared<int>(0);
    destroyed = token;
    EXPECT_TRUE(poster.post([ran, token] { ++*ran; }));  // queued, not yet run
  }
  EXPECT_TRUE(destroyed.expired()) << "queued work is destroyed with the executor";
  EXPECT_FALSE(poster.post([ran] { ++*ran; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(*ran, 0);
}

// Notes the thread that destroys it: posted work may own things that must die on the owning
// thread (a gRPC call record).
struct DestroyedOn {
  DestroyedOn(QThread* owner, std::atomic<int>* elsewhere) : owner(owner), elsewhere(elsewhere) {}
  DestroyedOn(const DestroyedOn&) = delete;
  DestroyedOn& operator=(const DestroyedOn&) = delete;
  QThread* owner;
  std::atomic<int>* elsewhere;
  ~DestroyedOn() {
    if (QThread::currentThread() != owner) ++*elsewhere;
  }
};

// Qt keeps a reference to a queued call on the posting thread until its post returns, so work
// held inside the call could die there whenever the owning thread ran it first.
TEST(ThreadExecutor, AcceptedWorkIsDestroyedOnTheOwningThreadWhetherItRunsOrIsDropped) {
  QThread* owner = QThread::currentThread();
  std::atomic<int> elsewhere{0};
  std::atomic<int> refused{0};
  std::atomic<int> posted{0};
  std::atomic<bool> stop{false};
  int ran = 0;
  auto executor = std::make_unique<ThreadExecutor>();
  const ThreadPoster poster = executor->poster();
  std::thread other([&] {
    while (!stop) {
      auto probe = std::make_shared<DestroyedOn>(owner, &elsewhere);
      if (poster.post([&ran, probe = std::move(probe)] { ++ran; })) {
        ++posted;
      } else {
        ++refused;
        return;
      }
    }
  });
  // Run posts while more arrive, then drop the executor with posts still queued and coming.
  ASSERT_TRUE(spinUntil([&] { return ran >= 20000; }, 60s));
  while (posted - ran < 50) std::this_thread::yield();
  executor.reset();
  while (refused == 0 && !stop) std::this_thread::yield();
  stop = true;
  other.join();
  EXPECT_EQ(elsewhere, 1) << "only the refused post's work dies on the posting thread";
}

QCoro::Task<int> awaitShot(OneShot<int> shot) {
  co_return co_await shot;
}

TEST(OneShot, FirstValueWinsAndReachesEveryWaiterInOrder) {
  OneShot<int> shot;
  std::vector<int> seen;
  shot.then([&](int v) { seen.push_back(v); });
  QCoro::Task<int> waiting = awaitShot(shot);
  shot.then([&](int v) { seen.push_back(v * 10); });
  EXPECT_TRUE(shot.set(4));
  EXPECT_FALSE(shot.set(5));
  EXPECT_EQ(QCoro::waitFor(std::move(waiting)), 4);
  EXPECT_THAT(seen, ::testing::ElementsAre(4, 40));
  shot.then([&](int v) { seen.push_back(v + 1); });  // set already: runs at once
  EXPECT_THAT(seen, ::testing::ElementsAre(4, 40, 5));
  EXPECT_EQ(QCoro::waitFor(awaitShot(OneShot<int>::ready(7))), 7);
}

QCoro::Task<std::optional<int>> awaitWithin(OneShot<int> shot, std::chrono::milliseconds limit) {
  co_return co_await shot.waitFor(limit);
}

TEST(OneShot, LimitedWaitGivesNoneWhenTheLimitPassesAndALateValueIsDropped) {
  OneShot<int> late;
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(QCoro::waitFor(awaitWithin(late, 50ms)), std::nullopt);
  EXPECT_GE(clock.elapsed(), 50);
  EXPECT_TRUE(late.set(1));  // nobody waits any more: no resumption of the finished coroutine

  // A value within the limit resumes at once, and the timer never fires on a finished wait.
  OneShot<int> prompt;
  QCoro::Task<std::optional<int>> waiting = awaitWithin(prompt, 60000ms);
  QTimer::singleShot(0, [prompt] { prompt.set(3); });
  clock.restart();
  EXPECT_EQ(QCoro::waitFor(std::move(waiting)), 3);
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_EQ(QCoro::waitFor(awaitWithin(OneShot<int>::ready(9), 1ms)), 9);
}

QCoro::Task<> noteWithin(OneShot<int> shot, std::chrono::milliseconds limit, int tag,
                        std::vector<int>* seen) {
  const std::optional<int> value = co_await shot.waitFor(limit);
  seen->push_back(value ? *value : tag);
}

TEST(OneShot, LimitedWaitsEndInTheOrderOfTheirLimitsAndLeaveNoTimerBehind) {
  const qsizetype before = detail::LimitTimers::pendingOnThisThread();
  std::vector<int> seen;
  OneShot<int> prompt;
  noteWithin(OneShot<int>(), 90ms, -90, &seen);
  noteWithin(OneShot<int>(), 30ms, -30, &seen);
  noteWithin(prompt, 60000ms, 0, &seen);
  noteWithin(OneShot<int>(), 60ms, -60, &seen);
  QTimer::singleShot(0, [prompt] { prompt.set(5); });
  // Waiting longer than all of them lets every limit pass.
  EXPECT_EQ(QCoro::waitFor(awaitWithin(OneShot<int>(), 150ms)), std::nullopt);
  EXPECT_THAT(seen, ::testing::ElementsAre(5, -30, -60, -90));
  EXPECT_EQ(detail::LimitTimers::pendingOnThisThread(), before);
}

QCoro::Task<int> valueAfter(OneShot<int> gate) {
  co_return co_await gate + 1;
}

QCoro::Task<int> throwAfter(OneShot<int> gate) {
  co_await gate;
  throw std::runtime_error("stage failed");
}

// QCoro::waitFor never finishes on a task that throws: catch inside.
QCoro::Task<QString> failureWithin(QCoro::Task<int> task, std::chrono::milliseconds limit) {
  try {
    co_await withinLimit(std::move(task), limit);
  } catch (const std::runtime_error& e) {
    co_return QString::fromUtf8(e.what());
  }
  co_return QString();
}

TEST(TimeLimit, GivesTheValueOrNoneAndPassesTheTasksOwnFailure) {
  OneShot<int> gate;
  QTimer::singleShot(0, [gate] { gate.set(1); });
  EXPECT_EQ(QCoro::waitFor(withinLimit(valueAfter(gate), 60000ms)), 2);

  // The limit passes: none, and the task still runs to its end afterwards.
  OneShot<int> slow;
  auto finished = std::make_shared<bool>(false);
  auto task = [](OneShot<int> g, std::shared_ptr<bool> f) -> QCoro::Task<> {
    co_await g;
    *f = true;
  };
  EXPECT_FALSE(QCoro::waitFor(withinLimit(task(slow, finished), 20ms)));
  slow.set(0);
  EXPECT_TRUE(*finished);

  OneShot<int> failing;
  QTimer::singleShot(0, [failing] { failing.set(0); });
  EXPECT_EQ(QCoro::waitFor(failureWithin(throwAfter(failing), 60000ms)), "stage failed");

  // A task done by the time it is awaited is answered at once, value or failure, untimed.
  const qsizetype timers = detail::LimitTimers::pendingOnThisThread();
  EXPECT_EQ(QCoro::waitFor(withinLimit(valueAfter(OneShot<int>::ready(4)), 60000ms)), 5);
  EXPECT_EQ(QCoro::waitFor(failureWithin(throwAfter(OneShot<int>::ready(0)), 60000ms)),
            "stage failed");
  EXPECT_EQ(detail::LimitTimers::pendingOnThisThread(), timers);
}

QCoro::Task<int> failsAtOnce() {
  throw std::runtime_error("at once");
  co_return 1;
}

QCoro::Task<> failsAfterAWait() {
  OneShot<int> gate;
  QTimer::singleShot(0, [gate] { gate.set(1); });
  co_await gate;
  throw std::runtime_error("after a wait");
}

QCoro::Task<int> valueAfterAWait() {
  OneShot<int> gate;
  QTimer::singleShot(0, [gate] { gate.set(7); });
  co_return co_await gate;
}

// The tests' own runner: QCoro::waitFor alone never comes back from a task that throws.
TEST(TestRun, GivesTheValueOrThrowsTheTasksFailureInsteadOfHanging) {
  EXPECT_EQ(test::run(valueAfterAWait()), 7);
  EXPECT_THROW(test::run(failsAtOnce()), std::runtime_error);
  EXPECT_THROW(test::run(failsAfterAWait()), std::runtime_error);
}

}  // namespace
}  // namespace tzm
