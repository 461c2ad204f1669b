// The worker pool manager: initialisation, priorities, the time limit and failures as results.

#include "tessamir_core/ccc/ccc_iso_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "tessamir_core/ccc/ccc_errors.h"
#include "tessamir_core/ccc/ccc_iso.h"
#include "tessamir_core/ccc/ccc_worker_pool.h"
#include "tessamir_core/utilz/zlog.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Tests hand this same order to encrypt and to decrypt; no caller reverses it for opening.
const QList<int> route = {12, 13, 32, 33};

// The associated data names "chan-1" even in tests that pass channel "c". Round trips still work
// because both directions receive an equal map.
QVariantMap params() {
  return {{ccc_iso::rootKeyParam, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"},
          {ccc_iso::associatedDataParam, QVariantMap{{"channel_uuid", "chan-1"}, {"v", "t"}}}};
}

// Holds every thread of a pool until released, so that later jobs queue behind it.
class PoolGate {
 public:
  // Returns only once each of its jobs is running and parked on open_. The pool must be able to
  // run that many jobs at once, or the constructor waits forever.
  PoolGate(QThreadPool& pool, int threads) : threads_(threads) {
    for (int i = 0; i < threads; ++i) {
      pool.start([this] {
        started_.release();
        open_.acquire();
      });
    }
    started_.acquire(threads);  // every thread is now busy
  }
  ~PoolGate() { release(); }
  void release() {
    // The flag hands out the permits once, even when an explicit release() is followed by the
    // destructor.
    if (!released_) open_.release(threads_);
    released_ = true;
  }

 private:
  int threads_;
  bool released_ = false;
  QSemaphore started_;
  QSemaphore open_;
};

// With one thread, jobs run one after another, so the order of completion shows the order in which
// the pool picked them.
std::unique_ptr<QThreadPool> singleThreadPool() {
  auto pool = std::make_unique<QThreadPool>();
  pool->setMaxThreadCount(1);
  return pool;
}

// waitFor spins an event loop on this thread until the task ends, so an answer coming back from a
// pool thread can still be delivered here.
CryptoResult run(QCoro::Task<CryptoResult> task) {
  return QCoro::waitFor(std::move(task));
}

// QCoro::waitFor never returns when the task throws, so the failure is caught inside.
QCoro::Task<QString> failureOf(QCoro::Task<CryptoResult> task) {
  // The exception is stored in the task and rethrown at co_await, so the await has to sit inside
  // the try. An empty string means that nothing was thrown.
  try {
    co_await std::move(task);
    co_return QString();
  } catch (const CryptoStateError& e) {
    co_return QString::fromUtf8(e.what());
  }
}

TEST(CryptoIsolateManager, FailsBeforeInitialisation) {
  CryptoIsolateManager manager;
  EXPECT_FALSE(manager.isInitialized());
  const QString message = "CryptoIsolateManager must be initialized before use";
  EXPECT_EQ(QCoro::waitFor(failureOf(manager.encrypt("x", "chan-1", route, false, 0, params()))),
            message);
  EXPECT_EQ(QCoro::waitFor(failureOf(manager.decrypt("x", "chan-1", route, 0, params()))), message);
  // _ensureInitialized throws before an operation is built, so _updateMetrics is not reached and
  // the misuse is not counted.
  EXPECT_EQ(manager.metrics().errors, 0);
}

TEST(CryptoIsolateManager, RoundTripOnTheSharedPoolResumesOnTheCallingThread) {
  CryptoIsolateManager manager;
  QCoro::waitFor(manager.initialize());
  // The second call takes the early return on initialized_.
  QCoro::waitFor(manager.initialize());
  ASSERT_TRUE(manager.isInitialized());

  QThread* const caller = QThread::currentThread();
  QThread* resumedOn = nullptr;
  // The captures live in the lambda object and not in the coroutine frame, so roundTrip has to
  // stay in scope until its task has finished.
  auto roundTrip = [&]() -> QCoro::Task<CryptoResult> {
    const CryptoResult sealed =
        co_await manager.encrypt("hello", "chan-1", route, true, 3, params());
    // The 5-byte text is within the default inline limit of 64 * 1024, so encrypt runs its chain
    // on this thread and returns without a hand-over to the pool.
    resumedOn = QThread::currentThread();
    co_return co_await manager.decrypt(sealed.data, "chan-1", route, 3, params());
  };
  const CryptoResult opened = run(roundTrip());
  EXPECT_EQ(resumedOn, caller);
  ASSERT_TRUE(opened.success) << opened.error.value_or("").toStdString();
  EXPECT_EQ(opened.data, "hello");
  // This prefix tells an answer of the cipher chain from an error made by the manager itself,
  // which carries managerWorkerId.
  EXPECT_THAT(opened.workerId.toStdString(), StartsWith("ccc_worker_"));

  const CryptoMetrics& m = manager.metrics();
  EXPECT_EQ(m.encryptions, 1);
  EXPECT_EQ(m.urgentEncryptions, 1);
  EXPECT_EQ(m.decryptions, 1);
  EXPECT_EQ(m.errors, 0);

  // A second manager finds the shared pool running.
  CryptoIsolateManager other;
  QCoro::waitFor(other.initialize());
  // One manager seals and the other opens: the key material travels in params, so neither depends
  // on state held by the other.
  EXPECT_TRUE(run(other.decrypt(run(manager.encrypt("x", "c", {13}, false, {}, params())).data, "c",
                                {13}, {}, params()))
                  .success);
  EXPECT_EQ(CryptoWorkerPool::shared().maxThreadCount(),
            cryptoPoolSizeFor(QThread::idealThreadCount()));
}

TEST(CryptoIsolateManager, ChainFailureComesBackAsAResultFromTheWorker) {
  CryptoIsolateManager manager;
  QCoro::waitFor(manager.initialize());
  const CryptoResult sealed = run(manager.encrypt("hello", "chan-1", route, false, 0, params()));
  QByteArray tampered = sealed.data;
  // Writing through operator[] detaches the copy, so sealed.data stays intact. XOR with a non-zero
  // mask changes the byte whatever its value was.
  tampered[5] = static_cast<char>(tampered[5] ^ 0x10);
  const CryptoResult r = run(manager.decrypt(tampered, "chan-1", route, 0, params()));
  EXPECT_FALSE(r.success);
  EXPECT_TRUE(r.data.isEmpty());
  EXPECT_EQ(r.error, "MAC verification failed");
  EXPECT_THAT(r.workerId.toStdString(), StartsWith("ccc_worker_"));
  EXPECT_EQ(manager.metrics().errors, 1);
  // _updateMetrics returns right after counting an error, so a failed decryption raises errors and
  // leaves decryptions alone.
  EXPECT_EQ(manager.metrics().decryptions, 0);
}

TEST(CryptoIsolateManager, ManyOutstandingOperationsEachGetTheirOwnAnswer) {
  CryptoIsolateManager manager;
  QCoro::waitFor(manager.initialize());
  // Both parameters are taken by value: they are copied into the coroutine frame and outlive the
  // loop's temporaries.
  auto roundTrip = [&](QByteArray plain, QList<int> layers) -> QCoro::Task<CryptoResult> {
    const CryptoResult sealed = co_await manager.encrypt(plain, "c", layers, false, 0, params());
    co_return co_await manager.decrypt(sealed.data, "c", layers, 0, params());
  };
  std::vector<QCoro::Task<CryptoResult>> tasks;
  const QList<QList<int>> routes = {{12}, {13, 14}, route, {33}};
  for (int i = 0; i < 60; ++i) {
    // Length and content both vary with i, so a swapped answer would show. The plaintexts run from
    // 1 byte at i = 0 to 4368 bytes at i = 59 ("59" repeated 2184 times), all within the inline
    // limit.
    tasks.push_back(roundTrip(QByteArray::number(i).repeated(i * 37 + 1), routes[i % 4]));
  }
  for (int i = 0; i < 60; ++i) {
    const CryptoResult r = QCoro::waitFor(std::move(tasks[i]));
    ASSERT_TRUE(r.success) << i;
    EXPECT_EQ(r.data, QByteArray::number(i).repeated(i * 37 + 1)) << i;
  }
  EXPECT_EQ(manager.metrics().encryptions, 60);
  EXPECT_EQ(manager.metrics().decryptions, 60);
}

TEST(CryptoIsolateManager, UrgentWorkOvertakesQueuedWork) {
  auto pool = singleThreadPool();
  // The inline limit of -1 sends even these one-byte payloads to the pool; run inline, they would
  // never queue.
  CryptoIsolateManager manager({CryptoIsolateManager::defaultTimeLimit, pool.get(), -1});
  QCoro::waitFor(manager.initialize());
  // Sealed before the gate closes: afterwards the only thread is blocked and this wait would end
  // in a timeout.
  const QByteArray sealed = run(manager.encrypt("m", "c", {12}, false, 0, params())).data;

  QStringList finished;
  auto track = [&](QString label, QCoro::Task<CryptoResult> task) -> QCoro::Task<CryptoResult> {
    CryptoResult r = co_await std::move(task);
    finished.append(label);
    co_return r;
  };
  std::vector<QCoro::Task<CryptoResult>> tasks;
  {
    // QCoro tasks start when called, so all four jobs are queued in this order while the gate
    // holds the thread. Leaving the block opens it.
    PoolGate gate(*pool, 1);
    tasks.push_back(track("history 1", manager.decrypt(sealed, "c", {12}, 0, params())));
    tasks.push_back(track("history 2", manager.decrypt(sealed, "c", {12}, 0, params())));
    tasks.push_back(track("attachment", manager.encrypt("a", "c", {12}, false, {}, params())));
    tasks.push_back(track("outgoing", manager.encrypt("o", "c", {12}, true, 1, params())));
  }
  for (auto& t : tasks) EXPECT_TRUE(QCoro::waitFor(std::move(t)).success);
  // "outgoing" has priority immediately and the other three have high, so it goes first and the
  // rest keep their order of submission.
  EXPECT_THAT(finished, ElementsAre("outgoing", "history 1", "history 2", "attachment"));
}

TEST(CryptoIsolateManager, TimeLimitGivesAManagerErrorAndDropsTheLateAnswer) {
  QTemporaryDir dir;
  Zlog::clearLogList();
  // addToLogList keeps the lines in memory as well, which is what lets the test read them back
  // through logList().
  Zlog::setLog(Zlog::logFileConsoleUI(dir.filePath("tzm_bg.log"), {.addToLogList = true}));
  auto pool = singleThreadPool();
  // Long enough for the cheap operation afterwards even on a loaded machine.
  CryptoIsolateManager manager({300ms, pool.get(), -1});
  QCoro::waitFor(manager.initialize());
  {
    PoolGate gate(*pool, 1);
    // The gate is still closed, so the job cannot start and the time limit is the only way this
    // call can end.
    const CryptoResult r = run(manager.encrypt("late", "chan-secret", route, true, 0, params()));
    const QString log = Zlog::logList().join('\n');
    EXPECT_TRUE(log.contains("[WARNING]")) << log.toStdString();
    EXPECT_TRUE(log.contains("[CCC] CryptoOperation(" + r.operationId + ", encrypt"));
    EXPECT_TRUE(log.contains("Error: Crypto operation timed out after 300 ms"));
    // The logged line is built from CryptoOperation::toString, which must leave out both the
    // channel uuid and the root key.
    for (const QString& secret :
         {QString("chan-secret"), params().value("phase1_root_key_b64").toString()}) {
      EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
    }
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.workerId, CryptoResult::managerWorkerId);
    EXPECT_EQ(r.error, "Crypto operation timed out after 300 ms");
    // processingTime is the operation's age here, counted from its creation and therefore from
    // before the wait began.
    EXPECT_GE(r.processingTime, 300ms);
    EXPECT_TRUE(r.data.isEmpty());
    EXPECT_EQ(manager.metrics().errors, 1);
  }
  // The job still runs to its end; its answer reaches nobody.
  pool->waitForDone();
  // Delivers whatever the finished job may have posted to this thread, so that a late answer would
  // show in the counters below.
  QCoreApplication::processEvents();
  EXPECT_EQ(manager.metrics().errors, 1);
  EXPECT_EQ(manager.metrics().encryptions, 0);
  // The earlier timeout must leave both the manager and its single thread usable.
  EXPECT_TRUE(run(manager.encrypt("next", "c", {12}, false, 0, params())).success);
  // The log file is closed while its temporary directory still exists, and the normal log is put
  // back for later tests.
  QCoro::waitFor(Zlog::closeFileLogger());
  Zlog::setLog(Zlog::logNormal());
}

TEST(CryptoPool, SizeIsProcessorsLessOneBetweenOneAndFour) {
  EXPECT_EQ(cryptoPoolSizeFor(8), 4);
  EXPECT_EQ(cryptoPoolSizeFor(64), 4);
  EXPECT_EQ(cryptoPoolSizeFor(5), 4);
  EXPECT_EQ(cryptoPoolSizeFor(3), 2);
  // 2 - 1 = 1 is the lower bound; for 1 and 0 processors the result is raised to it, so the pool
  // always has a thread.
  EXPECT_EQ(cryptoPoolSizeFor(2), 1);
  EXPECT_EQ(cryptoPoolSizeFor(1), 1);
  EXPECT_EQ(cryptoPoolSizeFor(0), 1);
}

// No initialize() is needed: _updateMetrics and the getters do not check for it.
TEST(CryptoMetrics, AveragesAndErrorRate) {
  CryptoIsolateManager manager;
  EXPECT_EQ(manager.metrics().averageEncryptionTimeMs(), 0);
  EXPECT_EQ(manager.metrics().errorRate(), 0.0);
  const CryptoOperation enc = CryptoOperation::encrypt("a", "c", {12}, false, 0, {});
  const CryptoOperation dec = CryptoOperation::decrypt("a", "c", {12}, 0, {});
  manager._updateMetrics(enc, CryptoResult::makeSuccess("x", enc.id, 1500us, "w"));
  manager._updateMetrics(enc, CryptoResult::makeSuccess("x", enc.id, 2600us, "w"));
  manager._updateMetrics(dec, CryptoResult::makeSuccess("x", dec.id, 7ms, "w"));
  // The failed decryption's 1 ms is not added to the total, so the decryption average stays at 7.
  manager._updateMetrics(dec, CryptoResult::makeError("e", dec.id, 1ms, std::nullopt, "w"));
  const CryptoMetrics& m = manager.metrics();
  // The total is summed before truncation: 1500 + 2600 = 4100 us, cut to 4 ms, over 2 gives 2.
  // Truncating each time first would give (1 + 2) / 2 = 1.
  EXPECT_EQ(m.averageEncryptionTimeMs(), 2);  // 4 whole ms over 2
  EXPECT_EQ(m.averageDecryptionTimeMs(), 7);
  EXPECT_EQ(m.urgentEncryptions, 0);
  // One error over 2 encryptions + 1 decryption + 1 error.
  EXPECT_DOUBLE_EQ(m.errorRate(), 0.25);
}

}  // namespace
}  // namespace tzm
