// The fault switches, restart and stop, keep-alive policy and the relay as a child process.
#include <gmock/gmock.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <thread>

#include "testing/relay/relay_test_support.h"

// Turns the relay's fault switches on and checks both what a gRPC client sees and what the relay's
// core recorded. The main fixture registers two users on one shared channel; a test sets a fault
// through relay.faults(), calls through stub, send() or openStream(), then reads counts, queued
// sequences and open streams from relay.core(). A call meant to block runs on a std::async thread,
// and the test waits for parkedCount before it releases or stops the relay. One test spawns the
// relay as a separate program and reads its port from a pipe, and a second fixture runs the relay
// with an access token.
extern char** environ;

namespace tzm::testrelay {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RelayFaultSwitches : public RelayFixture {
 protected:
  void SetUp() override {
    RelayFixture::SetUp();
    // Both users subscribe to chan-x, so a message from a on a.channels[0] is one that b receives
    // or has queued.
    a = registerUser("user-a", {"chan-x"});
    b = registerUser("user-b", {"chan-x"});
  }

  // The returned status only says whether the call went through; whether the relay accepted the
  // knock is the success field of the response. The response is copied to out even after a failed
  // call.
  grpc::Status knock(const RelayUser& user, std::chrono::milliseconds deadline = kCallDeadline,
                     messaging::KnockKnockResponse* out = nullptr) {
    messaging::KnockKnockRequest req;
    req.set_useruuid(user.uuid);
    messaging::KnockKnockResponse resp;
    auto ctx = context(&user);
    // gRPC takes an absolute point in time, so the wait for a connection counts against the
    // deadline too.
    ctx->set_deadline(std::chrono::system_clock::now() + deadline);
    grpc::Status st = stub->KnockKnock(ctx.get(), req, &resp);
    if (out != nullptr) *out = resp;
    return st;
  }

  RelayUser a, b;
};

TEST_F(RelayFaultSwitches, FailedMethodAnswersTheChosenStatusUntilCleared) {
  // The switch belongs to one method and stays on until clearFailure, so a second knock here would
  // fail in the same way.
  relay.faults().fail(RelayMethod::KnockKnock,
                      grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "go away"));
  grpc::Status st = knock(a);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::PERMISSION_DENIED);
  EXPECT_EQ(st.error_message(), "go away");
  EXPECT_EQ(send(a, a.channels[0], "still works"), "");  // other methods are unaffected

  relay.faults().fail(RelayMethod::GetMessages,
                      grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, "busy"));
  MessageStreamClient s = openStream(b);
  // A refused stream has no response to carry an error, so the status shows up only when the
  // stream is finished.
  EXPECT_EQ(s.finish().error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);

  relay.faults().clearFailure(RelayMethod::KnockKnock);
  EXPECT_TRUE(knock(a).ok());
  // The count includes calls that a switch answered: one failed knock and one good knock make 2.
  EXPECT_EQ(relay.core().callCount(RelayMethod::KnockKnock), 2);
}

TEST_F(RelayFaultSwitches, StalledCallRunsIntoItsDeadlineOrRunsOnRelease) {
  relay.faults().stall(RelayMethod::KnockKnock);
  EXPECT_EQ(knock(a, std::chrono::milliseconds(100)).error_code(),
            grpc::StatusCode::DEADLINE_EXCEEDED);
  // The client gives up at 100 ms, but the relay may notice a little later. Without this wait the
  // expired call could satisfy the parkedCount == 1 check below, and release could come before the
  // second knock is parked.
  ASSERT_TRUE(waitFor([&] { return relay.faults().parkedCount(RelayMethod::KnockKnock) == 0; }));

  // The knock blocks while it is parked, so it needs its own thread; this one has to stay free to
  // release it.
  std::future<grpc::Status> pending = std::async(std::launch::async, [&] { return knock(a); });
  ASSERT_TRUE(waitFor([&] { return relay.faults().parkedCount(RelayMethod::KnockKnock) == 1; }));
  relay.faults().release(RelayMethod::KnockKnock);
  EXPECT_TRUE(pending.get().ok());
  EXPECT_TRUE(knock(a).ok());  // released: no longer stalled
  // Three knocks were counted: the one that expired, the one that was released and the one after
  // it.
  EXPECT_EQ(relay.core().callCount(RelayMethod::KnockKnock), 3);
}

TEST_F(RelayFaultSwitches, StalledStreamSendsNoHeadersUntilReleased) {
  relay.faults().stall(RelayMethod::GetMessages);
  // Opening waits for the relay's headers, which a stalled stream does not send, so it runs on
  // another thread.
  std::future<MessageStreamClient> opening =
      std::async(std::launch::async, [&] { return openStream(b); });
  ASSERT_TRUE(waitFor([&] { return relay.faults().parkedCount(RelayMethod::GetMessages) == 1; }));
  // A parked stream is not yet registered in the core, so a message sent now would be queued and
  // not written live.
  EXPECT_FALSE(relay.core().hasStream(b.id));
  relay.faults().release(RelayMethod::GetMessages);
  MessageStreamClient s = opening.get();
  EXPECT_EQ(s.headers["total-count"], "0");
  ASSERT_EQ(send(a, a.channels[0], "after release"), "");
  EXPECT_EQ(s.next().data(), "after release");
}

TEST_F(RelayFaultSwitches, RejectedRegistrationAnswersSuccessFalse) {
  relay.faults().rejectRegistration(true);
  messaging::RegisterRequest req;
  req.set_useruuid("user-c");
  messaging::RegisterResponse resp;
  auto ctx = context();
  // The refusal is an ordinary answer: the gRPC status stays OK and only the success field tells
  // the client.
  ASSERT_TRUE(stub->RegisterClient(ctx.get(), req, &resp).ok());
  EXPECT_FALSE(resp.success());
  EXPECT_FALSE(relay.core().userId("user-c"));
  relay.faults().rejectRegistration(false);
  EXPECT_TRUE(registerUser("user-c", {}).id >= 1);
}

TEST_F(RelayFaultSwitches, StreamHeadersCanBeAbsentOrOdd) {
  ASSERT_EQ(send(a, a.channels[0], "stored"), "");

  // An empty header set differs from std::nullopt: empty sends none of the three headers, while
  // nullopt further down brings back the relay's own values.
  relay.faults().setStreamHeaders(StreamHeaders{});
  MessageStreamClient none = openStream(b);
  EXPECT_EQ(none.headers.count("total-count") + none.headers.count("last-seq") +
                none.headers.count("relay-id"),
            0u);
  EXPECT_EQ(none.next().data(), "stored");  // the messages still follow

  // The values go out unchecked: one message is stored while the header claims 3, and last-seq is
  // not even a number.
  relay.faults().setStreamHeaders(StreamHeaders{{"total-count", "3"}, {"last-seq", "abc"}});
  MessageStreamClient odd = openStream(b);
  EXPECT_EQ(odd.headers["total-count"], "3");
  EXPECT_EQ(odd.headers["last-seq"], "abc");
  EXPECT_EQ(odd.headers.count("relay-id"), 0u);

  relay.faults().setStreamHeaders(std::nullopt);
  MessageStreamClient real = openStream(b);
  // The count is still 1 although two streams have replayed the message, because replay alone does
  // not remove it; nobody acknowledged it.
  EXPECT_EQ(real.headers["total-count"], "1");
}

TEST_F(RelayFaultSwitches, StreamCanEndBeforeItsHeaders) {
  // Even an OK status ends the stream early, so a client can tell this case only by the missing
  // headers.
  relay.faults().endStreamsBeforeHeaders(grpc::Status::OK);
  MessageStreamClient s = openStream(b);
  EXPECT_EQ(s.headers.count("total-count"), 0u);
  EXPECT_TRUE(s.finish().ok());
  EXPECT_FALSE(relay.core().hasStream(b.id));

  // Setting a new status replaces the earlier one; the switch need not be cleared in between.
  relay.faults().endStreamsBeforeHeaders(grpc::Status(grpc::StatusCode::INTERNAL, "broken"));
  MessageStreamClient failed = openStream(b);
  EXPECT_EQ(failed.finish().error_code(), grpc::StatusCode::INTERNAL);
}

TEST_F(RelayFaultSwitches, CraftedMessageGoesOutAsItIs) {
  messaging::Message crafted;
  crafted.set_fromrlyuserid(a.id);
  // The channel id and the sequence are the test's own numbers, not ones the relay gave out, so a
  // relay that checked or renumbered the message would show up below.
  crafted.set_torlychanid(77);
  crafted.set_serverseq(57);
  crafted.set_data("crafted");
  // Without a stream the injected message is dropped, not queued; otherwise it would come first on
  // the stream opened next.
  EXPECT_FALSE(relay.core().injectMessage(b.id, crafted));  // no stream yet

  MessageStreamClient s = openStream(b);
  ASSERT_TRUE(relay.core().injectMessage(b.id, crafted));
  // A cleared field reads as 0 on the other side, which shows that the relay does not fill in a
  // sequence of its own.
  crafted.clear_serverseq();
  ASSERT_TRUE(relay.core().injectMessage(b.id, crafted));
  messaging::Message first = s.next();
  EXPECT_EQ(first.serverseq(), 57u);
  EXPECT_EQ(first.torlychanid(), 77u);
  EXPECT_EQ(s.next().serverseq(), 0u);
  // Injection bypasses the queue, so there is nothing left to acknowledge or replay.
  EXPECT_THAT(relay.core().queuedSeqs(b.id), IsEmpty());
}

TEST_F(RelayFaultSwitches, ClosingAllStreamsEndsThemAndKeepsTheRelaysState) {
  MessageStreamClient sa = openStream(a);
  MessageStreamClient sb = openStream(b);
  // The return value is the number of streams that were closed, here one for a and one for b.
  EXPECT_EQ(relay.core().closeAllStreams(grpc::Status(grpc::StatusCode::UNAVAILABLE, "restart")),
            2);
  EXPECT_EQ(sa.finish().error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(sb.finish().error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_FALSE(relay.core().hasStream(a.id));

  // With b's stream gone the message is stored, and the next stream announces and replays it.
  ASSERT_EQ(send(a, a.channels[0], "queued"), "");
  MessageStreamClient again = openStream(b);
  EXPECT_EQ(again.headers["total-count"], "1");
  EXPECT_EQ(again.next().data(), "queued");
}

TEST_F(RelayFaultSwitches, StoppedRelayIsUnavailableAndStartsAgainWithItsState) {
  MessageStreamClient sb = openStream(b);
  // Parks a send so that the stop happens while a call is in progress, next to an open idle
  // stream.
  relay.faults().stall(RelayMethod::SendMessage);
  std::future<grpc::Status> parked = std::async(std::launch::async, [&] {
    messaging::Message msg;
    msg.set_fromrlyuserid(a.id);
    msg.set_torlychanid(a.channels[0]);
    messaging::SendResponse resp;
    auto ctx = context(&a);
    return stub->SendMessage(ctx.get(), msg, &resp);
  });
  ASSERT_TRUE(waitFor([&] { return relay.faults().parkedCount(RelayMethod::SendMessage) == 1; }));

  // Kept before the stop because the stub's channel stays bound to this address; the relay has to
  // come back on the same port to be reached again.
  const int port = relay.port();
  relay.stop();
  EXPECT_FALSE(relay.running());
  EXPECT_EQ(sb.finish().error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(parked.get().error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_EQ(knock(a).error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_THAT(relay.core().queuedSeqs(b.id), IsEmpty());  // the parked message never ran

  // start gives back the port it listens on, so this also checks that the requested one was taken.
  ASSERT_EQ(relay.start(port), port);
  grpc::Status st;
  // The client's channel reconnects with back-off; wait until it is through.
  ASSERT_TRUE(waitFor([&] {
    // The short deadline lets waitFor try again soon instead of spending its whole time on one
    // attempt.
    st = knock(a, std::chrono::milliseconds(500));
    return st.ok();
  })) << st.error_message();
  ASSERT_EQ(send(a, a.channels[0], "after restart"), "");  // stalls were lifted by the stop
  // The sequence starts at 1, so the parked message did not use up a number. It stays queued
  // because b has no stream after the restart.
  EXPECT_THAT(relay.core().queuedSeqs(b.id), ElementsAre(1u));
  // Getting the same id again shows that the registration outlived the restart.
  EXPECT_EQ(registerUser("user-b", {"chan-x"}).id, b.id);
}

TEST_F(RelayFaultSwitches, FrequentKeepAlivePingsDoNotCloseTheConnection) {
  // A client pinging as often as gRPC lets it (once a second) on an idle stream. Under gRPC's
  // default server policy the fourth such ping gets GOAWAY "too_many_pings" and the stream fails.
  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 200);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 1000);
  // Zero lifts the client's own limit on pings sent without data; otherwise it would stop pinging
  // on the idle stream by itself.
  args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
  // Channel arguments are fixed when a channel is created, so the pinging client needs its own
  // channel beside the fixture's stub.
  auto pinging = messaging::MessagingService::NewStub(
      grpc::CreateCustomChannel(relay.address(), grpc::InsecureChannelCredentials(), args));
  auto ctx = context(&b);
  messaging::GetMessagesRequest req;
  req.set_rlyuserid(b.id);
  auto reader = pinging->GetMessages(ctx.get(), req);
  reader->WaitForInitialMetadata();

  // Pings only come with time: let four of them pass on the idle stream.
  std::this_thread::sleep_for(std::chrono::milliseconds(3600));
  ASSERT_EQ(send(a, a.channels[0], "still here"), "");
  messaging::Message msg;
  // The streamed text is evaluated only when the read fails, so Finish runs once on either path.
  ASSERT_TRUE(reader->Read(&msg)) << reader->Finish().error_message();
  EXPECT_EQ(msg.data(), "still here");
  // The stream has no end of its own. Cancelling makes Read return false, and Finish is called
  // after the remaining messages are drained.
  ctx->TryCancel();
  while (reader->Read(&msg)) {
  }
  reader->Finish();
}

TEST(TestRelayProgram, ServesAsAChildProcessAndStopsOnSigterm) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe, which is how its port reaches
  // the test.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = TZM_TEST_RELAY_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns an error number rather than -1, so zero is the only success. The child
  // inherits the environment through environ.
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the write end; otherwise fgets would never see end of file if
  // the child exited without printing a line.
  close(out[1]);

  FILE* lines = fdopen(out[0], "r");
  char line[256] = {};
  // Blocks until the child has printed its line, so no sleep is needed before the first call.
  ASSERT_NE(fgets(line, sizeof line, lines), nullptr);
  int port = 0;
  ASSERT_EQ(std::sscanf(line, "test relay listening on 127.0.0.1:%d", &port), 1) << line;

  auto stub = messaging::MessagingService::NewStub(
      grpc::CreateChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials()));
  messaging::RegisterRequest req;
  req.set_useruuid("user-a");
  req.add_channelsubscriptions()->set_uuid("chan-x");
  messaging::RegisterResponse resp;
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + kCallDeadline);
  ASSERT_TRUE(stub->RegisterClient(&ctx, req, &resp).ok());
  EXPECT_TRUE(resp.success());
  // A new process starts with no users, so the first registration gets id 1.
  EXPECT_EQ(resp.relayclientid(), 1u);

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The default action of SIGTERM would end the child by signal and make this false, so a normal
  // exit shows that the program handled it.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Also closes out[0]. It is kept open until the child has ended, because writing to a pipe
  // without a reader would raise SIGPIPE there.
  fclose(lines);
}

class RelayAccessToken : public RelayFixture {
 protected:
  // Only the access token is set; the other options keep their defaults, so registrations still
  // issue tokens.
  RelayAccessToken() : RelayFixture(TestRelayOptions{.accessToken = "open-sesame-12"}) {}

  // Success of the answer; a refused call counts as no success.
  bool knock(const std::string& uuid, const std::string& accessToken,
             const RelayUser* registered = nullptr) {
    messaging::KnockKnockRequest req;
    req.set_useruuid(uuid);
    // The access token travels in the request itself, while the token from a registration goes
    // with the context. That lets a test vary them independently.
    req.set_token(accessToken);
    messaging::KnockKnockResponse resp;
    auto ctx = context(registered);
    return stub->KnockKnock(ctx.get(), req, &resp).ok() && resp.success();
  }

  // A refused registration still has status OK, so the caller must look at success() in the
  // returned response.
  messaging::RegisterResponse registers(const std::string& uuid, const std::string& accessToken) {
    messaging::RegisterRequest req;
    req.set_useruuid(uuid);
    req.set_authtoken(accessToken);
    messaging::RegisterResponse resp;
    auto ctx = context();
    EXPECT_TRUE(stub->RegisterClient(ctx.get(), req, &resp).ok());
    return resp;
  }
};

// A client tests a relay before it ever registers there: the relay's own token is what counts.
TEST_F(RelayAccessToken, KnockAndRegistrationNeedTheRelaysToken) {
  EXPECT_TRUE(knock("newcomer", "open-sesame-12"));
  EXPECT_FALSE(knock("newcomer", "open-sesame-13"));
  EXPECT_FALSE(knock("newcomer", ""));
  EXPECT_FALSE(registers("newcomer", "wrong-token-12").success());
  EXPECT_FALSE(relay.core().userId("newcomer").has_value());
  // Counts the two knocks with a wrong and an empty token and the refused registration; the good
  // knock adds nothing.
  EXPECT_EQ(relay.core().refusedCount(), 3);

  const messaging::RegisterResponse reg = registers("newcomer", "open-sesame-12");
  ASSERT_TRUE(reg.success());
  // Built by hand because registers() returns the plain response; the user has no channels.
  const RelayUser user{"newcomer", reg.relayclientid(), reg.token(), {}};
  // Registered now: the registration's token is asked as well.
  EXPECT_TRUE(knock("newcomer", "open-sesame-12", &user));
  // The access token alone no longer suffices for a registered user, and the next line shows that
  // the registration's token alone does not either.
  EXPECT_FALSE(knock("newcomer", "open-sesame-12"));
  EXPECT_FALSE(knock("newcomer", "", &user));
}

// Off by default: any registration passes, an unknown user's knock is refused.
TEST_F(RelayFaultSwitches, WithoutAnAccessTokenAnUnknownUsersKnockIsRefused) {
  messaging::KnockKnockRequest req;
  req.set_useruuid("stranger");
  req.set_token("whatever-token");
  messaging::KnockKnockResponse resp;
  auto ctx = context();
  // The knock fails in its answer, not in its status, so a client can tell an unknown user from an
  // unreachable relay.
  ASSERT_TRUE(stub->KnockKnock(ctx.get(), req, &resp).ok());
  EXPECT_FALSE(resp.success());
  EXPECT_EQ(resp.message(), "unknown user");
}

}  // namespace
}  // namespace tzm::testrelay
