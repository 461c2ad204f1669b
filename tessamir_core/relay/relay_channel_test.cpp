// A unary call awaited on a relay channel: the answer resumes the caller on the owning thread
// and the call is let go of; a shut-down channel refuses a new call without making it.
#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/asyncz/thread_executor.h"
#include "tessamir_core/relay/relay_channel.h"
#include "testing/relay_client/grpc_service_test_support.h"

namespace tzm::relaytest {
namespace {

struct Knocked {
  UnaryReply<messaging::KnockKnockResponse> reply;
  bool onOwningThread = false;
};

// Takes the channel by value so that the coroutine holds its own reference while it is suspended.
// The 10 s deadline ends the call if the relay never answers, and the empty token means no token
// metadata is sent.
QCoro::Task<Knocked> knock(std::shared_ptr<RelayChannel> channel) {
  messaging::KnockKnockRequest request;
  request.set_useruuid("u-1");
  Knocked knocked;
  knocked.reply = co_await RelayChannel::unary<messaging::KnockKnockResponse>(
      channel, std::move(request), CallOptions{std::chrono::seconds(10), QString()},
      [](auto* async, auto* ctx, auto* req, auto* resp, auto done) {
        async->KnockKnock(ctx, req, resp, std::move(done));
      });
  // Runs after the co_await, so it sees the thread that resumed the coroutine.
  knocked.onOwningThread = QThread::currentThread() == QCoreApplication::instance()->thread();
  co_return knocked;
}

TEST(RelayChannel, UnaryCallAnswersOnTheOwningThreadAndAShutDownChannelRefusesNewOnes) {
  testrelay::TestRelay relay;
  ASSERT_NE(relay.start(), 0);
  ThreadExecutor executor;
  auto channel =
      std::make_shared<RelayChannel>(QStringLiteral("127.0.0.1"), relay.port(), executor.poster());

  const Knocked answered = test::run(knock(channel));
  EXPECT_TRUE(answered.reply.status.ok()) << answered.reply.status.error_message();
  EXPECT_TRUE(answered.onOwningThread);
  // await_resume() untracks the call before knock() goes on, so the count is back to zero by now.
  EXPECT_EQ(channel->openCalls(), 0U);
  EXPECT_EQ(relay.core().callCount(RelayMethod::KnockKnock), 1);

  channel->shutdown();
  // A shut-down channel makes await_ready() true: the coroutine does not suspend and the lambda
  // that issues the call is not run, which is why the relay's call count stays at 1 below.
  const Knocked refused = test::run(knock(channel));
  EXPECT_EQ(refused.reply.status.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(refused.reply.status.error_message(), "channel shut down");
  EXPECT_EQ(channel->openCalls(), 0U);
  EXPECT_EQ(relay.core().callCount(RelayMethod::KnockKnock), 1);
  // A zero limit is enough, since drain() returns true before waiting when no call is open.
  EXPECT_TRUE(test::run(RelayChannel::drain(channel, std::chrono::milliseconds(0))));
}

}  // namespace
}  // namespace tzm::relaytest
