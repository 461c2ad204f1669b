// The worker's async pieces: guarded start-and-forget, task groups drained with a deadline,
// cancel tokens, the insertion-ordered map and yielding to the event loop.
#include <gmock/gmock.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <stdexcept>
#include <thread>

#include "tessamir_core/asyncz/cancel_token.h"
#include "tessamir_core/asyncz/guarded_task.h"
#include "tessamir_core/asyncz/insertion_ordered_map.h"
#include "tessamir_core/asyncz/loop_yield.h"
#include "tessamir_core/asyncz/one_shot.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// An exception_ptr can only be read by rethrowing it, so `e` must not be null. What is not a
// std::exception comes back as "?".
QString errorText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return QString::fromUtf8(x.what());
  } catch (...) {
    return QStringLiteral("?");
  }
}

// `go` is a copy that shares its state with the test's own, so set(true) there resumes this
// coroutine, which then throws.
QCoro::Task<> failAfter(OneShot<bool> go, const char* text) {
  co_await go;
  throw std::runtime_error(text);
}

// The co_return is never reached, but it makes this a coroutine: the exception is kept in the task
// instead of leaving the call itself.
QCoro::Task<> failAtOnce() {
  throw std::runtime_error("at once");
  co_return;
}

QCoro::Task<> waitFor(OneShot<bool> go) {
  co_await go;
}

// Waits in a nested event loop, so timers and posted events go on being handled while the test
// stands here.
template <class T>
T run(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

TEST(GuardedTask, WhatATaskThrowsReachesTheHandlerWhetherBeforeOrAfterItsFirstWait) {
  QStringList errors;
  auto onError = [&](std::exception_ptr e) { errors.append(errorText(e)); };
  OneShot<bool> go;
  startGuarded(failAfter(go, "later"), onError);
  startGuarded(failAtOnce(), onError);
  // Both tasks have started, but the first still waits on `go`, so only the second has failed. The
  // check after set(true) needs no event loop: set() resumes the waiter before it returns.
  EXPECT_EQ(errors, QStringList{"at once"});
  go.set(true);
  EXPECT_EQ(errors, (QStringList{"at once", "later"}));

  // A handler that throws itself stops nothing.
  startGuarded(failAtOnce(), [](std::exception_ptr) { throw std::logic_error("handler"); });
}

TEST(TaskGroup, DrainWaitsForEveryRunningTaskUpToItsDeadline) {
  QStringList errors;
  TaskGroup group([&](std::exception_ptr e) { errors.append(errorText(e)); });
  EXPECT_TRUE(run(group.drain(0ms))) << "nothing runs";

  OneShot<bool> first, second;
  group.start(waitFor(first));
  group.start(failAfter(second, "second failed"));
  EXPECT_EQ(group.running(), 2);

  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(run(group.drain(50ms)));
  // Slightly less than the 50 ms asked for, since a timer may fire a little early.
  EXPECT_GE(clock.elapsed(), 45);

  // The tasks end while a drain waits; a task started meanwhile is waited for too.
  OneShot<bool> third;
  // `third` starts before `second` ends, so the group goes from 2 running to 1, 2 and 1 again, and
  // reaches 0 only when the inner timer sets `third`.
  QTimer::singleShot(10ms, [&] {
    first.set(true);
    group.start(waitFor(third));
    second.set(true);
    QTimer::singleShot(10ms, [&] { third.set(true); });
  });
  EXPECT_TRUE(run(group.drain(5s)));
  EXPECT_EQ(group.running(), 0);
  // The failure went to the group's handler; the drain still returned true.
  EXPECT_EQ(errors, QStringList{"second failed"});
}

QCoro::Task<> waitForCancel(CancelToken token, bool* resumed) {
  *resumed = co_await token.cancelled();
}

TEST(CancelToken, CancelRunsCallbacksAndWaitersOnceAndIsSeenFromOtherThreads) {
  CancelToken token;
  int calls = 0;
  token.onCancel([&] { ++calls; });
  bool resumed = false;
  // The task runs up to its first wait during this call and goes on without a handle, so `resumed`
  // has to outlive it.
  waitForCancel(token, &resumed);
  EXPECT_NO_THROW(token.throwIfCancelled());
  EXPECT_FALSE(resumed);

  CancelToken copy = token;
  EXPECT_TRUE(copy.cancel());
  EXPECT_FALSE(token.cancel()) << "the first call counts";
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(resumed);
  EXPECT_THROW(token.throwIfCancelled(), CancelledError);
  token.onCancel([&] { ++calls; });
  EXPECT_EQ(calls, 2) << "a late callback runs at once";

  // A plain bool is enough: join() orders the other thread's write before the read below.
  bool seen = false;
  std::thread other([&] { seen = token.isCancelled(); });
  other.join();
  EXPECT_TRUE(seen);
}

TEST(InsertionOrderedMap, KeepsInsertionOrderThroughReplaceTakeAndCopy) {
  IntOrderedMap<QString> map;
  EXPECT_TRUE(map.insert(30, "a"));
  EXPECT_TRUE(map.insert(10, "b"));
  EXPECT_TRUE(map.insert(20, "c"));
  // False means no new entry, yet the value is replaced: find(30) gives "A" below.
  EXPECT_FALSE(map.insert(30, "A")) << "a present key keeps its place";
  auto keys = [](const IntOrderedMap<QString>& m) {
    QList<qint64> out;
    for (const auto& [k, v] : m) out.append(k);
    return out;
  };
  EXPECT_EQ(keys(map), (QList<qint64>{30, 10, 20}));
  EXPECT_EQ(*map.find(30), "A");

  IntOrderedMap<QString> copy = map;
  EXPECT_EQ(map.take(10), std::optional<QString>("b"));
  EXPECT_FALSE(map.take(10).has_value());
  EXPECT_EQ(keys(map), (QList<qint64>{30, 20}));
  EXPECT_EQ(keys(copy), (QList<qint64>{30, 10, 20})) << "a copy has its own entries";
  *copy.find(20) = "changed";
  EXPECT_EQ(*map.find(20), "c");

  const auto first = map.takeFirst();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->first, 30);
  EXPECT_EQ(map.size(), 1);
  map.insert(30, "again");
  EXPECT_EQ(keys(map), (QList<qint64>{20, 30})) << "a key taken and inserted again goes last";
}

TEST(LoopYield, QueuedWorkRunsWhileALongLoopYields) {
  QList<QString> order;
  auto longWork = [&]() -> QCoro::Task<> {
    for (int i = 0; i < 3; ++i) {
      order.append(QStringLiteral("step %1").arg(i));
      co_await yieldToLoop();
    }
  };
  // Queued before the loop runs. longWork() appends "step 0" during the call and then yields, so
  // "queued" lands at index 1, ahead of "step 1".
  QTimer::singleShot(0, [&] { order.append("queued"); });
  run(longWork());
  EXPECT_EQ(order.indexOf("queued"), 1) << order.join(", ").toStdString();

  LoopSlice slice(20ms);
  EXPECT_FALSE(slice.due());
  EXPECT_TRUE(slice.yieldIfDue().await_ready()) << "no yield before the slice is used";
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 25) {
  }
  EXPECT_TRUE(slice.due());
  // Asking is enough to start the next slice; the returned awaitable is not awaited here.
  EXPECT_FALSE(slice.yieldIfDue().await_ready());
  EXPECT_FALSE(slice.due()) << "the next slice starts";
}

}  // namespace
}  // namespace tzm
