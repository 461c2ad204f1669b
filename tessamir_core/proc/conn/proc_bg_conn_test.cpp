// The reconnect scheduler: the attempt at once, the loop's bands and phases on an injected clock,
// the bounds of its sleep, fatal results leaving the loop, and a cancel during a sleep (the
// timer's cut short).
#include "tessamir_core/proc/conn/proc_bg_conn.h"

#include <qcoro/qcorotimer.h>

#include "testing/bloc/relay_state_test_support.h"

namespace tzm::bloctest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testrelay::RelayMethod;

// A relay that refuses every attempt before any call (not active): its attempt count stays as
// the test set it, so it sits in one band of the schedule.
std::shared_ptr<RelayState> inactiveRelay(qint64 attempts) {
  auto relay = RelayState::create(relayRecord(1, QStringLiteral("r"), 1));
  relay->relayData->isActive = false;
  relay->connectAttempts = attempts;
  return relay;
}

TEST(ProcBgConnSchedule, EachBandRetriesOnItsTicksCountedFromTheRelaysPhase) {
  struct Case {
    qint64 attempts;
    int phase;
    int expected;  // loop attempts in 600 ticks
    const char* mark;
  };
  // Phase 3: the fifth-tick band first tries at tick 2, the 25th at 22, the 300th at 297.
  const std::vector<Case> cases = {
      {0, 3, 600, "[PBC] [10sec]"}, {5, 0, 600, "[PBC] [10sec]"}, {6, 3, 120, "[PBC] [1min]"},
      {65, 0, 120, "[PBC] [1min]"}, {66, 3, 24, "[PBC] [5min]"},  {113, 4, 24, "[PBC] [5min]"},
      {114, 3, 2, "[PBC] [1hr]"},   {500, 0, 2, "[PBC] [1hr]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attempts);
    CapturedLog log;
    FakeConnState conn;
    std::shared_ptr<ProcBgConn> scheduler;
    std::vector<std::chrono::milliseconds> sleeps;
    int draws = 0;
    scheduler = ProcBgConn::create(
        &conn,
        [&](std::chrono::milliseconds length) -> QCoro::Task<> {
          sleeps.push_back(length);
          if (sleeps.size() == 600) scheduler->cancellAll();
          co_return;
        },
        [&](int bound) { return bound == 5 ? c.phase : draws++ % bound; });
    auto relay = inactiveRelay(c.attempts);
    scheduler->reConnect(relay);  // the injected sleep never waits: the loop runs to its end

    const int attempts = log.count("[RLY] Relay r is not active, skipping connection");
    EXPECT_EQ(attempts - 1, c.expected) << "the first is the attempt at once";
    EXPECT_EQ(log.count(c.mark), c.expected);
    if (c.attempts > 5) {
      EXPECT_EQ(log.count(QString(c.mark) + "  retrying connection for  [[r]]  127.0.0.1:1  " +
                          QString::number(c.attempts)),
                c.expected);
      EXPECT_TRUE(log.containsText(QStringLiteral("(jitter=%1)").arg(c.phase)));
    }
    EXPECT_EQ(relay->connectTick, 600);
    EXPECT_FALSE(scheduler->loopRunning());
    // Every sleep is 7 s plus 0 to 3 s, each length drawn.
    ASSERT_EQ(sleeps.size(), 600u);
    EXPECT_EQ(*std::min_element(sleeps.begin(), sleeps.end()), std::chrono::seconds(7));
    EXPECT_EQ(*std::max_element(sleeps.begin(), sleeps.end()), std::chrono::seconds(10));
  }
}

TEST(ProcBgConnSchedule, ACancelDuringASleepEndsTheLoopWithoutAnotherAttempt) {
  CapturedLog log;
  FakeConnState conn;
  OneShot<bool> wake;
  int sleeps = 0;
  auto scheduler = ProcBgConn::create(
      &conn,
      [&](std::chrono::milliseconds) -> QCoro::Task<> {
        ++sleeps;
        co_await wake;
      },
      [](int) { return 0; });
  auto relay = inactiveRelay(0);
  scheduler->reConnect(relay);
  // At once, and again at once in the loop's first pass; now the loop sleeps.
  EXPECT_EQ(log.count("[RLY] Relay r is not active, skipping connection"), 2);
  EXPECT_TRUE(scheduler->loopRunning());
  EXPECT_EQ(scheduler->phaseOf(relay), 0);
  scheduler->reConnect(relay);
  EXPECT_EQ(scheduler->waitingCount(), 1) << "already retrying";

  scheduler->cancellAll();
  wake.set(true);
  EXPECT_FALSE(scheduler->loopRunning());
  EXPECT_EQ(sleeps, 1);
  EXPECT_EQ(log.count("[RLY] Relay r is not active, skipping connection"), 2);
  EXPECT_EQ(scheduler->waitingCount(), 0);
}

TEST(ProcBgConnSchedule, ACancelEndsTheTimersSleepAtOnce) {
  CapturedLog log;
  FakeConnState conn;
  auto scheduler = ProcBgConn::create(&conn, {}, [](int) { return 0; });
  auto relay = inactiveRelay(0);
  scheduler->reConnect(relay);
  ASSERT_TRUE(scheduler->loopRunning()) << "asleep on its 7 s timer";
  scheduler->cancellAll();
  // Well before the timer would end: a suspended worker keeps no timer running.
  EXPECT_TRUE(waitUntil([&] { return !scheduler->loopRunning(); }, 3s));
  EXPECT_EQ(log.count("[RLY] Relay r is not active, skipping connection"), 2);

  // A later retry sleeps again.
  scheduler->reConnect(relay);
  EXPECT_TRUE(scheduler->loopRunning());
  EXPECT_FALSE(waitUntil([&] { return !scheduler->loopRunning(); }, 500ms));
  scheduler->cancellAll();
  EXPECT_TRUE(waitUntil([&] { return !scheduler->loopRunning(); }, 3s));
}

class ProcBgConnLive : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(relay.start(), 0); }
  void TearDown() override {
    for (const auto& r : relays) shutDown(r);
  }

  testrelay::TestRelay relay;
  CapturedLog log;
  FakeConnState conn;
  FakePipeline pipeline;
  std::vector<std::shared_ptr<RelayState>> relays;
};

TEST_F(ProcBgConnLive, ARelayThatIsBackConnectsAtOnceAndAFatalOneLeavesTheLoop) {
  int sleeps = 0;
  auto scheduler = ProcBgConn::create(
      &conn,
      [&](std::chrono::milliseconds) -> QCoro::Task<> {
        ++sleeps;
        co_return;
      },
      [](int) { return 0; });
  auto back = relayOn(relay, 1, "back", {channelState(11, "uuid-one")});
  relays.push_back(back);
  scheduler->reConnect(back);
  ASSERT_TRUE(waitUntil([&] { return conn.online.size() == 1; }));
  EXPECT_EQ(conn.online.front(), back);
  EXPECT_EQ(back->status, RelayConnectionStatus::connected);
  EXPECT_EQ(sleeps, 0) << "no loop needed";
  scheduler->reConnect(back);
  EXPECT_EQ(scheduler->waitingCount(), 0) << "a connected relay is not queued";

  // Rejected at once and again in the loop's first pass: reported once as an error, then
  // dropped.
  relay.faults().rejectRegistration(true);
  auto refused = relayOn(relay, 2, "refused", {channelState(12, "uuid-two")});
  relays.push_back(refused);
  scheduler->reConnect(refused);
  ASSERT_TRUE(waitUntil([&] { return !scheduler->loopRunning() && conn.errors.size() == 1; }));
  EXPECT_EQ(conn.errors.front(), refused);
  EXPECT_EQ(refused->status, RelayConnectionStatus::fatal_error_auth);
  EXPECT_EQ(relay.core().callCount(RelayMethod::RegisterClient), 3);
  EXPECT_EQ(sleeps, 1);
  EXPECT_EQ(scheduler->waitingCount(), 0);
}

// Sends each relay it hears has gone offline back to the scheduler, as the registry does.
class ReconnectingConnState final : public ProcConnStateAbstract {
 public:
  std::shared_ptr<ProcBgConn> scheduler;
  int online = 0;
  int offline = 0;

  QCoro::Task<> procRelayOnline(std::shared_ptr<RelayState>) override {
    ++online;
    co_return;
  }
  QCoro::Task<> procRelayOffline(std::shared_ptr<RelayState> relay, bool) override {
    ++offline;
    scheduler->reConnect(relay);
    co_return;
  }
  void procRelayError(std::shared_ptr<RelayState>) override {}
  void requestFcmTokenRefresh(qint64) override {}
};

TEST(ProcBgConnHostile, AStreamThatFailsAtTheSameReplayPointIsRetriedAtTheSlowestPace) {
  // A stored message one byte over what the client takes ends every stream at the same point;
  // the relay itself may send it.
  testrelay::TestRelay relay({.maxMessageBytes = relaylimits::kMaxMessageBytes + 1024 * 1024});
  ASSERT_NE(relay.start(), 0);
  CapturedLog log;
  FakePipeline pipeline;
  ReconnectingConnState conn;
  int ticks = 0;
  conn.scheduler = ProcBgConn::create(
      &conn,
      [&](std::chrono::milliseconds) -> QCoro::Task<> {
        ++ticks;
        co_await QCoro::sleepFor(1ms);
      },
      [](int) { return 0; });
  auto r = relayOn(relay, 1, "r", {channelState(11, "uuid-one")});
  r->connState = &conn;
  r->procMsg = std::shared_ptr<ProcMsgAbstract>(&pipeline, [](ProcMsgAbstract*) {});
  ASSERT_EQ(test::run(r->reconnect()), RelayConnectResult::connected);
  const auto user = static_cast<std::uint32_t>(r->relayUserID);
  const auto channel = static_cast<std::uint32_t>(r->relayChanIdByChanDbid.value(11));

  messaging::Message stored;
  stored.set_fromrlyuserid(user + 100);
  stored.set_torlychanid(channel);
  stored.set_data("fine");
  relay.core().queueMessage(user, stored);
  const std::uint64_t lastFine = relay.core().queueMessage(user, stored);
  stored.set_data(std::string(relaylimits::kMaxMessageBytes + 1, 'x'));
  relay.core().queueMessage(user, stored);

  // The stream ends; each new one replays two messages and fails on the third. Twice more the
  // relay is tried at once, then it is the relay's fault.
  relay.core().closeAllStreams(grpc::Status::OK);
  ASSERT_TRUE(waitUntil([&] { return r->replayFaulted; }, 60s));
  // gRPC may drop what it had read of a failed stream, so the replay may have ended short of
  // the big message: never past it, however.
  ASSERT_EQ(log.count(LogLevel::warning,
                      QStringLiteral("[RLY] Relay r ended its stream 3 times in a row at the same "
                                     "point of its replay (never past serverSeq ")),
            1);
  EXPECT_FALSE(log.containsText(QStringLiteral("serverSeq %1)").arg(lastFine + 1)));
  // One registration per stream so far; the last loss went to the loop, not to an attempt.
  const int registrations = relay.core().callCount(RelayMethod::RegisterClient);
  const int losses = conn.offline;
  EXPECT_EQ(registrations, losses);
  EXPECT_TRUE(conn.scheduler->loopRunning());

  // Nothing for a long stretch of ticks where the first band would try at every one.
  const int from = ticks;
  ASSERT_TRUE(waitUntil([&] { return ticks >= from + 250; }, 60s));
  EXPECT_EQ(relay.core().callCount(RelayMethod::RegisterClient), registrations);

  // Its slow attempt meets the same fault: not logged again, back in the slowest band.
  ASSERT_TRUE(waitUntil([&] { return conn.offline == losses + 1; }, 60s));
  EXPECT_EQ(relay.core().callCount(RelayMethod::RegisterClient), registrations + 1);
  EXPECT_TRUE(r->replayFaulted);
  EXPECT_EQ(log.count(LogLevel::warning, QStringLiteral("[RLY] Relay r ended its stream")), 1);
  EXPECT_GE(
      log.count(LogLevel::info, QStringLiteral("[PBC] [1hr]  retrying connection for  [[r]]")), 1);

  // The person disconnects: the relay is back to the normal pace.
  conn.scheduler->cancellAll();
  shutDown(r);
  EXPECT_FALSE(r->replayFaulted);
  ASSERT_TRUE(waitUntil([&] { return !conn.scheduler->loopRunning(); }));
}

}  // namespace
}  // namespace tzm::bloctest
