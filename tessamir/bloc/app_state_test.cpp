/*
 * Runs AppState against a fake worker bridge and a clock that the tests move by hand. The cases
 * cover how the worker's first reply becomes UI state, how the ready wait polls, and how chat
 * columns are made, cleared and given a channel. The fixture supplies start(), the fake and the
 * clock, so a delay passes only when a test advances time.
 */
#include "tessamir/bloc/app_state.h"

#include <gtest/gtest.h>

#include "tessamir/bloc/connection_state_ui.h"
#include "testing/ui/app_run_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

using AppStateTest = AppRunTest;

// The first two sort orders lie outside the enum and show the clamping, while 4 is a valid index
// and maps straight to unread.
TEST_F(AppStateTest, FirstReplyFillsTheState) {
  const struct {
    qint64 defaultSortOrder;
    SortOption sortOption;
  } cases[] = {{12, SortOption::dateAddedRev}, {-1, SortOption::smart}, {4, SortOption::unread}};
  for (const auto& c : cases) {
    // The previous run has to end before the next fake is scripted, since create() would otherwise
    // hand back the state already filled.
    run.reset();
    fake = std::make_shared<testui::FakeWorkerBridge>();
    IsoInitResult& reply = fake->script.initResult;
    reply.userSettings.insert(QStringLiteral("defaultSortOrder"), c.defaultSortOrder);
    reply.firstChannel = {ChannelStateUI(3, SomebodyStateUI("me"), "a", {}, 1, "u3").toMap(),
                          ChannelStateUI(5, SomebodyStateUI("me"), "b", {}, 1, "u5").toMap()};
    reply.isDeveloperMode = true;
    reply.isFirstRun = true;
    start();
    // A first run stops at the intro wizard; the state is filled before it.
    ASSERT_TRUE(time.advanceUntil([] { return AppState::instance().isAppInitialized; }));
    AppState& state = AppState::instance();
    EXPECT_EQ(state.sortOption, c.sortOption) << c.defaultSortOrder;
    EXPECT_TRUE(state.settingsState.isDeveloperMode);
    EXPECT_TRUE(state.settingsState.isFirstRun);
    ASSERT_TRUE(state.myself);
    ASSERT_EQ(state.connectionStateUI.channelStates.size(), 2);
    EXPECT_EQ(state.connectionStateUI.channelStates[1]->dbid, 5);
    EXPECT_EQ(state.connectionStateUI.getChannelByUuid("u3")->dbid, 3);
  }
  // Lets the zero delay in initBG elapse. The fake is new in each round, so the single clean-up
  // counted below belongs to the last round alone.
  time.advance(0ms);
  EXPECT_EQ(fake->cleanups, 1);  // the background step asked the worker to tidy up
  EXPECT_TRUE(logged(QStringLiteral("[AST] initBG done")));
}

TEST_F(AppStateTest, ReadyWaitPollsEvery100Ms) {
  start();
  ASSERT_TRUE(startsUpTo(QStringLiteral("/chat_responsive")));
  AppState& state = AppState::instance();

  bool ready = false;
  auto wait = [&]() -> QCoro::Task<> { ready = co_await state.isAppReadyWait(); };
  // The task is not awaited: it runs at once up to its first suspension, and with both flags set
  // it has none.
  wait();
  EXPECT_TRUE(ready);  // both flags set: at once

  state.isUIReady = false;
  ready = false;
  wait();  // ticks 100, 200, 300, ... ms from here
  // Passes the ticks at 100 and 200 ms with the flag down. The flag goes up at 250, 299 still
  // finds nothing, and the tick at 300 completes the wait.
  time.advance(250ms);
  EXPECT_FALSE(ready);
  state.isUIReady = true;
  time.advance(49ms);
  EXPECT_FALSE(ready);
  time.advance(1ms);  // the next tick, within 100 ms of the flag
  EXPECT_TRUE(ready);
}

TEST_F(AppStateTest, ChatColumns) {
  start();
  AppState& state = AppState::instance();
  // Asking for index 3 also has to create the columns before it.
  std::shared_ptr<ChatColumnState> third = state.getOrCreateColumn(3);
  ASSERT_EQ(state.chatColumns.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(state.chatColumns[i]->index, i);
    EXPECT_FALSE(state.chatColumns[i]->active);
  }
  EXPECT_EQ(third, state.chatColumns[3]);
  EXPECT_EQ(state.getOrCreateColumn(1), state.chatColumns[1]);
  EXPECT_EQ(state.chatColumns.size(), 4u);

  state.chatColumns[2]->active = true;
  state.clearColumn(7);  // beyond the list: nothing
  EXPECT_TRUE(state.chatColumns[2]->active);
  state.clearColumn(2);
  EXPECT_FALSE(state.chatColumns[2]->active);

  state.initChatColumns(2);
  ASSERT_EQ(state.chatColumns.size(), 2u);
  EXPECT_EQ(state.chatColumns[1]->index, 1);

  // A column given a chat space gets a fresh notifier holding the chat space's rows.
  auto channel = std::make_shared<ChannelStateUI>(
      4, SomebodyStateUI("me"), "c", QHash<QString, std::shared_ptr<SomebodyStateUI>>{}, 1, "u4");
  channel->addMessage(std::make_shared<MsgDataUI>(MsgData("x", MsgType::text, "me")));
  auto column = state.getOrCreateColumn(1);
  column->controller = std::make_shared<ChatWidgetController>();
  // Any live widget will do here; the test needs a non-null key to see that setColumnChannel
  // forgets it.
  column->chatKey = window.data();
  state.setColumnChannel(1, channel);
  EXPECT_EQ(column->channel, channel);
  ASSERT_TRUE(column->dynNotify);
  EXPECT_EQ(column->dynNotify, state.messagesNotify) << "made by newDynamicMessagesNotify";
  EXPECT_EQ(column->dynNotify->llist, channel->messages()) << "the channel's list itself";
  EXPECT_FALSE(column->controller);
  EXPECT_FALSE(column->chatKey);
  EXPECT_EQ(column->toString(), "ChatColumnState(index=1, channel=c, active=false)");
  column->clear();
  EXPECT_FALSE(column->dynNotify);
  EXPECT_EQ(column->toString(), "ChatColumnState(index=1, channel=empty, active=false)");
}

}  // namespace
}  // namespace tzm
