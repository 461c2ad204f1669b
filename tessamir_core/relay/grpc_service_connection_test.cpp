// A relay client's connection against the loopback relay: registration and what it tells the
// relay, the relay token on later calls, the knock-knock keep-alive, the reaction to status
// errors and the staged close.
#include <map>

#include "tessamir_core/relay/relay_channel_id.h"
#include "testing/relay_client/grpc_service_test_support.h"

namespace tzm::relaytest {
namespace {

using ::testing::ElementsAre;

// "@NAME" stands for that status in the client's words; anything else is itself.
QString inWords(TestClient& client, const QString& expected) {
  // The table holds codes rather than sentences because the client builds the words itself: the
  // text for UNAVAILABLE, for one, contains that client's relay alias and port.
  static const std::map<QString, grpc::StatusCode> codes = {
      {"@DEADLINE_EXCEEDED", grpc::StatusCode::DEADLINE_EXCEEDED},
      {"@UNAVAILABLE", grpc::StatusCode::UNAVAILABLE},
      {"@PERMISSION_DENIED", grpc::StatusCode::PERMISSION_DENIED}};
  const auto it = codes.find(expected);
  // A marker missing from the table is returned as it stands, so a row with a new "@..." status
  // needs an entry above or it is compared literally.
  return it == codes.end() ? expected : client.rpc->failureText(it->second);
}

// googletest builds a new fixture for each test, so relay call counts and captured log lines start
// afresh and can be compared with absolute numbers.
class GrpcServiceConnection : public ::testing::Test {
 protected:
  // start() yields the port and 0 means it failed; a fatal failure here keeps the test body from
  // running against a dead relay.
  void SetUp() override { ASSERT_NE(relay.start(), 0); }

  std::unique_ptr<TestClient> client(const QString& name, GrpcServiceTimings timings = {}) {
    // The channel uuid is derived from the name, "a" giving "chan-a-uuid", so clients with
    // different names share no channel. Tests that need two members of one channel construct
    // TestClient directly with a common channel list.
    return std::make_unique<TestClient>(
        relay, name, QList<ChannelData>{makeChannel(QStringLiteral("chan-") + name + "-uuid")},
        timings);
  }

  // Declared before the log and outliving the clients, which are locals of the test bodies and so
  // disconnect while the relay object still exists.
  testrelay::TestRelay relay;
  CapturedLog log;
};

TEST_F(GrpcServiceConnection, RegistrationTellsTheRelayDerivedChannelIdsAndTheNotificationRules) {
  // The name has 39 characters, more than the 32 that are sent, so the cut shows in the admin
  // alias checked below.
  ChannelData family =
      makeChannel("5b0f3c2e-family-uuid", "Family and friends, the whole lot of us");
  family.notifyEnable = true;
  family.notifyEnabledUser = true;
  family.notifyAlias = QStringLiteral("mum");
  ChannelData work = makeChannel("9a7e1d44-work-uuid", "Work");
  work.notifyEnable = false;
  work.notifyEnabledUser = false;
  work.notifyAlias = QStringLiteral("boss");  // the member's alias goes only with notifications on
  TestClient a(relay, "a", {family, work});
  // Set after the client was constructed and still expected in the request: the alias has to be
  // read at registration, not at construction.
  a.owner.relay.alias = QStringLiteral("home relay");

  RegisterOutcome outcome = a.registerClient();
  ASSERT_EQ(outcome.state, GrpcState::registered);
  ASSERT_TRUE(outcome.response.has_value());
  EXPECT_TRUE(a.rpc->connectedFlag());
  EXPECT_EQ(a.rpc->grpcState(), GrpcState::registered);
  EXPECT_EQ(a.rpc->errorText(), "");

  auto req = relay.core().lastRequest<messaging::RegisterRequest>(RelayMethod::RegisterClient);
  ASSERT_TRUE(req.has_value());
  EXPECT_EQ(req->useruuid(), "user-a");
  EXPECT_EQ(req->authtoken(), "access-a");
  EXPECT_EQ(req->relayalias(), "home relay");
  // The first channel in the list doubles as the authorising one, also under its derived id.
  EXPECT_EQ(QString::fromStdString(req->authchannel()), relayChannelId(family.uuid));
  ASSERT_EQ(req->channelsubscriptions_size(), 2);
  const auto& s0 = req->channelsubscriptions(0);
  EXPECT_EQ(QString::fromStdString(s0.uuid()), relayChannelId(family.uuid));
  EXPECT_TRUE(s0.adminmetadata().notificationallowed());
  EXPECT_EQ(s0.adminmetadata().alias(), "Family and friends, the whole lo");  // cut to 32
  EXPECT_TRUE(s0.usermetadata().notificationenabled());
  EXPECT_EQ(s0.usermetadata().alias(), "mum");
  const auto& s1 = req->channelsubscriptions(1);
  EXPECT_EQ(QString::fromStdString(s1.uuid()), relayChannelId(work.uuid));
  EXPECT_FALSE(s1.adminmetadata().notificationallowed());
  // With notifications off the channel's name is withheld too, not just the member's alias: "Work"
  // must not reach the relay.
  EXPECT_EQ(s1.adminmetadata().alias(), "");
  EXPECT_FALSE(s1.usermetadata().notificationenabled());
  EXPECT_EQ(s1.usermetadata().alias(), "");

  // The relay knows the channels by their derived ids only, in subscription order.
  EXPECT_FALSE(relay.core().channelId(family.uuid.toStdString()).has_value());
  EXPECT_THAT(a.channelIds,
              ElementsAre(*relay.core().channelId(relayChannelId(family.uuid).toStdString()),
                          *relay.core().channelId(relayChannelId(work.uuid).toStdString())));
  for (const LogLine& line : log.lines()) {
    EXPECT_FALSE(line.message.contains(family.uuid)) << line.message.toStdString();
  }

  // A registered client makes no second registration.
  RegisterOutcome again = a.registerClient();
  // The state alone looks like a success; the empty response is what tells the caller that no
  // request was made.
  EXPECT_EQ(again.state, GrpcState::registered);
  EXPECT_FALSE(again.response.has_value());
  EXPECT_EQ(relay.core().callCount(RelayMethod::RegisterClient), 1);
  EXPECT_EQ(log.count(LogLevel::info,
                      "[GRPC] registerClient() already registered|connecting  (relay: a)"),
            1);
}

// Reduces the outcome to its state and gives the test a task it can hold while the call is still
// open. QCoro tasks start running at once, so the request is under way when this returns. The raw
// pointer means the client has to outlive the task.
QCoro::Task<GrpcState> registerState(GrpcService* rpc) {
  co_return (co_await rpc->registerClient()).state;
}

TEST_F(GrpcServiceConnection, RegistrationInFlightRefusesASecondOne) {
  auto a = client("a");
  relay.faults().stall(RelayMethod::RegisterClient);
  QCoro::Task<GrpcState> first = registerState(a->rpc.get());
  // Waiting until the relay has parked the request makes the connecting state certain rather than
  // a matter of timing.
  ASSERT_TRUE(
      waitUntil([&] { return relay.faults().parkedCount(RelayMethod::RegisterClient) == 1; }));
  EXPECT_EQ(a->rpc->grpcState(), GrpcState::connecting);
  // This has to come back while the first request is still parked: the release follows below, so
  // an attempt that waited for the first one would hold the test up here.
  EXPECT_EQ(QCoro::waitFor(registerState(a->rpc.get())), GrpcState::connecting);
  relay.faults().release(RelayMethod::RegisterClient);
  EXPECT_EQ(QCoro::waitFor(std::move(first)), GrpcState::registered);
  EXPECT_EQ(relay.core().callCount(RelayMethod::RegisterClient), 1);
}

TEST_F(GrpcServiceConnection, EachRegistrationFailureLeavesItsStateAndText) {
  struct Case {
    const char* name;
    std::function<void(testrelay::TestRelay&)> fault;
    GrpcState state;
    QString errorText;  // "@NAME": that status in words
  };
  const grpc::Status unavailable(grpc::StatusCode::UNAVAILABLE, "overloaded");
  // Two outcomes are told apart: an answer that rejects the client gives error_register_client,
  // while a call that ends in a status gives error_timeout, even for PERMISSION_DENIED, where
  // nothing timed out.
  const std::vector<Case> cases = {
      {"rejected", [](auto& r) { r.faults().rejectRegistration(true); },
       GrpcState::error_register_client, "register failed: server rejected"},
      {"deadline", [](auto& r) { r.faults().stall(RelayMethod::RegisterClient); },
       GrpcState::error_timeout, "@DEADLINE_EXCEEDED"},
      {"unavailable",
       [unavailable](auto& r) { r.faults().fail(RelayMethod::RegisterClient, unavailable); },
       GrpcState::error_timeout, "@UNAVAILABLE"},
      {"other status",
       [](auto& r) {
         r.faults().fail(RelayMethod::RegisterClient,
                         grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "go away"));
       },
       GrpcState::error_timeout, "@PERMISSION_DENIED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new client per row starts without an earlier state or error text. The short call deadline
    // matters to the stalled row, which ends when the client gives up.
    auto a = client(QStringLiteral("a-") + c.name,
                    GrpcServiceTimings{.callDeadline = kStallDeadline});
    c.fault(relay);
    // Taken after the client is built and before it registers. The log is not cleared between
    // rows, so the later check compares with this number instead of a fixed one.
    const int channelsMade = log.count("[GRPC] New obj created with addr: ");
    RegisterOutcome outcome = a->registerClient();
    EXPECT_EQ(outcome.state, c.state);
    EXPECT_FALSE(outcome.response.has_value());
    EXPECT_EQ(a->rpc->grpcState(), c.state);
    EXPECT_FALSE(a->rpc->connectedFlag());
    EXPECT_EQ(a->rpc->errorText(), inWords(*a, c.errorText));
    EXPECT_EQ(log.count("[GRPC] _handleGrpcError()"), 0) << "registration runs no status handler";

    // Cleared, the next registration succeeds on the same channel.
    relay.faults().rejectRegistration(false);
    // All the switches are reset whichever the row used, because the relay is shared and a
    // leftover fault would spoil the retry and the next row.
    relay.faults().clearFailure(RelayMethod::RegisterClient);
    relay.faults().release(RelayMethod::RegisterClient);
    EXPECT_EQ(a->registerClient().state, GrpcState::registered);
    EXPECT_EQ(a->rpc->errorText(), "");
    EXPECT_EQ(log.count("[GRPC] New obj created with addr: "), channelsMade);
  }
}

TEST_F(GrpcServiceConnection, StoppedRelayIsUnavailableAndRegistrationWorksOnceItIsBack) {
  auto a = client("a");
  ASSERT_TRUE(a->connect());
  ASSERT_TRUE(waitUntil([&] { return a->owner.counts.size() == 1; }));  // the stream is up
  // Remembered before the stop, since the client keeps its address and can find the restarted
  // relay only on the same port.
  const int port = relay.port();
  relay.stop();
  // The stream ends UNAVAILABLE: the client closes and tells its owner.
  ASSERT_TRUE(waitUntil([&] { return a->owner.closes > 0 && a->rpc->idle(); }));
  EXPECT_EQ(a->rpc->grpcState(), GrpcState::disconnected);
  EXPECT_EQ(a->registerClient().state, GrpcState::error_timeout);
  EXPECT_EQ(a->rpc->errorText(), a->rpc->failureText(grpc::StatusCode::UNAVAILABLE));
  // Other checks compare with failureText(), which would follow any change of wording; here the
  // sentence itself is pinned, with alias and port filled in.
  EXPECT_EQ(a->rpc->errorText(),
            QStringLiteral("the relay \"a\" (127.0.0.1:%1) could not be reached: check that it is "
                           "running and that this computer can reach it, then try again")
                .arg(port));

  ASSERT_EQ(relay.start(port), port);
  // gRPC's own reconnect back-off may refuse the first tries; the reconnect loop retries.
  ASSERT_TRUE(waitUntil([&] { return a->registerClient().state == GrpcState::registered; }));
}

TEST_F(GrpcServiceConnection, CallsAfterRegistrationCarryTheRelaysToken) {
  auto a = client("a");
  auto b = std::make_unique<TestClient>(relay, "b", a->owner.channels);
  ASSERT_TRUE(a->connect());
  ASSERT_TRUE(b->connect());
  // An empty optional means the message was sent; a failure would come back as text.
  EXPECT_EQ(a->send("hello"), std::nullopt);
  EXPECT_EQ(QCoro::waitFor(a->rpc->knockKnock()), KnockKnockStatus::success);
  EXPECT_EQ(relay.core().refusedCount(), 0);

  // Another registration of the same user gets a new token: the old one no longer opens calls.
  TestClient impostor(relay, "a", a->owner.channels);
  // The same name gives the same user id, which is what makes this registration replace the first
  // client's token.
  ASSERT_EQ(impostor.registerClient().state, GrpcState::registered);
  EXPECT_EQ(a->send("hello again"), a->rpc->failureText(grpc::StatusCode::UNAUTHENTICATED));
  EXPECT_GT(relay.core().refusedCount(), 0);
}

TEST_F(GrpcServiceConnection, RelayWithoutTokensIsCalledWithoutOne) {
  // The fixture's relay issues tokens and is not used here; this test talks to its own relay,
  // started without them.
  relay.stop();
  testrelay::TestRelay plain(testrelay::TestRelayOptions{.issueTokens = false});
  ASSERT_NE(plain.start(), 0);
  TestClient a(plain, "a", {makeChannel("shared-uuid")});
  TestClient b(plain, "b", {makeChannel("shared-uuid")});
  ASSERT_TRUE(a.connect());
  ASSERT_TRUE(b.connect());
  EXPECT_EQ(a.send("no token"), std::nullopt);
  // A send without error shows that the relay took the call; the arrival at the other member shows
  // that it was also delivered.
  ASSERT_TRUE(waitUntil([&] { return b.owner.messages.size() == 1; }));
}

TEST_F(GrpcServiceConnection, KnockKeepsARegisteredClientAlive) {
  auto a = client("a", GrpcServiceTimings{.knockInterval = 20ms});
  ASSERT_TRUE(a->connect());
  // Three successes show that the timer repeats instead of firing once.
  ASSERT_TRUE(waitUntil([&] {
    return log.count(LogLevel::info, "[GRPC] knockKnock stop: true - ok  a  127.0.0.1:") >= 3;
  }));
  EXPECT_EQ(a->rpc->grpcState(), GrpcState::registered);
  EXPECT_EQ(log.count(LogLevel::info, "[GRPC] Started knockKnock timer (30s interval)"), 1);
  auto knock = relay.core().lastRequest<messaging::KnockKnockRequest>(RelayMethod::KnockKnock);
  ASSERT_TRUE(knock.has_value());
  EXPECT_EQ(knock->useruuid(), "user-a");
  EXPECT_EQ(knock->token(), "access-a");
}

TEST_F(GrpcServiceConnection, EveryFailedKnockClosesTheConnectionOnce) {
  struct Case {
    const char* name;
    std::function<void(TestClient&, testrelay::TestRelay&)> fault;
    bool tickCloses;  // false: the status handler closed, and the tick starts no second close
  };
  // UNAVAILABLE and CANCELLED are closed by the status handler. A refusal, a missed deadline and
  // other statuses leave the close to the tick, which then logs its warning.
  const std::vector<Case> cases = {
      {"refused",
       [](TestClient& c, auto&) { c.owner.relay.userCUID = QStringLiteral("someone-else"); }, true},
      {"unavailable",
       [](TestClient&, auto& r) {
         r.faults().fail(RelayMethod::KnockKnock,
                         grpc::Status(grpc::StatusCode::UNAVAILABLE, "down"));
       },
       false},
      {"cancelled",
       [](TestClient&, auto& r) {
         r.faults().fail(RelayMethod::KnockKnock, grpc::Status(grpc::StatusCode::CANCELLED, "x"));
       },
       false},
      {"deadline", [](TestClient&, auto& r) { r.faults().stall(RelayMethod::KnockKnock); }, true},
      {"other status",
       [](TestClient&, auto& r) {
         r.faults().fail(RelayMethod::KnockKnock,
                         grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "no"));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row counts its own lines, so those of the previous client have to go first.
    log.clear();
    auto a = client(QStringLiteral("k-") + c.name,
                    GrpcServiceTimings{.callDeadline = kStallDeadline, .knockInterval = 50ms});
    ASSERT_TRUE(a->connect());
    // Applied after connecting, so that registration succeeds and the knock is what fails. In the
    // refused row the knock then names a user other than the registered one.
    c.fault(*a, relay);
    ASSERT_TRUE(waitUntil([&] { return a->owner.closes > 0 && a->rpc->idle(); }));
    EXPECT_EQ(a->rpc->grpcState(), GrpcState::disconnected);
    EXPECT_FALSE(a->rpc->connectedFlag());
    // Whichever side closes, the owner hears of it once; a second report would mean that handler
    // and tick had both closed.
    EXPECT_EQ(a->owner.closes, 1);
    EXPECT_EQ(log.count(LogLevel::warning, "[GRPC] knockKnock failed, calling close()"),
              c.tickCloses ? 1 : 0);
    EXPECT_EQ(log.count(LogLevel::info, "[GRPC] closed connection to relay: "), 1);
    EXPECT_EQ(log.count(LogLevel::info, "[GRPC] Stopped knockKnock timer"), 1);
    // The stream went with the close, and no further knock is made.
    ASSERT_TRUE(waitUntil([&] { return !relay.core().hasStream(a->id()); }));
    relay.faults().clearFailure(RelayMethod::KnockKnock);
    relay.faults().release(RelayMethod::KnockKnock);
    a.reset();
  }
}

TEST_F(GrpcServiceConnection, CloseOfANeverRegisteredClientOnlyLogs) {
  auto a = client("a");
  // Drops what building the client logged, so that the single line left is the one from close().
  log.clear();
  QCoro::waitFor(a->rpc->close());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].message, "[GRPC] close()  a  connectedFlag: false  [GrpcState.none]");
  EXPECT_EQ(a->rpc->grpcState(), GrpcState::none);
}

TEST_F(GrpcServiceConnection,
       CloseEndsTheStreamWithoutTheCloseCallbackAndNextRegistrationUsesANewChannel) {
  auto a = client("a");
  ASSERT_TRUE(a->connect());
  ASSERT_TRUE(waitUntil([&] { return relay.core().hasStream(a->id()); }));
  log.clear();
  QCoro::waitFor(a->rpc->close());
  EXPECT_EQ(a->rpc->grpcState(), GrpcState::disconnected);
  EXPECT_FALSE(a->rpc->connectedFlag());
  // A close the owner asked for is not reported back to it, unlike one caused by a lost stream or
  // a failed knock.
  EXPECT_EQ(a->owner.closes, 0);
  ASSERT_TRUE(waitUntil([&] { return !relay.core().hasStream(a->id()); }));
  EXPECT_EQ(log.lines().front().message,
            "[GRPC] close()  a  connectedFlag: true  [GrpcState.registered]");
  EXPECT_EQ(log.lines().back().message, "[GRPC] closed connection to relay: a");
  // Refused on the client's side: the relay's count of SendMessage calls stays at zero.
  EXPECT_EQ(a->send("after close"), "Not connected");
  EXPECT_EQ(relay.core().callCount(RelayMethod::SendMessage), 0);

  ASSERT_TRUE(a->connect());
  // The log was cleared before the close, so this one line belongs to the channel made for the new
  // registration.
  EXPECT_EQ(log.count("[GRPC] New obj created with addr: 127.0.0.1:"), 1);
  EXPECT_TRUE(waitUntil([&] { return relay.core().callCount(RelayMethod::GetMessages) == 2; }));
}

// Nobody keeps the returned task, so the outcome travels through the pointers, whose targets must
// live until the send ends. The result is written before the flag, so whoever sees the flag set
// finds the result in place.
QCoro::Task<> sendInto(GrpcService* rpc, RelayMsgData msg, std::optional<QString>* result,
                       bool* done) {
  *result = co_await rpc->sendMessage(std::move(msg));
  *done = true;
}

TEST_F(GrpcServiceConnection, CloseWhoseShutdownHangsTerminatesTheOpenCalls) {
  auto a = client("a", GrpcServiceTimings{.shutdownLimit = 100ms});
  ASSERT_TRUE(a->connect());
  relay.faults().stall(RelayMethod::SendMessage);
  std::optional<QString> result;
  bool sent = false;
  sendInto(a->rpc.get(), a->message("stuck"), &result, &sent);
  // The send has to be open at the relay before the close, or shutdown would have nothing to wait
  // for and would finish in time.
  ASSERT_TRUE(waitUntil([&] { return relay.faults().parkedCount(RelayMethod::SendMessage) == 1; }));

  QElapsedTimer clock;
  clock.start();
  QCoro::waitFor(a->rpc->close());
  // A generous ceiling over the 100 ms shutdown limit: it catches a close that hangs without
  // failing on a slow machine.
  EXPECT_LT(clock.elapsed(), 5'000);
  EXPECT_EQ(log.count(LogLevel::warning, "[GRPC] shutdown() timed out, using terminate()"), 1);
  EXPECT_EQ(log.count(LogLevel::error, "[GRPC] terminate() also timed out"), 0);
  // close() may return before the sending coroutine has resumed, so its result is waited for. The
  // terminated call hands the sender a CANCELLED text instead of leaving it suspended.
  ASSERT_TRUE(waitUntil([&] { return sent; }));
  EXPECT_EQ(result, a->rpc->failureText(grpc::StatusCode::CANCELLED));
  EXPECT_EQ(a->rpc->grpcState(), GrpcState::disconnected);
}

TEST_F(GrpcServiceConnection, StreamNeedsARegisteredClient) {
  auto a = client("a");
  a->openStream();
  EXPECT_EQ(
      log.count(LogLevel::error, "[GRPC] createMessageStream() not registered, not connected"), 1);
  // The missing registration is noticed before any call goes out, so the relay sees no stream
  // request.
  EXPECT_EQ(relay.core().callCount(RelayMethod::GetMessages), 0);
}

}  // namespace
}  // namespace tzm::relaytest
