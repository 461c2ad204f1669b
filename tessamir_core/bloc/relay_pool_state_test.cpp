// Relay pool states: the priority order, the relay chosen for a message and for an attachment in
// every mode, connecting through the registry, and the live channel calls made one relay after
// another.
#include "tessamir_core/exceptionz/tzm_wtf_exception.h"
#include "testing/bloc/relay_state_test_support.h"

namespace tzm::bloctest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testrelay::RelayMethod;

using Relays = QList<std::shared_ptr<RelayState>>;

QList<qint64> dbids(const Relays& relays) {
  QList<qint64> ids;
  for (const auto& r : relays) ids.append(r ? r->dbid() : -1);
  return ids;
}

// Relay states that only describe relays (nothing connects), by dbid.
Relays describedRelays(const QList<qint64>& ids) {
  Relays relays;
  for (qint64 id : ids) relays.append(RelayState::create(relayRecord(id, QString::number(id), 1)));
  return relays;
}

std::shared_ptr<RelayPoolState> pool(RelayMode mode, const QList<qint64>& relayIds,
                                     std::optional<QList<qint64>> priority) {
  auto record = std::make_shared<RelayPoolData>(1, QStringLiteral("pool"), mode);
  record->relayDbIdList = relayIds;
  if (priority) {
    record->relayModeData = std::make_shared<RelayPoolModeData>();
    record->relayModeData->relayDbIdPriorityList = priority;
  }
  return std::make_shared<RelayPoolState>(record);
}

TEST(RelayPoolOrder, RelaysSortByTheReconciledPriorityListAndCollectTheirChannels) {
  CapturedLog log;
  const Relays relays = describedRelays({3, 5, 7, 8});
  const QList<std::shared_ptr<ChannelState>> channels = {
      channelState(1, "u1", 1), channelState(2, "u2", 2), channelState(3, "u3", 1)};

  auto p = pool(RelayMode::multi, {3, 5, 7}, QList<qint64>{7, 3, 9});
  EXPECT_TRUE(p->initState(relays, channels));
  EXPECT_EQ(*p->relayPoolData->relayModeData->relayDbIdPriorityList, (QList<qint64>{7, 3, 5}));
  EXPECT_EQ(log.count(LogLevel::warning,
                      "[RPS] _rebuildSortedRelaysByPriority() reconciled stale "
                      "relay priority list for pool pool"),
            1);
  EXPECT_EQ(dbids(p->sortedRelaysByPriority()), (QList<qint64>{7, 3, 5}));
  EXPECT_EQ(dbids(p->relayStates()), (QList<qint64>{3, 5, 7})) << "map order: as given";
  EXPECT_EQ(p->channelStates, (QList{channels[0], channels[2]}));
  EXPECT_EQ(relays[0]->channelsByUuid.size(), 2);
  EXPECT_EQ(relays[0]->channelsByDbid.value(3), channels[2]);
  EXPECT_EQ(relays[3]->channelsByUuid.size(), 0) << "not in the pool";
  for (const auto& r : relays) EXPECT_FALSE(r->hasRpc()) << "nothing opened";

  // Without a priority list all relays are equal and keep their order.
  auto plain = pool(RelayMode::single, {5, 3}, std::nullopt);
  plain->initState({relays[1], relays[0]}, {});
  EXPECT_EQ(dbids(plain->sortedRelaysByPriority()), (QList<qint64>{5, 3}));

  EXPECT_THROW(p->initState(relays, channels), TzmWtfException);
  auto fresh = pool(RelayMode::single, {}, std::nullopt);
  EXPECT_TRUE(test::failureAs<TzmWtfException>(fresh->connect(nullptr, nullptr)).has_value());
}

TEST(RelayPoolChoice, EachModeChoosesItsRelayForMessagesAndAttachments) {
  CapturedLog log;
  // Relays 3, 5, 7 in this map order; priority 7, 5, 3; relay 7 (first by priority) offline.
  struct Case {
    RelayMode mode;
    qint64 attachment;  // the relay chosen for an attachment
  };
  const std::vector<Case> cases = {
      {RelayMode::single, 3}, {RelayMode::mirror, 3}, {RelayMode::split, 3},
      {RelayMode::backup, 3}, {RelayMode::multi, 5},  {RelayMode::random, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toString(c.mode).toStdString());
    const Relays relays = describedRelays({3, 5, 7});
    auto p = pool(c.mode, {3, 5, 7}, QList<qint64>{7, 5, 3});
    p->initState(relays, {});
    std::vector<qint64> bounds;
    p->randomIndex = [&](qint64 bound) {
      bounds.push_back(bound);
      return qint64(1);
    };
    EXPECT_EQ(p->selectRelayForAttachment(), nullptr) << "not connected";
    EXPECT_THAT(p->currentSendRouteRelayDbids(), IsEmpty());

    relays[0]->status = RelayConnectionStatus::connected;
    relays[1]->status = RelayConnectionStatus::connected;
    p->updateRelayPoolStatus();
    ASSERT_TRUE(p->isConnected);
    EXPECT_EQ(p->connectedRelayCount(), 2);
    // Messages always go to the first connected relay by priority.
    EXPECT_EQ(p->currentSendRouteRelayDbids(), QSet<qint64>{5});
    EXPECT_EQ(p->selectRelayForAttachment()->dbid(), c.attachment);
    if (c.mode == RelayMode::random) EXPECT_THAT(bounds, ElementsAre(2));
  }
}

TEST(RelayPoolChoice, SendsAndDownloadsThroughAPoolWithoutARelayFailWithTheirTexts) {
  CapturedLog log;
  const Relays relays = describedRelays({3, 5});
  auto p = pool(RelayMode::single, {3, 5}, std::nullopt);
  p->initState(relays, {});
  RelayMsgData msg(1, "x", 0, -1, 1, QStringLiteral("s"));
  EXPECT_EQ(test::run(p->sendMsgRelay(msg)), "Relay pool not connected");
  auto offline = test::failureAs<RelayPoolError>(p->getAttachmentRelay("u_1", {}, {}, 3, {100, 1}));
  ASSERT_TRUE(offline.has_value());
  EXPECT_STREQ(offline->what(), "Relay pool not connected");

  // Connected by its last recount, but no relay is connected any more.
  p->isConnected = true;
  EXPECT_EQ(test::run(p->sendMsgRelay(msg)), "No connected relays found");
  auto none = test::failureAs<RelayPoolError>(p->getAttachmentRelay("u_1", {}, {}, 3, {100, 1}));
  ASSERT_TRUE(none.has_value());
  EXPECT_STREQ(none->what(), "No connected relays found");
  EXPECT_EQ(log.count(LogLevel::trace,
                      "[RPS] getAttachmentRelay: preferred relay unavailable "
                      "dbid=3 transferId="),
            1);
  EXPECT_FALSE(log.containsText("u_1"));

  p->closeAsync();
  EXPECT_FALSE(p->isConnected);
  EXPECT_EQ(log.count("[RPS] Closing relay: "), 2);
}

class RelayPoolLive : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(relay.start(), 0); }
  void TearDown() override {
    for (const auto& r : relays) shutDown(r);
  }
  static std::shared_ptr<ProcMsgAbstract> pipelineOf(FakePipeline& p) {
    return std::shared_ptr<ProcMsgAbstract>(&p, [](ProcMsgAbstract*) {});
  }

  testrelay::TestRelay relay;
  CapturedLog log;
  FakeConnState conn;
  FakePipeline pipeline;
  Relays relays;
};

TEST_F(RelayPoolLive, ConnectingThroughTheRegistryAndSendingThroughThePriorityRelay) {
  const auto channel = channelState(11, "uuid-one");
  for (qint64 id : {3, 5}) {
    relays.append(RelayState::create(relayRecord(id, QStringLiteral("r%1").arg(id), relay.port())));
  }
  auto p = pool(RelayMode::single, {3, 5}, QList<qint64>{5, 3});
  p->initState(relays, {channel});
  conn.pools = {p};

  EXPECT_FALSE(test::run(p->connect(pipelineOf(pipeline), &conn))) << "outcomes arrive later";
  ASSERT_TRUE(waitUntil([&] { return conn.online.size() == 2; }));
  EXPECT_TRUE(p->isConnected);
  EXPECT_EQ(log.count("[RPS] RelayConnectResult: RelayConnectResult.connected"), 2);
  // A connected pool starts nothing.
  EXPECT_TRUE(test::run(p->connect(pipelineOf(pipeline), &conn)));
  EXPECT_EQ(relay.core().callCount(RelayMethod::RegisterClient), 2);

  RelayMsgData msg(11, "hello", 0, -1, 1, QStringLiteral("s"));
  EXPECT_EQ(test::run(p->sendMsgRelay(msg)), std::nullopt);
  const auto sent = relay.core().lastRequest<messaging::Message>(RelayMethod::SendMessage);
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->fromrlyuserid(), relays[1]->relayUserID) << "relay 5 comes first";

  // A download through the preferred relay, else through the mode's choice.
  AttachmentUploadData upload;
  upload.channelDbid = 11;
  upload.transferId = QStringLiteral("uuid-one_7");
  upload.chunks = {QByteArray("abc")};
  upload.totalBytes = 3;
  ASSERT_EQ(test::run(relays[0]->sendAttachmentRPC(upload)), std::nullopt);
  EXPECT_EQ(test::run(p->getAttachmentRelay(upload.transferId, {}, {}, 5,
                                            AttachmentDownloadBounds::forAnnounced(3, 1))),
            upload.chunks.toList());
  EXPECT_EQ(log.count(LogLevel::trace, "[RPS] getAttachmentRelay: transferId="), 1);
  EXPECT_EQ(test::run(p->getAttachmentRelay(upload.transferId, {}, {}, 99,
                                            AttachmentDownloadBounds::forAnnounced(3, 1))),
            upload.chunks.toList());
  EXPECT_EQ(log.count(LogLevel::trace, "[RPS] getAttachmentRelay: preferred relay unavailable"), 1);
  EXPECT_FALSE(log.containsText(upload.transferId));
}

TEST_F(RelayPoolLive, LiveChannelCallsGoToEveryRelayInTurnAndReportFailures) {
  const auto one = channelState(11, "uuid-one");
  for (qint64 id : {3, 5, 7}) {
    relays.append(RelayState::create(relayRecord(id, QStringLiteral("r%1").arg(id), relay.port())));
  }
  auto p = pool(RelayMode::multi, {3, 5, 7}, std::nullopt);
  p->initState(relays, {one});
  conn.pools = {p};
  // Relays 3 and 7 connect; relay 5 is offline (no relay channel ids), left to the scheduler.
  for (int i : {0, 2})
    ASSERT_EQ(test::run(relays[i]->connect(pipelineOf(pipeline), &conn)),
              RelayConnectResult::connected);
  relays[1]->status = RelayConnectionStatus::error_connect;

  log.clear();
  EXPECT_FALSE(test::run(p->updateChannelLive(one)));
  EXPECT_EQ(relay.core().callCount(RelayMethod::UpdateChannel), 2);
  QStringList order;
  for (const auto& line : log.lines()) {
    if (line.level == LogLevel::info && line.message.startsWith("[RLY] updateChannelOnRelay:  ")) {
      order.append(line.message);
    }
  }
  EXPECT_EQ(order.size(), 3) << "all three relays, in turn";
  EXPECT_EQ(log.count(LogLevel::error,
                      "[RPS] updateChannelLive() failed to update channel on relay r5  error: No "
                      "relay channel ID"),
            1);

  // A new channel: every relay is given it; the connected ones register it with the relay.
  const auto two = channelState(12, "uuid-two");
  EXPECT_EQ(test::run(p->addNewChannelLive(two)), std::nullopt);
  EXPECT_EQ(p->relayPoolData->channelDbIdList, (QList<qint64>{12}));
  for (const auto& r : relays) EXPECT_EQ(r->channelsByDbid.value(12), two);
  EXPECT_TRUE(relays[0]->relayChanIdByChanDbid.contains(12));
  EXPECT_FALSE(relays[1]->relayChanIdByChanDbid.contains(12));
  // A relay that joins the pool afterwards routes the live-added channel too.
  const auto later = RelayState::create(relayRecord(9, QStringLiteral("r9"), relay.port()));
  relays.append(later);
  p->addRelayAndInit(later);
  EXPECT_EQ(later->channelsByDbid.value(11), one);
  EXPECT_EQ(later->channelsByDbid.value(12), two);

  p->removeLocalChannelLive(two);
  for (const auto& r : relays) {
    EXPECT_FALSE(r->channelsByDbid.contains(12));
    EXPECT_FALSE(r->relayChanIdByChanDbid.contains(12));
  }
}

// A pool made without channels: its relay finds none to register and stays down with a fatal
// status that nothing retries. The pool's first channel, a relay joining a pool that carries
// channels, and a channel given while a registration is under way must all reach the relay.
TEST_F(RelayPoolLive, ChannelsAndRelaysAddedLiveConnectAndRegisterAtOnce) {
  // Relay 3 was refused for want of a channel; relay 4 was never tried.
  for (qint64 id : {3, 4}) {
    relays.append(RelayState::create(relayRecord(id, QStringLiteral("r%1").arg(id), relay.port())));
  }
  auto p = pool(RelayMode::single, {3, 4}, std::nullopt);
  p->initState(relays, {});
  p->procMsg = pipelineOf(pipeline);
  p->connState = &conn;
  conn.pools = {p};
  EXPECT_EQ(test::run(relays[0]->connect(pipelineOf(pipeline), &conn)), RelayConnectResult::error);
  ASSERT_EQ(relays[0]->status, RelayConnectionStatus::fatal_error_no_channels);
  ASSERT_EQ(relays[1]->status, RelayConnectionStatus::disconnected);

  const auto first = channelState(11, "uuid-one");
  EXPECT_EQ(test::run(p->addNewChannelLive(first)), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return conn.online.size() == 2; }));
  EXPECT_TRUE(p->isConnected);
  EXPECT_TRUE(relays[0]->relayChanIdByChanDbid.contains(11));
  EXPECT_TRUE(relays[1]->relayChanIdByChanDbid.contains(11));

  // A relay listed by the pool's record later joins it, connects and registers its channels.
  p->relayPoolData->relayDbIdList.append(5);
  const auto joined = RelayState::create(relayRecord(5, QStringLiteral("r5"), relay.port()));
  relays.append(joined);
  p->syncRelaysLive(relays);
  ASSERT_TRUE(waitUntil([&] { return conn.online.size() == 3; }));
  EXPECT_EQ(dbids(p->sortedRelaysByPriority()), (QList<qint64>{3, 4, 5}));
  EXPECT_TRUE(joined->relayChanIdByChanDbid.contains(11));

  // A channel given while a relay's registration is awaited is registered once it is connected.
  const auto late = channelState(12, "uuid-two");
  const auto restarting = RelayState::create(relayRecord(7, QStringLiteral("r7"), relay.port()));
  relays.append(restarting);
  restarting->channelsByUuid.insert(first->channelData->uuid, first);
  restarting->channelsByDbid.insert(11, first);
  // The attempt runs up to its registration call before the task is handed back.
  QCoro::Task<RelayConnectResult> attempt = restarting->connect(pipelineOf(pipeline), &conn);
  ASSERT_EQ(restarting->status, RelayConnectionStatus::connecting);
  restarting->channelsByUuid.insert(late->channelData->uuid, late);
  restarting->channelsByDbid.insert(12, late);
  EXPECT_EQ(test::run(std::move(attempt)), RelayConnectResult::connected);
  EXPECT_TRUE(restarting->relayChanIdByChanDbid.contains(11));
  EXPECT_TRUE(restarting->relayChanIdByChanDbid.contains(12));

  // A relay no longer listed leaves the pool; its connection stays its own.
  p->relayPoolData->relayDbIdList.removeAll(5);
  p->syncRelaysLive(relays);
  EXPECT_EQ(dbids(p->relayStates()), (QList<qint64>{3, 4}));
  EXPECT_EQ(joined->status, RelayConnectionStatus::connected);
}

}  // namespace
}  // namespace tzm::bloctest
