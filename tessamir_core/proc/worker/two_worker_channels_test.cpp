// Channels added, changed, cleared, left and deleted between two worker processes, checked
// against what the relays hold of their memberships; the notices that must leave before a
// channel goes; who may clear a channel for everybody; and a deleted channel whose messages were
// still waiting to be sent.
#include <QDir>
#include <QDirIterator>
#include <QUuid>

#include "tessamir_core/relay/relay_channel_id.h"
#include "testing/worker/two_worker_test_support.h"

namespace tzm {
namespace {

using namespace test;

class TwoWorkerChannelsTest : public TwoWorkersFixture {
 protected:
  const QString ops = QUuid::createUuid().toString(QUuid::WithoutBraces);
  // A name as a peer might give it: a line break and what would pass for a log line after it.
  const QString forgedName = QStringLiteral("ops\n[ERROR] forged line");

  // Adds the channel with the seed's pool and cipher configuration; its dbid.
  qint64 addChannel(Peer& p, const QString& uuid, const QString& name) {
    const ChannelStateUI seed = ChannelStateUI::fromMap(p.channelMap.value(lobby()));
    ChannelData channel =
        ChannelData::blank({.name = name, .relayPoolDbid = seed.relayPoolID, .uuid = uuid});
    if (seed.ccc) channel.ccc = std::make_shared<CCCData>(*seed.ccc);
    const AddChannelResult reply =
        p.worker.request<AddChannelResult>(AddChannelCmd::fromObject(channel, p.nextId++));
    if (reply.dbid > 0) p.channelDbid.insert(uuid, reply.dbid);
    return reply.dbid;
  }

  // Both workers started, each with the channel "ops" added and a member of it at the relay.
  void bothInOps() {
    start(a);
    start(b);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(addChannel(a, ops, QStringLiteral("ops")), 0);
    ASSERT_GT(addChannel(b, ops, QStringLiteral("ops")), 0);
    expectMember(a, ops, true);
    expectMember(b, ops, true);
  }

  bool update(Peer& p, const QString& uuid, const QVariantMap& changes) {
    UpdateChannelCmd cmd;
    cmd.id = p.nextId++;
    cmd.channelDbid = p.dbid(uuid);
    cmd.changes = changes;
    return p.worker.request<UpdateChannelResult>(cmd).success;
  }

  ClearChannelMessagesResult clear(Peer& p, const QString& uuid, bool forAll) {
    ClearChannelMessagesCmd cmd;
    cmd.id = p.nextId++;
    cmd.channelDbid = p.dbid(uuid);
    cmd.deleteForAll = forAll;
    return p.worker.request<ClearChannelMessagesResult>(cmd, kDeliveryLimit);
  }

  bool remove(Peer& p, const QString& uuid, bool notifyLeave, bool forEveryone) {
    RemoveChannelCmd cmd;
    cmd.id = p.nextId++;
    cmd.channelDbid = p.dbid(uuid);
    cmd.notifyLeave = notifyLeave;
    cmd.deleteForEveryone = forEveryone;
    return p.worker.request<RemoveChannelResult>(cmd, kDeliveryLimit).success;
  }

  // Waits until p's membership of the channel at the relay is `expected`. Polled on the loop:
  // a worker whose output is not read stalls.
  static bool memberAt(testrelay::TestRelay& relay, const QString& relayUser, const QString& uuid,
                       bool expected) {
    const std::string user = relayUser.toStdString();
    const std::string channel = relayChannelId(uuid).toStdString();
    return eventually(
        [&] {
          const auto userId = relay.core().userId(user);
          const auto channelId = relay.core().channelId(channel);
          bool member = false;
          if (userId && channelId) {
            const auto members = relay.core().members(*channelId);
            member = std::find(members.begin(), members.end(), *userId) != members.end();
          }
          return member == expected;
        },
        kDeliveryLimit);
  }
  void expectMember(Peer& p, const QString& uuid, bool expected) {
    EXPECT_TRUE(memberAt(relay1, p.relayUser.value(port1), uuid, expected))
        << p.name << " at relay 1, expected member: " << expected;
    EXPECT_TRUE(memberAt(relay2, p.relayUser.value(port2), uuid, expected))
        << p.name << " at relay 2, expected member: " << expected;
  }

  // p announces its alias in the channel; `to` knows p as a member once its push came.
  void introduce(Peer& p, Peer& to, const QString& uuid) {
    SendMsgCmd cmd;
    cmd.id = p.nextId++;
    cmd.data = SendMsgData::fromObject(
        p.dbid(uuid), MsgData(QStringLiteral("alias %1").arg(QLatin1String(p.name)), MsgType::alias,
                              p.userUuid, QDateTime::currentDateTime()));
    EXPECT_TRUE(p.worker.request<SendMsgResult>(cmd, kDeliveryLimit).success);
    EXPECT_GE(awaitPush<UISomebodyAliasUpdateCmd>(to,
                                                  [&](const UISomebodyAliasUpdateCmd& r) {
                                                    return r.channelDbid == to.dbid(uuid) &&
                                                           r.uuid == p.userUuid;
                                                  })
                  .at,
              0)
        << to.name << " never learnt " << p.name << " as a member";
  }

  qsizetype clearedAt(Peer& p, const QString& uuid, qsizetype from,
                      std::chrono::milliseconds limit = kDeliveryLimit) {
    const qint64 dbid = p.dbid(uuid);
    return awaitPush<UIClearChannelMessagesCmd>(
               p, [dbid](const UIClearChannelMessagesCmd& r) { return r.channelDbid == dbid; },
               from, limit)
        .at;
  }

  int calls(RelayMethod method) {
    return relay1.core().callCount(method) + relay2.core().callCount(method);
  }
};

// Every file under the folder, by path below it.
QSet<QString> filesUnder(const QString& folder) {
  QSet<QString> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files.insert(QDir(folder).relativeFilePath(it.next()));
  return files;
}

TEST_F(TwoWorkerChannelsTest, AddUpdateClearLeaveAndDeleteAsTheRelaysMembershipsShow) {
  start(a);
  start(b);
  ASSERT_FALSE(HasFatalFailure());

  // Added: a member on every relay of the pool.
  ASSERT_GT(addChannel(a, ops, forgedName), 0);
  expectMember(a, ops, true);
  ASSERT_GT(addChannel(b, ops, QStringLiteral("ops")), 0);
  expectMember(b, ops, true);
  // The name reaches the log on its own line, its line break escaped.
  ASSERT_TRUE(logged(a, {"[AABG] addChannel() done, new channel"}));
  for (const QString& line : a.worker.logLines()) {
    if (!line.contains(QStringLiteral("forged line"))) continue;
    EXPECT_FALSE(line.contains(QLatin1Char('\n'))) << line.toStdString();
  }

  // A new name stays local; a notification alias goes to every relay.
  const int updatesBefore = calls(RelayMethod::UpdateChannel);
  EXPECT_TRUE(update(a, ops, {{"name", QStringLiteral("ops renamed")}}));
  EXPECT_EQ(calls(RelayMethod::UpdateChannel), updatesBefore);
  EXPECT_TRUE(update(a, ops, {{"notifyAlias", QStringLiteral("ops alias")}}));
  EXPECT_EQ(calls(RelayMethod::UpdateChannel), updatesBefore + 2);

  // Messages cross; A clears for everybody, but B has never heard of A as a member: B's
  // history stays.
  view(a, a.dbid(ops));
  view(b, b.dbid(ops));
  sendNow(a, ops, "before the clear");
  awaitShown(b, ops, "before the clear");
  const qsizetype beforeClear = b.host().receivedCount();
  const ClearChannelMessagesResult cleared = clear(a, ops, true);
  EXPECT_TRUE(cleared.success);
  EXPECT_EQ(cleared.deletedMessages, 2) << "the text and the clear notice itself";
  EXPECT_TRUE(cleared.resetUnreadCount);
  EXPECT_FALSE(logged(a, {"[PBGi] Clear messages flush timeout", "notice not sent"}, 0, 0s));
  EXPECT_TRUE(logged(b, {"_processClearMessagesMessage: refused, sender is no known member"},
                     beforeClear, kDeliveryLimit));
  EXPECT_LT(clearedAt(b, ops, beforeClear, 0s), 0) << "B's history was cleared";

  // B leaves with a notice: A is told; B stays a member at the relays (a local removal).
  const qsizetype beforeLeave = a.host().receivedCount();
  ASSERT_TRUE(remove(b, ops, true, false));
  EXPECT_FALSE(logged(b, {"[PBGi] Leave notification flush timeout"}, 0, 0s));
  const Arrival<UISendMsgCmd> leave = awaitPush<UISendMsgCmd>(
      a,
      [&](const UISendMsgCmd& r) {
        const MsgData msg = MsgDataUI::fromMap(r.data.msgMap).msgData;
        return r.data.channelDbid == a.dbid(ops) && msg.type == MsgType::leave;
      },
      beforeLeave);
  ASSERT_GE(leave.at, 0) << "A never heard that B left";
  EXPECT_EQ(MsgDataUI::fromMap(leave.record.data.msgMap).msgData.userUuid, b.userUuid);
  expectMember(b, ops, true);

  // A deletes it for everyone: gone from every relay.
  ASSERT_TRUE(remove(a, ops, false, true));
  expectMember(a, ops, false);
  EXPECT_FALSE(remove(a, ops, false, false)) << "a second removal finds nothing";

  // A deleted notice from a sender B does not know as a member leaves B's channel as it was.
  const qsizetype beforeDelete = b.host().receivedCount();
  ASSERT_TRUE(remove(a, lobby(), false, true));
  expectMember(a, lobby(), false);
  expectMember(b, lobby(), true);
  EXPECT_TRUE(logged(b, {"_processDeletedMessage: refused, sender is no known member"},
                     beforeDelete, kDeliveryLimit));
  EXPECT_LT(awaitPush<UIChannelReadOnlyCmd>(
                b, [](const UIChannelReadOnlyCmd&) { return true; }, beforeDelete, 0s)
                .at,
            0);
}

TEST_F(TwoWorkerChannelsTest, AKnownMembersClearIsAppliedAndTheDeletedNoticeLeavesFirst) {
  bothInOps();
  ASSERT_FALSE(HasFatalFailure());
  introduce(a, b, ops);
  view(b, b.dbid(ops));

  // From a member B knows, the clear empties B's history too.
  // A goes on with its own counters; B follows them from the channel's root, as a new member
  // would; the notice's own copy goes with the history it cleared, not after it.
  for (int i = 1; i <= 4; ++i) sendNow(a, ops, QStringLiteral("before the clear %1").arg(i));
  awaitShown(b, ops, "before the clear 4");
  const qsizetype beforeClear = b.host().receivedCount();
  EXPECT_TRUE(clear(a, ops, true).success);
  EXPECT_GE(clearedAt(b, ops, beforeClear), 0) << "B's history was not cleared";
  sendNow(a, ops, "after the clear");
  awaitShown(b, ops, "after the clear", beforeClear);
  EXPECT_FALSE(logged(b, {"failed to delete from DB"}, 0, 0s));

  // B is away while A deletes the channel for everyone: the deleted notice is at the relays
  // before A's membership goes, so B reads it at its next start.
  away(b);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(remove(a, ops, false, true));
  EXPECT_FALSE(
      logged(a, {"[PBGi] Deleted message flush timeout", "Deleted message not sent"}, 0, 0s));
  expectMember(a, ops, false);
  b.worker.startAndInit();
  EXPECT_GE(awaitPush<UIChannelReadOnlyCmd>(
                b, [&](const UIChannelReadOnlyCmd& r) { return r.channelDbid == b.dbid(ops); })
                .at,
            0)
      << "B never got the deleted notice";
  EXPECT_TRUE(logged(b, {"_processDeletedMessage: Channel ops marked as read-only"}));
}

TEST_F(TwoWorkerChannelsTest, AChannelDeletedWhileItsMessagesWaitLeavesNothingBehind) {
  start(a);
  ASSERT_FALSE(HasFatalFailure());
  // The boxes every channel shares (the ratchet states', ...) are open before the snapshot.
  sendNow(a, lobby(), "warm up");
  const QSet<QString> filesBefore = filesUnder(a.worker.dataDir());
  const qint64 dbid = addChannel(a, ops, QStringLiteral("queued"));
  ASSERT_GT(dbid, 0);
  expectMember(a, ops, true);

  // The relays go; three messages are stored and wait in the outgoing cache.
  const qsizetype down = a.host().receivedCount();
  relay1.stop();
  relay2.stop();
  for (const qint64 relay : a.relayDbid) {
    ASSERT_GE(awaitPush<RelayConnectionStateResult>(
                  a,
                  [relay](const RelayConnectionStateResult& r) {
                    return r.relayDbid == relay && r.state != RelayConnectionStatus::connected;
                  },
                  down)
                  .at,
              0);
  }
  for (const char* text : {"waiting 1", "waiting 2", "waiting 3"}) {
    const SendMsgResult reply = send(a, ops, QString::fromLatin1(text));
    EXPECT_TRUE(reply.success);
    EXPECT_TRUE(reply.localSerial);
  }

  ASSERT_TRUE(remove(a, ops, false, false));
  // None of its boxes or files is left: every file now was there before the channel.
  QStringList left;
  for (const QString& file : filesUnder(a.worker.dataDir()) - filesBefore) {
    const QString base = file.section(QLatin1Char('.'), 0, 0);
    const bool known = std::any_of(filesBefore.begin(), filesBefore.end(), [&](const QString& f) {
      return f.section(QLatin1Char('.'), 0, 0) == base;
    });
    if (!known) left.append(file);
  }
  EXPECT_THAT(left, ::testing::IsEmpty());
  EXPECT_FALSE(QDir(a.worker.dataDir() + QStringLiteral("/a/%1").arg(dbid)).exists());

  // The relays come back, and the worker starts again: nothing of it is sent, nor listed.
  const int sendsBefore = calls(RelayMethod::SendMessage);
  const qsizetype back = a.host().receivedCount();
  ASSERT_EQ(relay1.start(port1), port1);
  ASSERT_EQ(relay2.start(port2), port2);
  for (const qint64 relay : a.relayDbid) {
    ASSERT_GE(awaitPush<UIRelaySyncDoneCmd>(
                  a, [relay](const UIRelaySyncDoneCmd& r) { return r.relayDbid == relay; }, back)
                  .at,
              0);
  }
  a.worker.close();
  ASSERT_FALSE(HasFatalFailure());
  const IsoInitResult init = a.worker.startAndInit();
  for (const QVariantMap& map : init.channelList()) {
    EXPECT_NE(ChannelStateUI::fromMap(map).uuid, ops);
  }
  for (const qint64 relay : a.relayDbid) {
    ASSERT_GE(awaitPush<UIRelaySyncDoneCmd>(
                  a, [relay](const UIRelaySyncDoneCmd& r) { return r.relayDbid == relay; })
                  .at,
              0);
  }
  EXPECT_EQ(calls(RelayMethod::SendMessage), sendsBefore);
}

// A clear that reaches no other member (a local one, or one B refuses) leaves B holding A's
// counters: A's messages after it are shown at B, every one, in order.
TEST_F(TwoWorkerChannelsTest, MessagesAfterAClearTheOthersDidNotApplyAreAllShown) {
  bothInOps();
  ASSERT_FALSE(HasFatalFailure());
  view(b, b.dbid(ops));
  for (int i = 1; i <= 5; ++i) sendNow(a, ops, QStringLiteral("before %1").arg(i));
  awaitShown(b, ops, "before 5");

  struct Case {
    const char* name;
    bool forAll;
  };
  for (const Case c : {Case{"local", false}, Case{"refused", true}}) {
    SCOPED_TRACE(c.name);
    const qsizetype mark = b.host().receivedCount();
    EXPECT_TRUE(clear(a, ops, c.forAll).success);
    if (c.forAll) {
      EXPECT_TRUE(logged(b, {"_processClearMessagesMessage: refused, sender is no known member"},
                         mark, kDeliveryLimit));
    }
    QStringList expected;
    for (int i = 1; i <= 6; ++i) {
      expected.append(QStringLiteral("%1 %2").arg(QLatin1String(c.name)).arg(i));
      sendNow(a, ops, expected.back());
    }
    awaitShown(b, ops, expected.back(), mark);
    EXPECT_EQ(shownTexts(b, ops, mark), expected);
  }
  EXPECT_FALSE(logged(b, {"_procMsgIn: message handed on again dropped"}, 0, 0s));
  EXPECT_FALSE(logged(b, {"failed to delete from DB"}, 0, 0s));
}

}  // namespace
}  // namespace tzm
