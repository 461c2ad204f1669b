/*
 * Drives AppActionsUI against a fake worker and checks what the user would see. Each test scripts
 * the worker's replies by request name, either as a ready answer, a failure, or a held request
 * that it ends later, and then runs an action, mostly through start(), which exposes done, value
 * and error. The effects are read from the channel objects, the column rows, the stores, the
 * alerts and the log. Time is moved by hand with advance(), so timeouts are checked to the
 * millisecond. Alerts pile up within a test, which is why loops clear them before each case.
 */
#include "tessamir/bloc/app_actions_ui.h"

#include <gtest/gtest.h>

#include "tessamir/bloc/proc_msg_ui.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using testui::UiStoreTest;
using A = AppActionsUI;

// Identifies rows by timestamp, in list order. The list runs newest first: messages at 10 and 20
// give {20, 10}.
QList<qint64> keys(const DynamicMessagesNotify& rows) {
  QList<qint64> out;
  for (const auto& m : *rows.llist) out.append(m->timestampMs());
  return out;
}

using AppActionsTest = UiStoreTest;

TEST_F(AppActionsTest, SendIsShownAtOnceQueuedUntilTheSentStatusPush) {
  auto c = channel(1);
  auto col = column(0, c);
  SendMsgAck ack;
  ack.success = true;
  // Deliberately different from the message's own number, so the check for 1 below would catch the
  // ack's 9 being taken over.
  ack.localSerial = 9;
  // Success together with queued means the worker has accepted the message but not sent it, so the
  // action returns true while isSent stays false.
  ack.queued = true;
  // Keeps the request open, so the checks before release() see the state while the worker has not
  // answered.
  auto held = fake->hold("sendMessageWithAck");
  auto msg = message("hello", kMe, 1000);
  auto sent = start(A::sendMessageOut(c, msg));
  EXPECT_EQ(keys(*col->dynNotify), QList<qint64>{1000}) << "on screen before the worker";
  EXPECT_EQ(c->totalMsgCount, 1);
  EXPECT_EQ(fake->lastArgs("sendMessageWithAck")["data"].toMap()["channelDbid"], 1);
  held.release(ack);
  ASSERT_TRUE(sent->done);
  EXPECT_TRUE(*sent->value);
  EXPECT_FALSE(msg->isSent) << "parked: the clock mark";
  EXPECT_EQ(msg->msgData.ingestOrderLocal, 1) << "a local number of 1 or more is kept";

  // The push finds its row by channel dbid and timestamp, here 1 and 1000.
  A::procSentStatus(1, 1000, true);
  EXPECT_TRUE(msg->isSent);
  EXPECT_FALSE(msg->sendFailed);
}

TEST_F(AppActionsTest, AFailingSendMarksTheRow) {
  auto c = channel(1);
  fake->fail("sendMessageWithAck", "Background service closed");
  auto msg = message("hello", kMe, 1000);
  auto sent = start(A::sendMessageOut(c, msg));
  ASSERT_TRUE(sent->done);
  EXPECT_FALSE(*sent->value);
  EXPECT_TRUE(msg->sendFailed);
  EXPECT_FALSE(msg->isSent);
  // The failed message still counts, since its row stays on screen.
  EXPECT_EQ(c->totalMsgCount, 1);
  EXPECT_TRUE(logged("[AAUI] sendMessage error: Background service closed"));

  // The sent-status push: false keeps the error mark, true clears it.
  A::procSentStatus(1, 1000, false);
  EXPECT_TRUE(msg->sendFailed);
  A::procSentStatus(1, 1000, true);
  EXPECT_TRUE(msg->isSent && !msg->sendFailed);
  // No row has timestamp 5, so the push ends in a log line.
  A::procSentStatus(1, 5, true);
  EXPECT_TRUE(logged("[AAUI] procSentStatus()  message not found in any queue: 5"));
}

// However the older page ends, the deferral closes, the message pushed meanwhile appears and the
// chat space leaves loadingPrevChannels.
TEST_F(AppActionsTest, PagingAlwaysEnds) {
  enum class End { page, emptyPage, bridgeError, recreated };
  for (End end : {End::page, End::emptyPage, End::bridgeError, End::recreated}) {
    // Every round builds channel 1 anew; without this the rows and columns of the round before
    // would still be there.
    ConnectionStateUI::instance().resetForTesting();
    state().chatColumns.clear();
    auto c = channel(1);
    c->addMessage(message("old", "u1", 500));
    auto first = column(0, c);
    auto second = column(1, c);
    // Set by hand on both columns, as if each had asked for a page, to see below which flag the
    // end of paging resets.
    first->controller->isLoading = true;
    second->controller->isLoading = true;

    // Requests of earlier rounds are still in the fake's list, so the check below compares with
    // this count instead of 1.
    const qsizetype asked = fake->requestsNamed("getPrevMsgs").size();
    auto held = fake->hold("getPrevMsgs");
    A::getPrevMsgs(1);
    EXPECT_TRUE(state().loadingPrevChannels.contains(1));
    A::getPrevMsgs(1);
    EXPECT_TRUE(logged("[AAUI] getPrevMsgs() ignored duplicate request while loading"));
    EXPECT_EQ(fake->requestsNamed("getPrevMsgs").size(), asked + 1);

    // Arrives between request and answer. At 2000 it is newer than the row at 500, so it must come
    // first once the deferral ends.
    ProcMsgUI::inMessageProc(1, message("pushed meanwhile", "u1", 2000));
    EXPECT_EQ(keys(*first->dynNotify), QList<qint64>{500}) << "buffered while paging";

    switch (end) {
      case End::page: {
        // The worker's page carries the stored local numbers, below the shown ones.
        auto older = message("older", "u1", 100);
        older->msgData = older->msgData.withOrderingMetadata(0);
        held.release(QList<std::shared_ptr<MsgDataUI>>{older});
        break;
      }
      case End::emptyPage:
        held.release(QList<std::shared_ptr<MsgDataUI>>{});
        break;
      case End::bridgeError:
        // An error reported by the worker itself; the next case is a worker that was replaced
        // while the request was open. Both must end the same way.
        held.fail("[GetPrevMessagesCmd] the store is closed");
        break;
      case End::recreated:
        held.fail("Background service replaced");
        break;
    }
    EXPECT_TRUE(state().loadingPrevChannels.isEmpty());
    EXPECT_FALSE(c->isDeferred());
    const QList<qint64> shown = keys(*first->dynNotify);
    EXPECT_EQ(shown.first(), 2000) << "the pushed message appears";
    EXPECT_EQ(shown.contains(100), end == End::page);
    EXPECT_FALSE(first->controller->isLoading);
    EXPECT_TRUE(second->controller->isLoading) << "only the first column";
    // An empty page proves that the history has ended. An error proves nothing, so hasMore stays
    // true and paging can be tried again.
    EXPECT_EQ(first->controller->hasMore, end != End::emptyPage);
    EXPECT_EQ(c->hasMoreMessages, end != End::emptyPage);
    EXPECT_EQ(logged("[AAUI] getPrevMsgs() error channelDbid=1: "),
              end == End::bridgeError || end == End::recreated);
  }
  // An unknown channel is logged and goes no further.
  A::getPrevMsgs(42);
  EXPECT_TRUE(logged("[AAUI] getPrevMsgs()  channel not found:  channelDbid: 42"));
}

TEST_F(AppActionsTest, RecentPage) {
  auto c = channel(1);
  column(0, c);
  // An empty page: the chat space has no history; no older page is asked for.
  A::viewChannel(c);
  EXPECT_EQ(state().currentChannel, c);
  EXPECT_EQ(fake->lastArgs("viewChannel")["channelDbid"], 1);
  EXPECT_TRUE(c->allMsgsLoaded);
  // allMsgsLoaded is set by now, so this call returns without reaching the worker.
  A::getPrevMsgs(1);
  EXPECT_TRUE(fake->requestsNamed("getPrevMsgs").isEmpty());

  // A page that comes after 5 s is ignored.
  auto late = channel(2);
  auto held = fake->hold("getRecentMessages");
  auto loading = start(A::ensureChannelMessagesLoaded(late));
  // The limit is 5000 ms: at 4999 the load is still waiting, and one more millisecond ends it.
  advance(4999ms);
  EXPECT_FALSE(loading->done);
  advance(1ms);
  ASSERT_TRUE(loading->done);
  EXPECT_TRUE(late->allMsgsLoaded);
  EXPECT_TRUE(logged("[AAUI] ensureChannelMessagesLoaded TIMEOUT for channel: chat 2"));
  GetRecentMessagesResult page;
  // Filled with a real message, so that taking the late page by mistake would show up as a row.
  page.msgMaps = {message("late", "u1", 10)->toMap()};
  held.release(page);
  // Lets work that is already due run, so the check below does not pass merely because the late
  // answer was not handled yet.
  advance(0ms);
  EXPECT_TRUE(late->messagesIsEmpty());

  // A page in time is shown with its senders.
  auto third = channel(3);
  auto col = column(1, third);
  // The maps carry just a sender id. The page must link each row to the channel's own member
  // object: kMe to me, "u1" to its entry in othersMap.
  page.msgMaps = {message("a", "u1", 10)->toMap(), message("b", kMe, 20)->toMap()};
  fake->answer("getRecentMessages", page);
  A::ensureChannelMessagesLoaded(third);
  EXPECT_EQ(keys(*col->dynNotify), (QList<qint64>{20, 10}));
  EXPECT_EQ(col->dynNotify->rowAt(0)->sender, third->me);
  EXPECT_EQ(col->dynNotify->rowAt(1)->sender, third->othersMap["u1"]);
  // A page with messages leaves open whether older ones exist, unlike the empty page at the start.
  EXPECT_FALSE(third->allMsgsLoaded);
}

TEST_F(AppActionsTest, ReactingTwiceWithdraws) {
  auto c = channel(1);
  auto msg = message("x", "u1", 77);
  c->addMessage(msg);
  // Another member's reaction, there to show that toggling one emoji leaves the others as they
  // are.
  msg->reactions.insert("👍", {"u1"});
  ASSERT_TRUE(*start(A::sendReactionMessage(msg, c, "❤️"))->value);
  EXPECT_EQ(msg->reactions.value("❤️"), QStringList{kMe});
  start(A::sendReactionMessage(msg, c, "❤️"));
  EXPECT_FALSE(msg->reactions.contains("❤️")) << "nobody else used it: the entry goes";
  EXPECT_EQ(msg->reactions.value("👍"), QStringList{"u1"});
  // What history reports as own (the own user's uuid) is withdrawn too.
  msg->reactions.insert("🔥", {kMyself});
  start(A::sendReactionMessage(msg, c, "🔥"));
  EXPECT_FALSE(msg->reactions.contains("🔥"));
  const auto sent = fake->requestsNamed("sendReactionCmd");
  // Withdrawing is sent to the worker as well, so three toggles make three requests.
  ASSERT_EQ(sent.size(), 3);
  EXPECT_EQ(sent[0].args["cmd"].toMap()["targetTimestamp"], 77);
  EXPECT_EQ(sent[0].args["cmd"].toMap()["user"], kMe);

  fake->fail("sendReactionCmd", "gone");
  EXPECT_FALSE(*start(A::sendReactionMessage(msg, c, "✅"))->value);
  EXPECT_TRUE(msg->reactions.contains("✅")) << "the toggle is not undone";
}

TEST_F(AppActionsTest, ChannelSettingsAndTags) {
  auto c = channel(1);
  c->alias = "old alias";
  fake->answer("updateChannel", true);
  // Two blank texts, one empty and one of spaces. In the change map a missing key leaves the field
  // alone, while a key with null clears it: the name is left out, the alias goes as null.
  start(A::updateChannelSettings(c, QString(""), "   ", std::nullopt, true));
  const QVariantMap sent = fake->lastArgs("updateChannel")["changes"].toMap();
  EXPECT_FALSE(sent.contains("name")) << "a blank name is not sent";
  ASSERT_TRUE(sent.contains("alias"));
  EXPECT_TRUE(sent["alias"].isNull());
  EXPECT_FALSE(sent.contains("notifyAlias"));
  EXPECT_EQ(c->_name, "chat 1");
  EXPECT_FALSE(c->alias);

  // A false reply fails like a thrown one: the alert, the failure passed on, and the view model
  // back to what is stored.
  const struct {
    bool tags;
    bool throws;
    const char* alert;
  } cases[] = {{false, false, "[ERR ] Failed to update channel settings"},
               {false, true, "[ERR ] Failed to update channel settings"},
               {true, false, "[ERR ] Failed to save tags"},
               {true, true, "[ERR ] Failed to save tags"}};
  // Taken after the successful update above, so this is the state that each failure has to return
  // to.
  const std::optional<QString> storedTags = c->tags;
  const QString storedName = c->_name;
  for (const auto& k : cases) {
    GlobalUIAlert::clearAlertList();
    if (k.throws) {
      fake->fail("updateChannel", "[UpdateChannelCmd] disk full");
    } else {
      fake->answer("updateChannel", false);
    }
    auto done = k.tags ? start(A::saveChannelTags(c, "work"))
                       : start(A::updateChannelSettings(c, std::nullopt, "renamed", {}, false));
    ASSERT_TRUE(done->done);
    // The alert alone is not enough: the awaiting caller must get the error too.
    EXPECT_FALSE(done->error.isEmpty());
    EXPECT_EQ(alerts(), QStringList{k.alert});
    EXPECT_EQ(c->tags, storedTags);
    EXPECT_EQ(c->_name, storedName);
  }
}

TEST_F(AppActionsTest, StarToggle) {
  // Tags are split at commas and trimmed, and the result is joined without spaces. "work, Starred
  // ,x" becomes "work,x". The match is exact, and one toggle removes one entry:
  // "Starred,a,Starred" leaves "a,Starred" and still returns false. An empty piece, as in "a,,b",
  // is kept.
  const struct {
    std::optional<QString> tags;
    const char* stored;
    bool starred;
  } cases[] = {{"work, Starred ,x", "work,x", false},
               {std::nullopt, "Starred", true},
               // The person's own lower-case tag stays; only the exact tag is the toggle's.
               {"starred", "starred,Starred", true},
               {"starred,Starred", "starred", false},
               {"Work,STARRED, starred", "Work,STARRED,starred,Starred", true},
               {"Starred,a,Starred", "a,Starred", false},
               {"a,,b", "a,,b,Starred", true},
               {"Starred things", "Starred things,Starred", true}};
  auto c = channel(1);
  for (const auto& k : cases) {
    // Overwrites what the previous case stored, so each case starts from its own input.
    c->tags = k.tags;
    fake->answer("updateChannel", true);
    auto done = start(A::toggleStarredTag(c));
    ASSERT_TRUE(done->value) << done->error.toStdString();
    EXPECT_EQ(*done->value, k.starred);
    EXPECT_EQ(fake->lastArgs("updateChannel")["changes"].toMap()["tags"].toString(), k.stored);
  }
  fake->answer("updateChannel", false);
  GlobalUIAlert::clearAlertList();
  // Two alerts are expected, in this order: saving the tags reports its failure and passes it on,
  // and the toggle then adds its own.
  EXPECT_FALSE(start(A::toggleStarredTag(c))->error.isEmpty());
  EXPECT_EQ(alerts(),
            (QStringList{"[ERR ] Failed to save tags", "[ERR ] Failed to update starred status"}));
}

TEST_F(AppActionsTest, LifecycleClearAndAliases) {
  auto c = channel(1);
  c->totalMsgCount = 12;
  UpdateChannelLifecycleResult purged;
  purged.success = true;
  // More than the 12 messages the channel counts, so the total has to stop at 0 instead of
  // reaching 12 - 30 = -18.
  purged.deletedCount = 30;
  fake->answer("updateChannelLifecycle", purged);
  EXPECT_EQ(*start(A::updateChannelLifecycle(1, 7))->value, std::make_pair(qint64{30}, true));
  EXPECT_EQ(c->totalMsgCount, 0);
  EXPECT_EQ(c->msgLifecycleDays, 7);

  c->addMessage(message("m", "u1", 5));
  // The state of a channel whose history is fully loaded. Clearing must undo it, or the reload
  // would be skipped.
  c->allMsgsLoaded = true;
  c->hasMoreMessages = false;
  ClearChannelMessagesResult cleared;
  cleared.success = true;
  fake->answer("clearChannelMessages", cleared);
  start(A::clearChannelMessages(1, true));
  EXPECT_TRUE(c->messagesIsEmpty());
  EXPECT_TRUE(c->hasMoreMessages);
  EXPECT_EQ(fake->requestsNamed("getRecentMessages").size(), 1) << "reloaded";

  // Own alias: the alias message goes out after a true update; a false one alerts.
  fake->answer("updateChannel", true);
  start(A::setChannelAlias(c, SomebodyStateUI(kMe, QString("Neo"))));
  EXPECT_EQ(c->me->alias, "Neo");
  const QVariantMap aliasMsg =
      fake->lastArgs("sendMessageWithAck")["data"].toMap()["msgMap"].toMap();
  EXPECT_EQ(aliasMsg["type"], "alias");
  EXPECT_EQ(aliasMsg["content"], "Neo");
  EXPECT_EQ(aliasMsg["content2"], "Me");
  fake->answer("updateChannel", false);
  start(A::setChannelAlias(c, SomebodyStateUI(kMe, QString("Trinity"))));
  EXPECT_EQ(c->me->alias, "Trinity") << "the local change stays";
  // The other member's alias behaves like the own one: it changes locally even though the worker
  // refuses, and an alert tells the user.
  fake->answer("setDisplayAlias", false);
  A::setDisplayAlias(c, SomebodyStateUI("u1", QString("x"), QString("Bob")));
  EXPECT_EQ(c->othersMap["u1"]->alias, "Bob");
  // The list was not cleared in this test, so it also proves that the purge, the clearing and the
  // first alias change raised no alert.
  EXPECT_EQ(alerts(),
            (QStringList{"[ERR ] Failed to update my alias", "[ERR ] Failed to add user alias"}));
}

TEST_F(AppActionsTest, ResetApp) {
  enum class Reply { yes, no, error };
  // The successful reset comes last because it closes the worker and quits, which would spoil the
  // checks for an empty quitCodes in the other cases.
  for (Reply reply : {Reply::no, Reply::error, Reply::yes}) {
    GlobalUIAlert::clearAlertList();
    // Marks the preferences with a theme that is not the default; reading anything else later
    // means they were cleared.
    AppInitPrefs::instance().setTheme(ThemeOptions::retro);
    if (reply == Reply::error) {
      fake->fail("resetApp", "Background service closed");
    } else {
      fake->answer("resetApp", reply == Reply::yes);
    }
    start(A::resetApp());
    const bool cleared = AppInitPrefs::instance().getTheme() != ThemeOptions::retro;
    EXPECT_EQ(cleared, reply == Reply::yes);
    if (reply != Reply::yes) {
      EXPECT_EQ(alerts(), QStringList{"[ERR ] App reset failed"});
      // Longer than the 5 s that a successful reset waits before quitting, so a quit started by
      // mistake would show.
      advance(6s);
      EXPECT_TRUE(quitCodes.isEmpty());
      continue;
    }
    EXPECT_EQ(alerts(), QStringList{"[WARN] App reset successfully, Terminating App NOW!"});
    advance(4999ms);
    EXPECT_TRUE(quitCodes.isEmpty());
    advance(1ms);
    EXPECT_EQ(quitCodes, QList<int>{0});
    EXPECT_EQ(fake->closesDone, 1) << "the worker ends before the program";
  }
}

TEST_F(AppActionsTest, ResetUIEmptiesEveryView) {
  auto c = channel(1);
  c->addMessage(message("m", "u1", 5));
  auto col = column(0, c);
  state().currentChannel = c;
  // A list that belongs to no column, to check that the reset reaches such views as well.
  auto single = state().newDynamicMessagesNotify();
  single->setList(c->messages());
  c->totalMsgCount = 4;
  A::resetUI();
  EXPECT_TRUE(c->messagesIsEmpty());
  // The total describes the stored messages, and emptying the views does not delete those.
  EXPECT_EQ(c->totalMsgCount, 4);
  EXPECT_EQ(col->dynNotify->rowCount(), 0);
  EXPECT_EQ(single->rowCount(), 0);
  EXPECT_FALSE(state().currentChannel);
  EXPECT_EQ(col->channel, c) << "the columns keep their chat spaces";
}

TEST_F(AppActionsTest, AddAndDeleteChannelsAndRelays) {
  const ChannelData data = ChannelData::blank({.name = "new"});
  // A negative id is the worker's way of saying that nothing was stored; the action then returns
  // null.
  fake->answer("addChannel", qint64{-1});
  EXPECT_EQ(*start(A::addChannel(data))->value, nullptr);
  fake->answer("addChannel", qint64{8});
  const auto added = *start(A::addChannel(data))->value;
  ASSERT_TRUE(added);
  // Compares pointers: the caller must get the very object that the store holds.
  EXPECT_EQ(store().getChannelByDbid(8), added);
  fake->answer("deleteChannel", true);
  EXPECT_TRUE(*start(A::deleteChannel(8, false, true))->value);
  EXPECT_FALSE(store().getChannelByDbid(8));

  const RelayData relay = RelayData::blank("R", "h", 1, "tok");
  fake->answer("addRelayOnly", qint64{-1});
  EXPECT_EQ(*start(A::addRelayOnly(relay))->value, nullptr);
  fake->answer("addRelayOnly", qint64{4});
  EXPECT_EQ((*start(A::addRelayOnly(relay))->value)->relayData->dbid, 4);

  auto pool = RelayPoolData(3, "pool", RelayMode::single);
  // The pool is copied here, so renaming the local one further down does not reach the stored one
  // by itself.
  fake->answer("addRelayPool",
               std::optional<RelayPoolUI>(RelayPoolUI(std::make_shared<RelayPoolData>(pool))));
  EXPECT_EQ(*start(A::addRelayPool(pool))->value, *store().relayPoolMap.find(3));
  pool.name = "renamed";
  pool.relayDbIdList = {4};
  fake->answer("updateRelayPool", false);
  EXPECT_FALSE(*start(A::updateRelayPool(pool))->value);
  // A refused update leaves the old name; after the true reply the store takes the submitted pool,
  // relay list included.
  EXPECT_EQ((*store().relayPoolMap.find(3))->relayPoolData->name, "pool");
  fake->answer("updateRelayPool", true);
  EXPECT_TRUE(*start(A::updateRelayPool(pool))->value);
  EXPECT_EQ((*store().relayPoolMap.find(3))->relayPoolData->relayDbIdList, QList<qint64>{4});
}

}  // namespace
}  // namespace tzm
