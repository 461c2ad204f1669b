// The channel operations of the action object in this process, over a seeded data directory
// with two loopback relays: what a local deletion takes with it, the answers for channels and
// pools that do not exist, a clear's counts and its one push, the change a record refuses, and
// writes the disk refuses.
#include <gmock/gmock.h>

#include <QMutex>
#include <QTemporaryDir>

#include "stowbin/backend/backend_test_support.h"
#include "stowbin/stowbin.h"
#include "tessamir_core/asyncz/task_test_support.h"
#include "tessamir_core/proc/actions/proc_bg_actions.h"
#include "tessamir_core/stores/seed_config.h"
#include "testing/relay/test_relay.h"
#include "testing/relay_client/grpc_service_test_support.h"

namespace tzm {
namespace {

using relaytest::waitUntil;
using test::run;

// Each test gets a fresh action object, built from a seed file that names the two relays and three
// channels, over a database the fixture owns. Log lines and UI pushes arrive through one send
// port, whose callback files them under a mutex; taken() hands them over and empties the list, so
// a test can tie what it counts to the action it just ran. The actions are coroutines driven to
// their end by run(), after which the tests compare the answer with the live state and with what
// the store returns. TearDown suspends the action object before letting it go.
class ChannelActionsTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the directory and the relays outlive the database
  // and the action object that use them.
  QTemporaryDir tmp;
  testrelay::TestRelay relay1;
  testrelay::TestRelay relay2;
  // The action object gets only a raw pointer to this, so it must stay alive until actions is
  // gone.
  std::unique_ptr<stowbin::StowbinImpl> db;
  std::shared_ptr<AppActionsBG> actions;
  mutable QMutex mutex;  // log lines may come from pool threads
  // Guarded by mutex, as syncedRelays is; tests read it through taken().
  QList<IsoEnvelope> records;
  QSet<qint64> syncedRelays;  // relays whose first sync ended
  qint64 kLobby = -1;   // the seed's first channel
  qint64 kSecond = -1;  // and its second
  // Used both as a channel dbid and as a relay pool dbid that nothing in this fixture creates.
  static constexpr qint64 kUnknown = 999;

  void SetUp() override {
    // The relays start first because the seed has to name the ports they were given.
    const int port1 = relay1.start();
    const int port2 = relay2.start();
    ASSERT_GT(port1, 0);
    ASSERT_GT(port2, 0);
    const QString data = tmp.path() + "/data";
    QDir().mkpath(data);
    QFile seed(data + "/" + SeedConfig::kFileName);
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write(
        QStringLiteral(R"({"relays":[{"host":"127.0.0.1","port":%1,"token":"t1"},)"
                       R"({"host":"127.0.0.1","port":%2,"token":"t2"}],)"
                       R"("channels":["a00000000000000000000001","b00000000000000000000002",)"
                       R"("c00000000000000000000003"]})")
            .arg(port1)
            .arg(port2)
            .toUtf8());
    // Closing flushes the buffered text, so the seed is complete on disk before create() is given
    // the directory.
    seed.close();
    db = std::make_unique<stowbin::StowbinImpl>();
    // A finished sync is also noted in its own set, because taken() empties records and a later
    // sendText() must still know that the relays are ready.
    const IsoSendPort port([this](const IsoEnvelope& record) {
      const QMutexLocker lock(&mutex);
      records.append(record);
      if (record.type == QLatin1String("UIRelaySyncDoneCmd")) {
        syncedRelays.insert(record.payload.value("relayDbid").toLongLong());
      }
    });
    // Keys and data both go under the temporary directory, and pushes share the log's port, so a
    // single callback sees everything in order of arrival.
    actions = run(AppActionsBG::create(data, {.logPort = port,
                                              .pushes = ProcBgPushes(port),
                                              .testKeyFolder = tmp.path() + "/keys",
                                              .testDatabase = db.get()}));
    ASSERT_TRUE(actions);
    // Fatal on purpose: the two lines below index into this list.
    ASSERT_EQ(actions->connState->channels.size(), 3);
    kLobby = actions->connState->channels[0]->channelData->dbid;
    kSecond = actions->connState->channels[1]->channelData->dbid;
  }

  void TearDown() override {
    // TearDown runs even when an assertion stopped SetUp early, and then there may be no action
    // object to suspend.
    if (actions) {
      run(actions->isolateSuspend());
      actions.reset();
    }
    // The log file is closed while the temporary directory still exists. The logger is reached
    // through static calls and so outlasts the fixture; putting the normal one back keeps this
    // test's logging out of the next.
    run(Zlog::closeFileLogger());
    Zlog::setLog(Zlog::logNormal());
  }

  // Swaps the list for an empty one under the lock, so each record is handed out once and a
  // callback on another thread cannot append halfway through.
  QList<IsoEnvelope> taken() {
    const QMutexLocker lock(&mutex);
    return std::exchange(records, {});
  }
  // Works on a list already taken, so it needs no lock. Both the type and the channel must match,
  // which keeps pushes for other channels out of the count.
  qsizetype pushesOf(const QList<IsoEnvelope>& got, const QString& type, qint64 channelDbid) {
    return std::count_if(got.begin(), got.end(), [&](const IsoEnvelope& r) {
      return r.type == type && r.payload.value("channelDbid").toLongLong() == channelDbid;
    });
  }
  // Sent through the pipeline and taken by a relay. A text sent while the relays still sync
  // would be parked until the sync ends, so the first waits for both.
  void sendText(qint64 channelDbid, const QString& text) {
    // A fatal assertion leaves only this helper, not the test, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(waitUntil([&] {
      const QMutexLocker lock(&mutex);
      return syncedRelays.size() == 2;
    }));
    SendMsgCmd cmd;
    cmd.data = SendMsgData::fromObject(
        channelDbid,
        MsgData(text, MsgType::text, actions->myStowbin->appSettings->myself->user->uuid,
                QDateTime::currentDateTime()));
    const SendMsgAck ack = run(actions->sendMessageFromUI(cmd));
    ASSERT_TRUE(ack.success && ack.localSerial);
  }
};

TEST_F(ChannelActionsTest, WhatDoesNotExistIsAnsweredWithoutAChange) {
  // A notice for a channel that does not exist queues nothing and is given up at once.
  using Notice = QCoro::Task<> (AppActionsBG::*)(qint64, std::optional<OneShot<bool>>);
  // The three notices share one signature, so a single member pointer type runs them all through
  // the same checks.
  for (const Notice notice :
       {&AppActionsBG::sendLeaveNotification, &AppActionsBG::sendDeletedMessage,
        &AppActionsBG::sendClearMessagesMessage}) {
    // A present false means the notice was answered as not sent; an empty optional would mean that
    // nobody answered and a waiting caller would hang.
    OneShot<bool> sent;
    run(((*actions).*notice)(kUnknown, sent));
    EXPECT_EQ(sent.value(), std::optional<bool>(false));
    EXPECT_TRUE(actions->procMsg->outMsgQue.empty());
  }
  EXPECT_FALSE(run(actions->deleteChannel(kUnknown)));
  EXPECT_FALSE(run(actions->deleteChannelIncludRelay(kUnknown)));
  EXPECT_FALSE(run(actions->updateChannel(kUnknown, {{"name", "x"}})));
  const AppActionsBG::ClearChannelMessagesAnswer cleared =
      run(actions->clearChannelMessages(kUnknown));
  EXPECT_FALSE(cleared.success);
  EXPECT_FALSE(cleared.resetUnreadCount);
  // The channel itself is well formed; only its pool is missing, so the -1 below comes from the
  // pool.
  ChannelData orphan = ChannelData::blank({.name = "orphan", .relayPoolDbid = kUnknown});
  EXPECT_EQ(run(actions->addChannel(orphan)), -1);
  // Still the three seeded channels: the refused one left no record behind.
  EXPECT_EQ(actions->myStowbin->channels().size(), 3);
  EXPECT_EQ(pushesOf(taken(), "UIClearChannelMessagesCmd", kUnknown), 0);
}

TEST_F(ChannelActionsTest, AClearAnswersTheCountsFromBeforeAndPushesOnce) {
  ASSERT_NO_FATAL_FAILURE(sendText(kLobby, "one"));
  ASSERT_NO_FATAL_FAILURE(sendText(kLobby, "two"));
  SendReactionCmd reaction;
  reaction.channelDbid = kLobby;
  // A fixed time that matches neither text just sent; the reaction is stored and counted all the
  // same.
  reaction.targetTimestamp = 1'700'000'000'000;
  reaction.emoji = QStringLiteral("👍");
  reaction.user = actions->myStowbin->appSettings->myself->user->uuid;
  ASSERT_TRUE(run(actions->sendReactionMessageFromUI(reaction)));
  // The reaction is only queued when its call answers. Waiting for the pipeline to go idle keeps
  // the counts and the ratchet state from moving while they are read below.
  ASSERT_TRUE(waitUntil([&] { return !actions->procMsg->isRunning; }));
  const QString uuid = actions->connState->channelStateMap.value(kLobby)->channelData->uuid;
  const QString me = actions->myStowbin->appSettings->myself->user->uuid;
  // Only the own sending state exists so far, since nobody else has written here.
  ASSERT_EQ(run(actions->procMsg->getChannelRatchetStateCount(uuid)), 1);
  // Another member's state, as its first message would leave it.
  const auto own = run(actions->myStowbin->ratchetStateManager->load(uuid, me));
  ASSERT_TRUE(own);
  run(actions->myStowbin->ratchetStateManager->save(
      std::make_shared<RatchetState>(own->rootKey, own->rootKey, uuid, QStringLiteral("peer"))));
  // Copied as a number, so the comparison after the clear does not depend on what happens to the
  // loaded object.
  const qint64 ownCounter = own->lastSentCounter;
  // Set by hand to a value other than zero, so that the reset is visible.
  actions->connState->channelStateMap.value(kLobby)->channelData->newMsgCount = 4;
  const qint64 stored = run(actions->myStowbin->getOrCreateMsgBoxManagerData(kLobby))->totalMsgs;
  // At least the two texts; the exact number does not matter, because the clear's answer is
  // compared with this same total.
  ASSERT_GE(stored, 2);
  // Drops the records of the preparation, so the push counted below can only come from the clear.
  taken();

  const AppActionsBG::ClearChannelMessagesAnswer cleared =
      run(actions->clearChannelMessages(kLobby));
  EXPECT_TRUE(cleared.success);
  EXPECT_TRUE(cleared.resetUnreadCount);
  EXPECT_EQ(cleared.deletedMessages, stored);
  EXPECT_EQ(cleared.deletedReactions, 1);
  // The other members' states go; the own sending state goes on where it was, as the other
  // members' states for the person do.
  EXPECT_EQ(cleared.deletedRatchetStates, 1);
  EXPECT_EQ(pushesOf(taken(), "UIClearChannelMessagesCmd", kLobby), 1);
  EXPECT_EQ(actions->connState->channelStateMap.value(kLobby)->channelData->newMsgCount, 0);
  // Two states before, one deleted, one left: the own one.
  EXPECT_EQ(run(actions->procMsg->getChannelRatchetStateCount(uuid)), 1);
  EXPECT_FALSE(run(actions->myStowbin->ratchetStateManager->load(uuid, QStringLiteral("peer"))));
  const auto kept = run(actions->myStowbin->ratchetStateManager->load(uuid, me));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->lastSentCounter, ownCounter);
  EXPECT_EQ(run(actions->myStowbin->getOrCreateMsgBoxManagerData(kLobby))->totalMsgs, 0);
  // The purge check takes the kept own state for clean, not another member's.
  const QVariantMap verify{{"command", "verifyChannelPurge"}, {"channelId", kLobby}};
  EXPECT_TRUE(run(actions->debugCommand(verify)).success);
  // Putting the peer's state back must turn the same check to a failure, which shows that it does
  // look at the states.
  run(actions->myStowbin->ratchetStateManager->save(
      std::make_shared<RatchetState>(own->rootKey, own->rootKey, uuid, QStringLiteral("peer"))));
  EXPECT_FALSE(run(actions->debugCommand(verify)).success);
  // Removed again, so that the second clear starts from a purged channel.
  run(actions->myStowbin->ratchetStateManager->remove(uuid, QStringLiteral("peer")));

  // Empty now: a second clear counts nothing and still tells the UI.
  const AppActionsBG::ClearChannelMessagesAnswer again = run(actions->clearChannelMessages(kLobby));
  EXPECT_TRUE(again.success);
  EXPECT_EQ(again.deletedMessages, 0);
  EXPECT_EQ(again.deletedReactions, 0);
  // The first clear's push went with the earlier taken(), so this one belongs to the second clear.
  EXPECT_EQ(pushesOf(taken(), "UIClearChannelMessagesCmd", kLobby), 1);
}

TEST_F(ChannelActionsTest, ALocalDeletionTakesTheChannelOutOfEveryListAndMemory) {
  // The state and its pool are held here so that they can still be inspected once the connection
  // state has dropped the channel.
  const std::shared_ptr<ChannelState> state = actions->connState->channelStateMap.value(kLobby);
  const std::shared_ptr<RelayPoolState> pool = state->relayPoolState();
  ASSERT_TRUE(pool);
  // Read before the deletion, because the ratchet states are counted by uuid afterwards.
  const QString uuid = state->channelData->uuid;
  // The two lists hold the channels in opposite order, so removal is checked at the front and at
  // the back.
  actions->myStowbin->userSettings->staredChannelIds = {kLobby, kSecond};
  actions->myStowbin->userSettings->topChannelIds = {kSecond, kLobby};
  actions->activeViewingChannels = {kLobby};
  actions->viewedChannels.insert(kLobby, true);
  // Gives the channel a message and sending state to lose; without them the zero count below would
  // prove little.
  ASSERT_NO_FATAL_FAILURE(sendText(kLobby, "kept nowhere"));

  ASSERT_TRUE(run(actions->deleteChannel(kLobby)));
  EXPECT_EQ(actions->myStowbin->userSettings->staredChannelIds, QList<qint64>{kSecond});
  EXPECT_EQ(actions->myStowbin->userSettings->topChannelIds, QList<qint64>{kSecond});
  EXPECT_FALSE(actions->connState->channelStateMap.contains(kLobby));
  EXPECT_FALSE(actions->connState->channels.contains(state));
  EXPECT_FALSE(pool->relayPoolData->channelDbIdList.contains(kLobby));
  EXPECT_FALSE(pool->channelStates.contains(state));
  for (const auto& relay : pool->relayStates()) {
    EXPECT_FALSE(relay->channelsByDbid.contains(kLobby)) << relay->name().toStdString();
  }
  EXPECT_FALSE(actions->myStowbin->channels().contains(kLobby));
  EXPECT_TRUE(actions->procMsg->isChannelForgotten(kLobby));
  EXPECT_FALSE(actions->procMsg->channelUuidCache.contains(kLobby));
  EXPECT_FALSE(actions->activeViewingChannels.contains(kLobby));
  EXPECT_FALSE(actions->viewedChannels.contains(kLobby));
  // Unlike a clear, which keeps the own sending state, a deletion leaves no state at all.
  EXPECT_EQ(run(actions->procMsg->getChannelRatchetStateCount(uuid)), 0);
  EXPECT_FALSE(run(actions->deleteChannel(kLobby))) << "a second deletion finds nothing";
}

TEST_F(ChannelActionsTest, AnUpdateKeepsTheCipherConfiguration) {
  const std::shared_ptr<ChannelData> lobby =
      actions->connState->channelStateMap.value(kLobby)->channelData;
  const QVariantMap cccBefore = lobby->ccc->toMap();
  QVariantMap otherCcc = cccBefore;
  // One more than the current value, so the offered configuration is sure to differ and an
  // accepted change would show.
  otherCcc.insert("combo", cccBefore.value("combo").toLongLong() + 1);
  // The refused field does not fail the update: the name in the same call is still taken.
  EXPECT_TRUE(run(actions->updateChannel(kLobby, {{"name", "renamed"}, {"ccc", otherCcc}})));
  EXPECT_EQ(lobby->name, "renamed");
  EXPECT_EQ(lobby->ccc->toMap(), cccBefore);
  // The store's record is checked as well as the live one, so a change that reached only one of
  // them is caught.
  EXPECT_EQ(actions->myStowbin->channels().value(kLobby)->ccc->toMap(), cccBefore);
}

TEST_F(ChannelActionsTest, AWriteTheDiskRefusesIsAnsweredAsAFailureAndLogged) {
  const std::shared_ptr<ChannelState> lobby = actions->connState->channelStateMap.value(kLobby);
  const std::shared_ptr<RelayPoolState> pool = lobby->relayPoolState();
  ASSERT_TRUE(pool);
  const qint64 relayDbid = pool->relayStates().first()->dbid();
  const QString member = QStringLiteral("m0000000000000000000000a");
  // Added while the disk still takes writes. Otherwise setDisplayAlias would answer false because
  // the member is unknown, and not because the write failed.
  ASSERT_EQ(run(actions->addUpdateSomebodyToChannel(lobby, member, QStringLiteral("Ann"))),
            UpdateSomebodyResult::newAlias);
  const QString name = lobby->channelData->name;
  taken();

  // Brings the different answers down to one bool, where true means the action claims success.
  struct Write {
    const char* action;
    std::function<bool()> answer;
  };
  // Nothing runs while the list is built; each lambda is called in the loop, under the limit. The
  // clear and the deletion use the second channel, so the lobby and its member stay out of their
  // way.
  const std::vector<Write> writes = {
      {"updateChannel",
       [&] {
         return run(actions->updateChannel(kLobby, {{"name", "renamed"}}));
       }},
      {"viewChannel", [&] { return run(actions->viewChannel(kLobby, std::nullopt)); }},
      {"setDisplayAlias",
       [&] { return run(actions->setDisplayAlias(kLobby, member, QStringLiteral("A2"))); }},
      {"addUpdateSomebodyToChannel",
       [&] {
         return run(actions->addUpdateSomebodyToChannel(lobby, member, QStringLiteral("Bo"))) !=
                UpdateSomebodyResult::error;
       }},
      {"clearChannelMessages", [&] { return run(actions->clearChannelMessages(kSecond)).success; }},
      {"updateRelayPool", [&] { return run(actions->updateRelayPool(*pool->relayPoolData)); }},
      {"setRelayActive", [&] { return run(actions->setRelayActive(relayDbid, false)); }},
      {"storeUserSettings",
       [&] {
         return run(actions->storeUserSettings({{"staredChannelIds", QVariantList{kLobby}}}));
       }},
      {"storeAppSettings",
       [&] {
         return run(actions->storeAppSettings({{"isDeveloperMode", true}}));
       }},
      {"deleteChannel", [&] { return run(actions->deleteChannel(kSecond)); }},
  };
  for (const Write& write : writes) {
    // Starts as true, so only a real answer of false can satisfy the check.
    bool answered = true;
    {
      // Every file is past one byte: each write fails as on a full disk.
      stowbin::test::FileSizeLimit full(1);
      answered = write.answer();
    }
    // Checked after the block, when the limit object is gone and files can grow again.
    EXPECT_FALSE(answered) << write.action;
    QStringList lines;
    // Taken anew for each action, so a reason logged by an earlier one cannot stand in for a
    // missing one.
    for (const IsoEnvelope& record : taken()) {
      if (record.type == QStringLiteral("BgLogMessage")) {
        lines << record.payload.value(QStringLiteral("line")).toString();
      }
    }
    // The reason reaches the log whichever write of the action failed first.
    const bool why = std::any_of(lines.begin(), lines.end(), [](const QString& line) {
      // This is the system's text for EFBIG, the error a write gets when it would pass the file
      // size limit.
      return line.contains(QStringLiteral("File too large"));
    });
    EXPECT_TRUE(why) << write.action << ": " << lines.join('\n').toStdString();
  }
  // Storing works again once the disk takes writes.
  EXPECT_TRUE(run(actions->updateChannel(kLobby, {{"name", name}})));
}

}  // namespace
}  // namespace tzm
