// Two worker processes exchanging the member-side special kinds as the UI sends them: aliases and
// alias responses, reactions, and the developers' test burst.
#include "testing/worker/two_worker_test_support.h"

namespace tzm {
namespace {

using namespace test;

class TwoWorkersMembersTest : public TwoWorkersFixture {
 protected:
  // A message of a special kind, sent as the composer sends a text.
  SendMsgResult sendKind(Peer& from, const QString& channelUuid, MsgType type,
                         const QString& content, std::optional<QString> content2 = std::nullopt) {
    SendMsgCmd cmd;
    cmd.id = from.nextId++;
    MsgData msg(content, type, from.userUuid, QDateTime::currentDateTime());
    msg.content2 = std::move(content2);
    cmd.data = SendMsgData::fromObject(from.dbid(channelUuid), std::move(msg));
    return from.worker.request<SendMsgResult>(cmd, kDeliveryLimit);
  }
  bool react(Peer& from, const QString& channelUuid, qint64 target, const QString& emoji) {
    SendReactionCmd cmd;
    cmd.id = from.nextId++;
    cmd.channelDbid = from.dbid(channelUuid);
    cmd.targetTimestamp = target;
    cmd.emoji = emoji;
    cmd.user = from.userUuid;
    return from.worker.request<SendReactionResult>(cmd).success;
  }
  void setDeveloperMode(Peer& p, bool on) {
    SetDeveloperModeCmd cmd;
    cmd.id = p.nextId++;
    cmd.isDeveloperMode = on;
    EXPECT_TRUE(p.worker.request<SetDeveloperModeResult>(cmd).success);
  }
  // The messages of the kind pushed to p's screen from `from` on.
  QList<MsgData> shownOfKind(Peer& p, MsgType type, qsizetype from = 0) {
    QList<MsgData> out;
    const QList<IsoEnvelope>& got = p.host().received();
    for (qsizetype i = std::max<qsizetype>(from, 0); i < got.size(); ++i) {
      if (!got[i].is<UISendMsgCmd>()) continue;
      const MsgData msg = MsgDataUI::fromMap(got[i].as<UISendMsgCmd>().data.msgMap).msgData;
      if (msg.type == type) out.append(msg);
    }
    return out;
  }
};

TEST_F(TwoWorkersMembersTest, AliasesAndAliasResponsesMakeMembersAndCarryTheClock) {
  start(a);
  start(b);
  ASSERT_FALSE(HasFatalFailure());
  view(a, a.dbid(lobby()));
  view(b, b.dbid(lobby()));

  // A announces an alias: B knows A by it, and shows the change.
  EXPECT_TRUE(sendKind(a, lobby(), MsgType::alias, "Alice\nof Wonderland", "old").success);
  const Arrival<UISomebodyAliasUpdateCmd> alias = awaitPush<UISomebodyAliasUpdateCmd>(
      b, [&](const UISomebodyAliasUpdateCmd& r) { return r.uuid == a.userUuid; });
  ASSERT_GE(alias.at, 0);
  EXPECT_EQ(alias.record.channelDbid, b.dbid(lobby()));
  EXPECT_EQ(alias.record.newAlias, "Alice\nof Wonderland");
  EXPECT_FALSE(alias.record.aliasResponse);
  const Arrival<UISendMsgCmd> shown = awaitPush<UISendMsgCmd>(b, [](const UISendMsgCmd& r) {
    return MsgDataUI::fromMap(r.data.msgMap).msgData.type == MsgType::alias;
  });
  EXPECT_GE(shown.at, 0) << "the alias change was not shown";
  // B has no alias of its own in the channel yet: nothing to answer with.
  EXPECT_TRUE(logged(b, {"[AABG] addSomebodyToChannel() adding user (Alice\\u000aof Wonderland)"}));

  // B answers with an alias response that carries a clock far ahead of A's.
  const qsizetype beforeResponse = a.host().receivedCount();
  EXPECT_TRUE(sendKind(b, lobby(), MsgType::alias_response, "Bob", "1000").success);
  const Arrival<UISomebodyAliasUpdateCmd> response = awaitPush<UISomebodyAliasUpdateCmd>(
      a, [&](const UISomebodyAliasUpdateCmd& r) { return r.uuid == b.userUuid; }, beforeResponse);
  ASSERT_GE(response.at, 0);
  EXPECT_EQ(response.record.channelDbid, a.dbid(lobby()));
  EXPECT_EQ(response.record.newAlias, "Bob");
  EXPECT_TRUE(response.record.aliasResponse);

  // A's next message counts on from B's clock; the response itself was not shown.
  sendNow(a, lobby(), "after the response");
  const Arrival<MsgDataUI> after = awaitShown(b, lobby(), "after the response");
  ASSERT_TRUE(after.record.msgData.logicalClock);
  EXPECT_EQ(*after.record.msgData.logicalClock, 1001);
  EXPECT_THAT(shownOfKind(a, MsgType::alias_response), ::testing::IsEmpty());

  // A second response from a known member changes the alias but is not announced again.
  const qsizetype beforeSecond = a.host().receivedCount();
  EXPECT_TRUE(sendKind(b, lobby(), MsgType::alias_response, "Bobby", "3").success);
  EXPECT_TRUE(logged(a, {"[PMSGXTRA] _processAliasMessageResponse: somebody already exists"},
                     beforeSecond, kDeliveryLimit));
  EXPECT_EQ(a.worker.indexOf("UISomebodyAliasUpdateCmd", beforeSecond), -1);

  // The peer's line break never started a log line of its own.
  for (const QString& line : b.worker.logLines()) {
    EXPECT_FALSE(line.startsWith("of Wonderland")) << line.toStdString();
  }
}

TEST_F(TwoWorkersMembersTest, ReactionsAreAddedAndWithdrawnAtTheOtherSide) {
  start(a);
  start(b);
  ASSERT_FALSE(HasFatalFailure());
  view(b, b.dbid(lobby()));
  const qint64 target = QDateTime::currentMSecsSinceEpoch();
  sendNow(a, lobby(), "react to me");
  awaitShown(b, lobby(), "react to me");

  qsizetype from = 0;
  for (const bool added : {true, false}) {
    SCOPED_TRACE(added ? "added" : "withdrawn");
    ASSERT_TRUE(react(a, lobby(), target, "👍"));
    const Arrival<UIChannelReactionCmd> push = awaitPush<UIChannelReactionCmd>(
        b, [](const UIChannelReactionCmd&) { return true; }, from);
    ASSERT_GE(push.at, 0);
    EXPECT_EQ(push.record.channel, b.dbid(lobby()));
    EXPECT_EQ(push.record.target, target);
    EXPECT_EQ(push.record.emoji, "👍");
    EXPECT_EQ(push.record.user, a.userUuid);
    EXPECT_EQ(push.record.added, added);
    from = push.at + 1;
  }
  // Each reaction message is shown, and none stays in B's history.
  EXPECT_TRUE(run(b.host().waitFor(
      [&](const IsoEnvelope&) { return shownOfKind(b, MsgType::reaction).size() == 2; },
      kDeliveryLimit)));
  GetRecentMessagesCmd recent;
  recent.id = b.nextId++;
  recent.channelDbid = b.dbid(lobby());
  const GetRecentMessagesResult page = b.worker.request<GetRecentMessagesResult>(recent);
  for (const QVariantMap& map : page.msgMaps) {
    EXPECT_NE(MsgDataUI::fromMap(map).msgData.type, MsgType::reaction);
  }
}

TEST_F(TwoWorkersMembersTest, TestBurstIsEchoedOnlyByAWorkerInDeveloperMode) {
  start(a);
  start(b);
  ASSERT_FALSE(HasFatalFailure());
  view(a, a.dbid(lobby()));
  setDeveloperMode(b, false);

  // Outside developer mode B stays silent: its next text reaches A with no echo before it.
  const qsizetype before = b.host().receivedCount();
  EXPECT_TRUE(sendKind(a, lobby(), MsgType::testBurstMsg, "TEST_SEQ_1").success);
  EXPECT_TRUE(
      logged(b, {"[BURST] Test burst ignored outside developer mode"}, before, kDeliveryLimit));
  sendNow(b, lobby(), "still quiet");
  awaitShown(a, lobby(), "still quiet");
  EXPECT_FALSE(logged(a, {"[BURST] Received ACK response"}, 0, 0ms));

  // In developer mode it echoes to every member.
  setDeveloperMode(b, true);
  EXPECT_TRUE(sendKind(a, lobby(), MsgType::testBurstMsg, "TEST_SEQ_2").success);
  EXPECT_TRUE(logged(a, {"[BURST] Received ACK response: ACK_2"}, 0, kDeliveryLimit));
  EXPECT_TRUE(logged(b, {"[BURST] Echoed test burst message seq: 2"}));
  EXPECT_FALSE(logged(a, {"[BURST] Received ACK response: ACK_1"}, 0, 0ms));
  // Neither side shows a burst message.
  EXPECT_THAT(shownOfKind(a, MsgType::testBurstMsg), ::testing::IsEmpty());
  EXPECT_THAT(shownOfKind(b, MsgType::testBurstMsg), ::testing::IsEmpty());
}

}  // namespace
}  // namespace tzm
