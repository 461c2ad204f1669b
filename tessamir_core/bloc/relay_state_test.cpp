// Relay states against the loopback relay: registration and the relay's ids by position, the
// status and result tables, the stream's messages reaching the pipeline with their completions,
// the loss of a stream passed on once per epoch, disconnect and reconnect, and the attachment
// calls (a pulled upload with progress, a capped download, cancels that keep the relay up).
#include "tessamir_core/relay/grpc_status_error.h"
#include "tessamir_core/relay/relay_channel_id.h"
#include "tessamir_core/relay/relay_transfer_id.h"
#include "testing/bloc/relay_state_test_support.h"

namespace tzm::bloctest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testrelay::RelayMethod;

// Each test gets its own loopback relay, captured log and fakes. By convention relay state `a`
// feeds pipeA and `b` feeds pipeB, so the two ends of a conversation can be checked apart. Members
// are destroyed in reverse order: `made` goes before the pipelines, the registry, the log and the
// relay that its relay states use.
class RelayStateTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so no test runs against a relay without a port.
  void SetUp() override { ASSERT_NE(relay.start(), 0); }
  // Runs before the members are destroyed, so the relay states from make() are shut down while the
  // relay and the fakes still exist. One built directly with relayOn() is not in this list.
  void TearDown() override {
    for (const auto& r : made) shutDown(r);
  }

  // Keeps a share in `made`, so a test that drops its own pointer does not destroy the relay
  // state.
  std::shared_ptr<RelayState> make(qint64 dbid, const QString& name,
                                   const QList<std::shared_ptr<ChannelState>>& channels,
                                   GrpcServiceTimings timings = {}) {
    made.push_back(relayOn(relay, dbid, name, channels, timings));
    return made.back();
  }
  // Runs the attempt to its end, so the lines after it can read the status and the mappings. Every
  // relay state gets the same fake registry, which therefore collects the losses of all of them.
  RelayConnectResult connect(const std::shared_ptr<RelayState>& r, FakePipeline& pipeline) {
    return test::run(r->connect(pipelineOf(pipeline), &conn));
  }
  // The fake pipeline, shared without ownership: the test owns it.
  static std::shared_ptr<ProcMsgAbstract> pipelineOf(FakePipeline& p) {
    return std::shared_ptr<ProcMsgAbstract>(&p, [](ProcMsgAbstract*) {});
  }
  qint64 relayChannelIdOf(const QString& uuid) {
    // The relay knows a channel by the id derived from its uuid, not by the uuid itself, hence the
    // conversion before the lookup. An unknown channel gives 0.
    return relay.core().channelId(relayChannelId(uuid).toStdString()).value_or(0);
  }
  RelayMsgData message(qint64 channelDbid, const QByteArray& data) {
    // The 1, the 5 and the uuid come out at the receiver as msgOptions, senderCounter and
    // senderUuid, where the first test checks them.
    return RelayMsgData(channelDbid, data, 1, -1, 5, QStringLiteral("sender-uuid"));
  }

  testrelay::TestRelay relay;
  CapturedLog log;
  FakeConnState conn;
  FakePipeline pipeA, pipeB;
  std::vector<std::shared_ptr<RelayState>> made;
  // Two members of two channels, both channels on both relays.
  std::shared_ptr<ChannelState> a1 = channelState(11, "uuid-one"),
                                a2 = channelState(12, "uuid-two");
  // The uuids match those of `a1` and `a2` but the dbids differ: uuid-one is 11 on one side and 21
  // on the other, so a mix-up of local and relay ids shows as a wrong number.
  std::shared_ptr<ChannelState> b1 = channelState(21, "uuid-one"),
                                b2 = channelState(22, "uuid-two");
};

// Registers the same two channels from two users, then follows one message: sent for dbid 12,
// carried under the relay id of uuid-two, and delivered to the other side as dbid 22.
TEST_F(RelayStateTest, RegistrationMapsIdsByPositionAndTheStreamFeedsThePipeline) {
  auto a = make(1, "a", {a1, a2});
  auto b = make(2, "b", {b1, b2});
  EXPECT_FALSE(a->hasRpc()) << "made on first use";
  ASSERT_EQ(connect(a, pipeA), RelayConnectResult::connected);
  ASSERT_EQ(connect(b, pipeB), RelayConnectResult::connected);

  EXPECT_EQ(a->status, RelayConnectionStatus::connected);
  EXPECT_EQ(a->registeredUuids, (QStringList{"uuid-one", "uuid-two"}));
  EXPECT_EQ(a->authChannelUuid(), "uuid-one");
  // An unknown user gives 0, which cannot match the -1 of a relay state without a registration.
  EXPECT_EQ(a->relayUserID, relay.core().userId("user-a").value_or(0));
  EXPECT_EQ(a->relayChanIdByChanDbid.value(11), relayChannelIdOf("uuid-one"));
  EXPECT_EQ(a->relayChanIdByChanDbid.value(12), relayChannelIdOf("uuid-two"));
  EXPECT_EQ(b->chanDbidByRelayChanId.value(relayChannelIdOf("uuid-two")), 22);
  EXPECT_EQ(a->connectionEpoch(), 1);
  EXPECT_TRUE(a->connectedAt.has_value());
  EXPECT_EQ(a->lastError(), "");
  // The count comes over the stream, which may deliver it after connect() has returned, so it has
  // to be waited for.
  ASSERT_TRUE(waitUntil([&] { return !pipeB.totalCounts.empty(); }));
  EXPECT_EQ(pipeB.totalCounts.front(), std::make_pair(qint64(2), qint64(0)));

  EXPECT_EQ(test::run(a->sendMsgRPC(message(12, "to two"))), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return pipeB.jobs.size() == 1; }));
  const InMsgData& job = pipeB.jobs[0];
  // Compares pointers: the pipeline must get the very channel state the relay state holds, not an
  // equal one.
  EXPECT_EQ(job.channelState, b2);
  EXPECT_EQ(job.relayChanId, relayChannelIdOf("uuid-two"));
  EXPECT_EQ(job.fromRelayUserId, a->relayUserID);
  EXPECT_EQ(job.msgOptions, 1);
  EXPECT_EQ(job.encData, "to two");
  EXPECT_EQ(job.relayDbid, 2);
  EXPECT_EQ(job.relayName, "b");
  ASSERT_TRUE(job.relaySequence.has_value());
  EXPECT_GT(*job.relaySequence, 0);
  EXPECT_EQ(job.senderCounter, 5);
  EXPECT_EQ(job.senderUuid, "sender-uuid");
  // The sender's own stream brings no echo of the message.
  EXPECT_THAT(pipeA.jobs, IsEmpty());
}

// Two messages are stored while `b` is away and replayed when it returns. The fake pipeline holds
// their completions, so the test decides when each one counts as settled and can look at the
// acknowledgement in between.
TEST_F(RelayStateTest, StoredMessagesAreAcknowledgedOnlyOnceThePipelineSettledThem) {
  auto a = make(1, "a", {a1});
  auto b = make(2, "b", {b1});
  ASSERT_EQ(connect(a, pipeA), RelayConnectResult::connected);
  ASSERT_EQ(connect(b, pipeB), RelayConnectResult::connected);
  const qint64 firstEpoch = b->connectionEpoch();

  test::run(b->disconnect());
  EXPECT_EQ(b->status, RelayConnectionStatus::disconnected);
  EXPECT_EQ(b->relayUserID, -1);
  // The relay may notice the end of the stream later than disconnect() returns. A message sent
  // before that could go to the old stream instead of being stored.
  ASSERT_TRUE(waitUntil([&] { return !relay.core().hasStream(*relay.core().userId("user-b")); }));
  EXPECT_EQ(test::run(a->sendMsgRPC(message(11, "stored-1"))), std::nullopt);
  EXPECT_EQ(test::run(a->sendMsgRPC(message(11, "stored-2"))), std::nullopt);

  // Set before connecting, because the replay starts with the stream and the first job could
  // otherwise be settled at once.
  pipeB.holdCompletions = true;
  // Drops the count from the first connection, so the sizes checked below belong to the new stream
  // alone.
  pipeB.totalCounts.clear();
  ASSERT_EQ(connect(b, pipeB), RelayConnectResult::connected);
  EXPECT_EQ(b->connectionEpoch(), firstEpoch + 1) << "a new epoch per stream";
  ASSERT_TRUE(waitUntil([&] { return pipeB.jobs.size() == 2; }));
  EXPECT_THAT(pipeB.totalCounts, ElementsAre(std::make_pair(qint64(2), qint64(2))));
  pipeB.jobs[0].completion.set(true);
  // Lets whatever the first completion queued run, so that an acknowledgement sent too early would
  // show in the next check.
  QCoreApplication::processEvents();
  EXPECT_FALSE(relay.core().lastAck().has_value()) << "the last one is not settled yet";
  pipeB.jobs[1].completion.set(true);
  ASSERT_TRUE(waitUntil([&] { return pipeB.totalCounts.size() == 2; }));
  EXPECT_EQ(pipeB.totalCounts.back(), std::make_pair(qint64(2), qint64(0)));
  ASSERT_TRUE(relay.core().lastAck().has_value());
  // The acknowledgement names the sequence of the second message, the end of the replay.
  EXPECT_EQ(relay.core().lastAck()->lastSeq,
            static_cast<std::uint64_t>(*pipeB.jobs[1].relaySequence));
  EXPECT_THAT(conn.offline, IsEmpty()) << "a disconnect is no loss";
}

// There are two ways to miss: the relay id leads to no dbid, or the dbid leads to no channel
// state. Both must cost only the message, with an error line, and leave the connection up.
TEST_F(RelayStateTest, MessagesNoChannelHereCanTakeAreDropped) {
  auto b = make(2, "b", {b1, b2});
  ASSERT_EQ(connect(b, pipeB), RelayConnectResult::connected);
  const auto user = static_cast<std::uint32_t>(b->relayUserID);
  // connect() can return before the relay has the stream, and an injected message needs one to
  // travel on.
  ASSERT_TRUE(waitUntil([&] { return relay.core().hasStream(user); }));
  messaging::Message unknown;
  unknown.set_torlychanid(9999);
  unknown.set_fromrlyuserid(user + 100);
  unknown.set_data("x");
  ASSERT_TRUE(relay.core().injectMessage(user, unknown));
  // Mapped by the relay, but the channel left this relay meanwhile.
  b->channelsByDbid.remove(22);
  messaging::Message orphan = unknown;
  // Differs from the first message only in its channel id, which is still mapped to dbid 22. The
  // lookup thus gets one step further and fails at the channel state.
  orphan.set_torlychanid(static_cast<std::uint32_t>(relayChannelIdOf("uuid-two")));
  ASSERT_TRUE(relay.core().injectMessage(user, orphan));
  // Waits for the common start of both error lines; the two counts that follow tell the cases
  // apart.
  ASSERT_TRUE(waitUntil(
      [&] { return log.count(LogLevel::error, "[RLY] _streamMsgCallback() DROPPED msg") == 2; }));
  EXPECT_EQ(log.count(QStringLiteral(
                "[RLY] _streamMsgCallback() DROPPED msg — no chanDbid for relayChanId=9999  "
                "relay=b  known relay chan IDs: ")),
            1);
  EXPECT_EQ(log.count("[RLY] _streamMsgCallback() DROPPED msg — no channelState for chanDbid=22"),
            1);
  EXPECT_THAT(pipeB.jobs, IsEmpty());
  EXPECT_EQ(b->status, RelayConnectionStatus::connected);
}

// Each case spoils one thing for a fresh relay state and connects. The second half calls the two
// static conversions directly, which also covers values that no case above produces.
TEST_F(RelayStateTest, EveryAttemptEndsInTheStatusAndResultOfItsTables) {
  struct Case {
    const char* name;
    std::function<void(RelayState&)> setUp;
    RelayConnectionStatus status;
    RelayConnectResult result;
    QString lastError;  // empty: not checked
    // 0 where the checks refuse before an attempt counts (not active, no channels), 1 once the
    // client was really asked.
    qint64 attempts;
    bool quick = false;  // a short call deadline: only where the deadline is the point
  };
  GrpcServiceTimings quick;
  // The stalled registration gets no answer, so its case lasts as long as this deadline.
  quick.callDeadline = 300ms;
  // The two registration faults are switched on in the relay that all cases share, while the other
  // cases change only their own relay state. That is why the loop undoes the faults at its end.
  const std::vector<Case> cases = {
      {"not active", [](RelayState& r) { r.relayData->isActive = false; },
       RelayConnectionStatus::not_active, RelayConnectResult::disconnected, "relay is not active",
       0},
      {"no channels", [](RelayState& r) { r.channelsByUuid.clear(); },
       RelayConnectionStatus::fatal_error_no_channels, RelayConnectResult::error,
       "no channels assigned to this relay", 0},
      {"rejected", [this](RelayState&) { relay.faults().rejectRegistration(true); },
       RelayConnectionStatus::fatal_error_auth, RelayConnectResult::error,
       "register failed: server rejected", 1},
      {"timed out", [this](RelayState&) { relay.faults().stall(RelayMethod::RegisterClient); },
       RelayConnectionStatus::error_connect, RelayConnectResult::disconnected, "", 1, true},
      {"nobody there", [](RelayState& r) { r.relayData->port = 1; },
       RelayConnectionStatus::error_connect, RelayConnectResult::disconnected,
       "the relay \"%name\" (127.0.0.1:1) could not be reached: check that it is running and "
       "that this computer can reach it, then try again",
       1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case its own dbid, name and channel: the fifth is relay 5 named "r5" with channel
    // 105, and the "%name" in its expected text becomes r5.
    ++n;
    auto r = make(n, QStringLiteral("r%1").arg(n), {channelState(100 + n, "uuid-x")},
                  c.quick ? quick : GrpcServiceTimings{});
    c.setUp(*r);
    EXPECT_EQ(connect(r, pipeA), c.result);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->connectAttempts, c.attempts);
    if (!c.lastError.isEmpty())
      EXPECT_EQ(r->lastError(), QString(c.lastError).replace("%name", r->name()));
    // A result left here would make the next connect join a finished attempt instead of starting a
    // new one.
    EXPECT_FALSE(r->connectFuture.has_value());
    // Both faults are undone after each case, used or not, so the next one starts with a relay
    // that answers.
    relay.faults().rejectRegistration(false);
    relay.faults().release(RelayMethod::RegisterClient);
  }

  // The table of a registration without a response, and the result of every status.
  const std::vector<std::pair<GrpcState, RelayConnectionStatus>> states = {
      {GrpcState::none, RelayConnectionStatus::unknown},
      {GrpcState::connecting, RelayConnectionStatus::connecting},
      {GrpcState::registered, RelayConnectionStatus::connected},
      {GrpcState::disconnected, RelayConnectionStatus::disconnected},
      {GrpcState::reconnect, RelayConnectionStatus::unknown},
      {GrpcState::error_register_client, RelayConnectionStatus::fatal_error_auth},
      {GrpcState::error_timeout, RelayConnectionStatus::error_connect},
      {GrpcState::error_exception, RelayConnectionStatus::unknown},
  };
  for (const auto& [state, status] : states) {
    EXPECT_EQ(RelayState::_processGrpsState(state), status) << toString(state).toStdString();
  }
  // Three of the states above give `unknown`, but this line is logged for two of them only.
  EXPECT_EQ(log.count(LogLevel::error, "[RelayState] ERR: connect() unknown state: "), 2);
  // These statuses allow another attempt later, while the two fatal ones below tell the caller not
  // to retry. The groups are written out by hand, so a new status has to be added to one of them.
  for (auto status : {RelayConnectionStatus::disconnected, RelayConnectionStatus::connecting,
                      RelayConnectionStatus::disconnecting, RelayConnectionStatus::error_connect,
                      RelayConnectionStatus::not_active, RelayConnectionStatus::unknown}) {
    EXPECT_EQ(RelayState::_convertStatusToConnectResult(status), RelayConnectResult::disconnected);
  }
  EXPECT_EQ(RelayState::_convertStatusToConnectResult(RelayConnectionStatus::connected),
            RelayConnectResult::connected);
  EXPECT_EQ(RelayState::_convertStatusToConnectResult(RelayConnectionStatus::fatal_error_auth),
            RelayConnectResult::error);
  EXPECT_EQ(
      RelayState::_convertStatusToConnectResult(RelayConnectionStatus::fatal_error_no_channels),
      RelayConnectResult::error);
}

// Covers the two ways a connect can find work already done: an attempt still running, which it
// joins, and a finished connection, which it leaves as it is. The relay's own count of
// registrations is the proof in both.
TEST_F(RelayStateTest, ConnectsJoinTheAttemptInFlightAndAConnectedRelayIsLeftAlone) {
  auto a = make(1, "a", {a1});
  // Takes what it needs as parameters, because a coroutine copies those into its frame, whereas
  // captures stay in the lambda object.
  auto joined = [](std::shared_ptr<RelayState> r, std::shared_ptr<ProcMsgAbstract> p,
                   ProcConnStateAbstract* c) -> QCoro::Task<std::pair<int, int>> {
    // A QCoro task starts running when it is called, so the first attempt is in flight when the
    // second connect comes. Awaiting the first before making the second would test the connected
    // case instead.
    auto first = r->connect(p, c);
    auto second = r->connect(p, c);
    const RelayConnectResult one = co_await std::move(first);
    const RelayConnectResult two = co_await std::move(second);
    co_return std::make_pair(static_cast<int>(one), static_cast<int>(two));
  };
  const auto results = test::run(joined(a, pipelineOf(pipeA), &conn));
  // 0 is RelayConnectResult::connected, the first enumerator.
  EXPECT_EQ(results, std::make_pair(0, 0));
  EXPECT_EQ(relay.core().callCount(RelayMethod::RegisterClient), 1);

  EXPECT_EQ(test::run(a->reconnect()), RelayConnectResult::connected);
  EXPECT_EQ(relay.core().callCount(RelayMethod::RegisterClient), 1);
  EXPECT_EQ(log.count("[RLY] Relay a is already connected"), 1);
  // Still the first stream: a reconnect on a live relay opens no second one.
  EXPECT_EQ(a->connectionEpoch(), 1);

  test::run(a->disconnect());
  // Forgets the lines of the first disconnect, so the counts below belong to the second one alone.
  log.clear();
  test::run(a->disconnect());
  EXPECT_EQ(log.count("[RLY] disconnect() a  1  RelayConnectionStatus.disconnected"), 1);
  EXPECT_EQ(log.count("[GRPC] close()"), 0) << "the second disconnect only logs";
}

// The registry must hear of a lost stream once, however many times the client reports it, and must
// hear again when a later stream is lost. The epoch is what separates the two.
TEST_F(RelayStateTest, OneLossOfAStreamIsPassedOnOnceThoughTheClientReportsItMoreOften) {
  auto a = make(1, "a", {a1});
  // A stream that fails before its headers with UNAVAILABLE: the client reports the protocol
  // violation, then again once its own close is done.
  relay.faults().endStreamsBeforeHeaders(grpc::Status(grpc::StatusCode::UNAVAILABLE, "restart"));
  // Connecting still succeeds: the result stands for the registration, and the stream's failure
  // arrives afterwards.
  ASSERT_EQ(connect(a, pipeA), RelayConnectResult::connected);
  // Waiting for the client to be idle matters as much as the loss: the second report comes at the
  // end of its own close, and a check before that would not prove that it was held back.
  ASSERT_TRUE(waitUntil([&] { return !conn.offline.empty() && a->rpc().idle(); }));
  // This line and the next show that the client did go through both steps, so a single loss in the
  // registry is the relay state's doing.
  EXPECT_EQ(log.count("[GRPC] Protocol violation in getMessages(): "), 1);
  EXPECT_EQ(log.count("[GRPC] _handleGrpcError() triggering _closeInternal()"), 1);
  EXPECT_EQ(conn.offline.size(), 1u);
  EXPECT_THAT(conn.offlineReconnect, ElementsAre(true));
  EXPECT_EQ(log.count("[RLY]  GRPC connection closed, stream done"), 1);
  EXPECT_EQ(a->status, RelayConnectionStatus::disconnected);

  // The next stream is a new epoch, and its loss is passed on again.
  relay.faults().endStreamsBeforeHeaders(std::nullopt);
  ASSERT_EQ(connect(a, pipeA), RelayConnectResult::connected);
  EXPECT_EQ(a->connectionEpoch(), 2);
  // Without a stream on the relay's side the close below would have nothing to end.
  ASSERT_TRUE(waitUntil([&] { return relay.core().hasStream(*relay.core().userId("user-a")); }));
  // A stream that ends with OK is a loss too, since this side did not ask for the end.
  relay.core().closeAllStreams(grpc::Status::OK);
  ASSERT_TRUE(waitUntil([&] { return conn.offline.size() == 2; }));
  EXPECT_EQ(a->status, RelayConnectionStatus::disconnected);
}

// Sends a transfer from one user and fetches it as the other, checking the header fields, the
// running totals and the chunk borders on the way.
TEST_F(RelayStateTest, PulledUploadReportsProgressAndCappedDownloadBringsItBack) {
  auto a = make(1, "a", {a1});
  auto b = make(2, "b", {b1});
  ASSERT_EQ(connect(a, pipeA), RelayConnectResult::connected);
  ASSERT_EQ(connect(b, pipeB), RelayConnectResult::connected);
  // Starts with the channel uuid, which is what the log check at the end of the test looks for.
  const QString transferId = QStringLiteral("uuid-one_1700000000000");

  AttachmentUploadData upload;
  upload.channelDbid = 11;
  upload.transferId = transferId;
  upload.metadataJson = QStringLiteral(R"({"items":[]})");
  upload.thumbnailData = "thumbs";
  // Three different sizes, so swapped or merged chunks would change the totals.
  upload.chunks = {QByteArray(1000, 'a'), QByteArray(2000, 'b'), QByteArray(500, 'c')};
  upload.totalBytes = 3500;
  std::vector<qint64> sent;
  upload.onProgress = [&](qint64 total) { sent.push_back(total); };
  EXPECT_EQ(test::run(a->sendAttachmentRPC(upload)), std::nullopt);
  // Running totals: 1000, then 1000 + 2000 = 3000, then 3000 + 500 = 3500.
  EXPECT_THAT(sent, ElementsAre(1000, 3000, 3500));
  const auto first =
      relay.core().lastRequest<messaging::AttachmentChunk>(RelayMethod::SendAttachment);
  // The request the fake relay kept is the one numbered 0, the only chunk that carries the ids,
  // the metadata and the total size.
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->sequencenumber(), 0u);
  EXPECT_EQ(first->totalchunks(), 3u);
  EXPECT_EQ(first->fromrlyuserid(), a->relayUserID);
  EXPECT_EQ(first->torlychanid(), relayChannelIdOf("uuid-one"));
  EXPECT_EQ(first->metadatajson(), R"({"items":[]})");
  EXPECT_EQ(first->thumbnaildata(), "thumbs");
  EXPECT_EQ(first->totalbytes(), 3500u);

  std::vector<qint64> received;
  const QList<QByteArray> chunks = test::run(b->getAttachmentRPC(
      transferId, {}, [&](qint64 total) { received.push_back(total); },
      AttachmentDownloadBounds::forAnnounced(3500, 3)));
  // Compares chunk by chunk: the borders of the upload must survive, not only the joined bytes.
  EXPECT_EQ(chunks, upload.chunks.toList());
  EXPECT_THAT(received, ElementsAre(1000, 3000, 3500));

  // Beyond the cap the download fails, and the relay stays up.
  const auto capped =
      test::failureAs<GrpcStatusError>(b->getAttachmentRPC(transferId, {}, {}, {3499, 3}));
  // The cap of 3499 is one byte below the 3500 stored: the first two chunks, 3000 bytes together,
  // still fit, and the whole does not.
  ASSERT_TRUE(capped.has_value());
  EXPECT_EQ(capped->code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
  EXPECT_EQ(b->status, RelayConnectionStatus::connected);

  // No log line shows the transfer id as given: it holds the channel uuid.
  EXPECT_FALSE(log.containsText(transferId));
  // Two downloads were started, but the capped one throws before it reaches this line.
  EXPECT_EQ(log.count("[RLY] getAttachment complete: 3 chunks received"), 1);
}

// Cancels an upload and then a download after their first chunk. Both must end with their own
// texts, and the relay must stay usable afterwards, since only the transfer was given up.
TEST_F(RelayStateTest, CancelledTransfersFailWithTheirTextsAndKeepTheRelayConnected) {
  auto a = make(1, "a", {a1});
  ASSERT_EQ(connect(a, pipeA), RelayConnectResult::connected);
  AttachmentUploadData upload;
  upload.channelDbid = 11;
  upload.transferId = QStringLiteral("uuid-one_42");
  upload.chunks = {QByteArray(10, 'a'), QByteArray(10, 'b'), QByteArray(10, 'c')};
  upload.totalBytes = 30;
  // The copy shares its state with the token inside `upload`, so cancelling it from the callback
  // is seen by the chunk source.
  AttachmentTransferCancelToken token = upload.cancelToken;
  std::vector<qint64> sent;
  upload.onProgress = [&](qint64 total) {
    sent.push_back(total);
    token.cancel();  // seen before the next chunk
  };
  // The exception thrown by the chunk source does not reach the caller; it comes back as the
  // client's text for CANCELLED.
  EXPECT_EQ(test::run(a->sendAttachmentRPC(upload)),
            a->rpc().failureText(grpc::StatusCode::CANCELLED));
  // The callback saw the first 10 bytes. The second pull found the token set and threw before
  // reading a chunk.
  EXPECT_THAT(sent, ElementsAre(10));
  // The relay keeps nothing of an upload that broke off.
  EXPECT_FALSE(relay.core().hasTransfer(relayTransferId(upload.transferId).toStdString()));
  EXPECT_EQ(a->status, RelayConnectionStatus::connected);
  EXPECT_TRUE(a->rpc().connectedFlag());

  // Stored whole, then pulled with a token cancelled after the first chunk.
  AttachmentUploadData whole = upload;
  // The copy brought the cancelled token along, so it needs a new one to get through. The callback
  // goes as well, as it would add to `sent`.
  whole.cancelToken = AttachmentTransferCancelToken();
  whole.onProgress = {};
  ASSERT_EQ(test::run(a->sendAttachmentRPC(whole)), std::nullopt);
  AttachmentTransferCancelToken pull;
  const auto cancelled = test::failureAs<GrpcStatusError>(
      a->getAttachmentRPC(upload.transferId, pull, [&](qint64) { pull.cancel(); }, {1000, 3}));
  // The stored 30 bytes in 3 chunks fit the bounds of 1000 and 3, so the failure comes from the
  // cancel and not from a cap.
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(cancelled->code(), grpc::StatusCode::CANCELLED);
  EXPECT_EQ(cancelled->status().error_message(), "Attachment download cancelled");
  EXPECT_EQ(test::run(a->sendMsgRPC(message(11, "still up"))), std::nullopt);

  // A channel the relay has no id for is refused without a call.
  AttachmentUploadData stray = whole;
  stray.channelDbid = 99;
  // Taken before the refused upload: an equal count afterwards shows that the relay was not asked.
  const int uploads = relay.core().callCount(RelayMethod::SendAttachment);
  EXPECT_EQ(test::run(a->sendAttachmentRPC(stray)), "Channel not registered on relay");
  EXPECT_EQ(relay.core().callCount(RelayMethod::SendAttachment), uploads);
}

// Walks one channel through add, update and remove and checks both id maps against the relay after
// each change, then shows that a refused removal leaves them alone.
TEST_F(RelayStateTest, ChannelCallsOnALiveRelayKeepTheRoutingInStep) {
  auto a = make(1, "a", {a1});
  // Not among the channels of `a`, so the registration on connect does not include it and its
  // relay id can only come from the add call.
  auto added = channelState(13, "uuid-three");
  // Not connected: nothing is called.
  EXPECT_EQ(test::run(a->addChannelToRelayServerLive(added)), std::nullopt);
  EXPECT_EQ(test::run(a->registerMoreChannelsLive({*added->channelData})), std::nullopt);
  EXPECT_EQ(relay.core().callCount(RelayMethod::RegisterMoreChannels), 0);
  // The calls above report success without doing anything, but an update has no id to address the
  // channel by and says so.
  EXPECT_EQ(test::run(a->updateChannelOnRelay(added)), "No relay channel ID");

  ASSERT_EQ(connect(a, pipeA), RelayConnectResult::connected);
  EXPECT_EQ(test::run(a->addChannelToRelayServerLive(added)), std::nullopt);
  EXPECT_EQ(a->relayChanIdByChanDbid.value(13), relayChannelIdOf("uuid-three"));
  EXPECT_EQ(a->registeredUuids.back(), "uuid-three");
  // The first channel is mapped already: nothing more happens.
  EXPECT_EQ(test::run(a->registerMoreChannelsLive({*added->channelData})), std::nullopt);
  // The one call is the add; asking again for a channel that is already mapped made no second.
  EXPECT_EQ(relay.core().callCount(RelayMethod::RegisterMoreChannels), 1);
  auto four = channelState(14, "uuid-four");
  EXPECT_EQ(test::run(a->registerMoreChannelsLive({*four->channelData})), std::nullopt);
  EXPECT_EQ(a->chanDbidByRelayChanId.value(relayChannelIdOf("uuid-four")), 14);

  EXPECT_EQ(test::run(a->updateChannelOnRelay(added)), std::nullopt);
  EXPECT_EQ(test::run(a->removeChannelFromRelayServerLive(added)), std::nullopt);
  EXPECT_FALSE(a->relayChanIdByChanDbid.contains(13));
  // A leftover in this direction would still route the relay's messages to dbid 13.
  EXPECT_FALSE(a->chanDbidByRelayChanId.contains(relayChannelIdOf("uuid-three")));
  relay.faults().refuse(RelayMethod::RemoveChannel, "not a member");
  // The relay's own text is passed on unchanged.
  EXPECT_EQ(test::run(a->removeChannelFromRelayServerLive(four)), "not a member");
  EXPECT_TRUE(a->relayChanIdByChanDbid.contains(14)) << "kept when the relay refused";
}

// Drops the last share while the stream is open. The client has to close first and be destroyed
// only when its calls are done, which the relay's view and the log lines show from outside.
TEST_F(RelayStateTest, TheLastReleaseOfAConnectedRelayStateClosesItsClientFirst) {
  // Built without make(), whose share in `made` would keep reset() from being the last release.
  auto a = relayOn(relay, 1, "a", {a1});
  ASSERT_EQ(connect(a, pipeA), RelayConnectResult::connected);
  // Read now, because the relay state can no longer be asked after the reset.
  const std::uint32_t user = *relay.core().userId("user-a");
  ASSERT_TRUE(waitUntil([&] { return relay.core().hasStream(user); }));
  a.reset();
  // Closed and destroyed once settled (the leak check would catch one never destroyed).
  ASSERT_TRUE(waitUntil([&] { return !relay.core().hasStream(user); }));
  EXPECT_TRUE(waitUntil([&] { return log.count("[GRPC] closed connection to relay: a") == 1; }));
  EXPECT_EQ(log.count(LogLevel::error, "[GRPC] destroyed while calls are open"), 0);
  // A close of its own is not passed on as a loss, so no reconnect would be set off for a relay
  // state that is gone.
  EXPECT_THAT(conn.offline, IsEmpty());
}

// Two uses that must leave no trace: a relay state that is only described makes no client, and a
// test call reports its result without storing it in `status`.
TEST_F(RelayStateTest, ADescribingRelayStateOpensNothingAndATestConnectionChangesNoStatus) {
  auto described = RelayState::create(relayRecord(5, "described", relay.port()));
  EXPECT_FALSE(described->toString().contains("access-described"));
  // -1 is the user id before a registration.
  EXPECT_TRUE(described->toString().startsWith("RelayState{ relayUserID: -1, 5, described, |"));
  described.reset();
  // Checked after the release as well, so neither describing the relay nor destroying its state
  // made a client.
  EXPECT_EQ(log.count("[GRPC] New obj created with addr: "), 0);

  auto a = make(1, "a", {a1});
  ASSERT_EQ(connect(a, pipeA), RelayConnectResult::connected);
  // Testing a relay that is already connected gives the same answer as testing an idle one that
  // can be reached.
  EXPECT_EQ(test::run(a->testConnection()), RelayConnectionStatus::connected);

  // A relay that does not know the user refuses the knock; the status stays as it was, so the
  // disconnect that follows a test only logs.
  auto tester = make(6, "tester", {});
  EXPECT_EQ(test::run(tester->testConnection()), RelayConnectionStatus::fatal_error_auth);
  EXPECT_EQ(tester->status, RelayConnectionStatus::disconnected);
  // With the relay gone the same call must now report that it cannot be reached, rather than a
  // refusal of the user.
  relay.stop();
  EXPECT_EQ(test::run(tester->testConnection()), RelayConnectionStatus::error_connect);
  log.clear();
  test::run(tester->disconnect());
  // The tests left the status at disconnected, so the disconnect has nothing to close.
  EXPECT_EQ(log.count("[GRPC] close()"), 0);
}

}  // namespace
}  // namespace tzm::bloctest
