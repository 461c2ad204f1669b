// The admin page over a scripted worker in virtual time: its rows and chrome, the preconditions
// that change nothing, the simulated sync and message states that undo themselves, developer
// mode, the reset's two outcomes, the invite tests, and a log free of codes, uuids and tokens.
#include "tessamir/devtoolz/test_page.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "tessamir/bloc/relay_simulator_ui.h"
#include "tessamir/channelz/invite_confirmation_page.h"
#include "tessamir/channelz/invite_loading_dialog.h"
#include "tessamir/devtoolz/admin_button_grid_w.h"
#include "tessamir/ui_utilz/route.h"
#include "tessamir/widgetz/no_yes_dialog_w.h"
#include "tessamir/widgetz/sheet_button_w.h"
#include "tessamir_core/iso_records/iso_message_records.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Common ground of the tests: they push a page, press its painted buttons by label, and compare
// alerts, logs, worker requests and state. Time moves only when a test calls advance(), which is
// why a test can look one millisecond before a timer is due and again exactly on it.
class TestPageTest : public testui::UiStoreTest {
 protected:
  // The route's builder captures made and onClose by reference, so it must have run before this
  // method returns. A second call pushes another page above the first and points page at the new
  // one.
  TestPage* open(std::function<void()> onClose = {}) {
    TestPage* made = nullptr;
    win->navigator->push(std::make_unique<PageRoute>(
        QStringLiteral("/TestPage"), QVariant(), [&] { return made = new TestPage(onClose); },
        PageTransition::none));
    advance(0ms);
    page = made;
    return made;
  }
  void press(const QString& label, int nth = 0) {
    ASSERT_TRUE(page->press(label, nth)) << label.toStdString();
    advance(0ms);
  }
  QStringList logLines() const { return Zlog::logList(); }
  // The sender kMe is what makes the page count a message as one's own; messages from others use
  // "u1". The returned pointer is the one given to the chat space, so a test can change the flags
  // and watch them.
  std::shared_ptr<MsgDataUI> own(const std::shared_ptr<ChannelStateUI>& c, qint64 ms) {
    auto m = message(QStringLiteral("mine"), QString::fromLatin1(kMe), ms);
    c->addMessage(m);
    return m;
  }
  // Puts a connected relay straight into the store without any worker traffic. The token text is a
  // marker: the last test searches the log file for it, so both places must keep the same string.
  void online(qint64 dbid) {
    auto relay = std::make_shared<RelayData>(RelayData::blank(
        QStringLiteral("relay ") + QString::number(dbid), QStringLiteral("127.0.0.1"), 1000 + dbid,
        QStringLiteral("relay-token-secret")));
    relay->dbid = dbid;
    store().relayStateOnMap.insert(
        dbid, std::make_shared<RelayStateUI>(relay, RelayConnectionStatus::connected));
  }

  // Turns null by itself when the page is destroyed, so a test that pops the page can still use
  // this pointer to ask for it or delete it.
  QPointer<TestPage> page;
};

TEST_F(TestPageTest, FourteenRowsOfThreeAndTheChromeAsARouteOrInAColumn) {
  // The package info and data directory are set before the page opens, so its labels have them
  // from the start.
  PackageInfo info;
  info.version = QStringLiteral("2026.04.01");
  info.buildNumber = QStringLiteral("31");
  state().packageInfo = info;
  state().dataDir = QStringLiteral("/data/dir");
  open();
  const QStringList labels = {
      "log",         "event log",  "???",          "reset app", "seed",    "dev mode",  "UI alias",
      "print",       "printBG",    "p-rpool",      "p-relays",  "p-chans", "+msg 11",   "101",
      "1001",        "+lifecycle", "verify purge", "???",       "me",      "others",    "show chd",
      "intro-d",     "alias-d",    "???",          "check msg", "send-a",  "fix",       "invite-d1",
      "invite-d2",   "chglog",     "notify",       "send-r",    "alert-1", "deep-c",    "deep-i",
      "FCM refresh", "attach-p",   "alert-all",    "???",       "sync-sp", "msg-queue", "msg-fail"};
  // The order counts as well as the names: 14 rows of 3 make 42 labels, and press() finds a
  // repeated label by its position among its equals.
  EXPECT_EQ(page->labels(), labels);
  // The first and the last label stand for both ends of the page.
  for (const QString& label : {QStringLiteral("log"), QStringLiteral("msg-fail")}) {
    const auto [grid, index] = page->button(label);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->buttonRect(index).height(), AdminButtonGridW::kButtonHeight);
  }
  EXPECT_EQ(page->dataDirLabel()->text(), QStringLiteral("App Data Dir: /data/dir"));
  EXPECT_EQ(page->versionLabel()->text(), QStringLiteral("2026.04.01:31"));
  EXPECT_FALSE(page->closeButton()->isEnabled()) << "a route has no close callback";
  EXPECT_TRUE(page->backArrow()->isVisible());
  // The arrow is visible on a route, yet using it must not pop the page, hence the check of the
  // current route's name.
  page->backButton()->click();
  advance(0ms);
  EXPECT_EQ(win->navigator->currentRoute()->name(), QStringLiteral("/TestPage"))
      << "Back only shows the snack bar";

  // Buttons marked "nothing" send nothing and alert nothing.
  for (int i = 0; i < 4; ++i) press(QStringLiteral("???"), i);
  press(QStringLiteral("check msg"));
  EXPECT_TRUE(fake->requests.isEmpty());
  EXPECT_TRUE(alerts().isEmpty());

  // The second page gets a close callback, as in a column. The chrome is then the other way round:
  // the close button works and the back arrow is hidden.
  int closed = 0;
  open([&] { ++closed; });
  EXPECT_TRUE(page->closeButton()->isEnabled());
  EXPECT_FALSE(page->backArrow()->isVisible());
  page->closeButton()->click();
  EXPECT_EQ(closed, 1);
}

TEST_F(TestPageTest, ThePaintedButtonsAnswerClicksTheKeyboardAndAssistiveTools) {
  open();
  // The grid is one widget that paints several buttons, so a button is known by its index in that
  // grid, and its rectangle is in the grid's own coordinates.
  const auto [grid, others] = page->button(QStringLiteral("others"));
  ASSERT_TRUE(grid);
  // Counts the lines that "others" has logged so far. The log keeps growing during the test, so
  // the checks compare differences and not totals.
  const auto shownOthers = [&] {
    return static_cast<int>(logLines().filter(QStringLiteral("[TEST] show others")).size());
  };
  const QRect button = grid->buttonRect(others);
  // The gap point lies 4 pixels right of the button's last column. The slid release lies one full
  // button height below the middle, thus about half a height under the lower edge. Neither may
  // count as a click.
  const struct {
    const char* where;
    QPoint press;
    QPoint release;
    int used;
  } clicks[] = {
      {"its middle", button.center(), button.center(), 1},
      {"its corner", button.topLeft() + QPoint(12, 4), button.topLeft() + QPoint(12, 4), 1},
      {"the gap beside it", button.topRight() + QPoint(4, 10), button.topRight() + QPoint(4, 10),
       0},
      {"a press slid off it", button.center(), button.center() + QPoint(0, button.height()), 0},
  };
  for (const auto& click : clicks) {
    SCOPED_TRACE(click.where);
    const int before = shownOthers();
    // Press and release are sent separately because the last case needs two different points; a
    // single click call takes just one.
    QTest::mousePress(grid, Qt::LeftButton, {}, click.press);
    QTest::mouseRelease(grid, Qt::LeftButton, {}, click.release);
    advance(0ms);
    EXPECT_EQ(shownOthers() - before, click.used);
  }

  // The keyboard: Tab from the clicked button to the next, back, and Space uses it.
  grid->setFocus(Qt::MouseFocusReason);
  advance(0ms);
  ASSERT_TRUE(grid->hasFocus());
  // Taking the focus with the mouse reason must keep the button of the last press, here "others",
  // even though that press was slid off and did nothing.
  EXPECT_EQ(grid->focusedButton(), others);
  QTest::keyClick(grid, Qt::Key_Tab);
  // Tab moves between the painted buttons inside the grid, so the widget itself keeps the focus.
  EXPECT_EQ(grid->focusedButton(), others + 1);
  QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
  // Taken before Space and used again at the end: Space brings the difference to 1, the
  // accessibility action below to 2.
  const int before = shownOthers();
  QTest::keyClick(grid, Qt::Key_Space);
  advance(0ms);
  EXPECT_EQ(shownOthers() - before, 1);

  // The painted buttons are no widgets, so the grid has to offer one accessible child for each of
  // them, with name, role, focus state and a press action.
  QAccessibleInterface* group = QAccessible::queryAccessibleInterface(grid);
  ASSERT_TRUE(group);
  ASSERT_EQ(group->childCount(), grid->buttons().size());
  QAccessibleInterface* named = group->child(others);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->text(QAccessible::Name), QStringLiteral("others"));
  EXPECT_EQ(named->role(), QAccessible::Button);
  EXPECT_TRUE(named->state().focused);
  named->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  advance(0ms);
  EXPECT_EQ(shownOthers() - before, 2);
}

TEST_F(TestPageTest, AClickOnAButtonFarDownLeavesThePageWhereItIs) {
  open();
  const auto [grid, last] = page->button(QStringLiteral("msg-fail"));
  ASSERT_TRUE(grid);
  QScrollArea* area = nullptr;
  // Walks up the parents to the nearest scroll area; the grid does not sit directly in it.
  for (QWidget* up = grid->parentWidget(); up && !area; up = up->parentWidget()) {
    area = qobject_cast<QScrollArea*>(up);
  }
  ASSERT_TRUE(area);
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  advance(0ms);
  const int scrolled = area->verticalScrollBar()->value();
  // Without this check a page that fits the window would pass the later comparisons at position 0
  // without having scrolled.
  ASSERT_GT(scrolled, 0);
  // The application gives a clicked widget the focus before the press reaches it: the page must
  // not jump to the button that had the focus before, or the press lands on another button.
  grid->setFocus(Qt::MouseFocusReason);
  advance(0ms);
  EXPECT_EQ(area->verticalScrollBar()->value(), scrolled);
  const QPoint at = grid->buttonRect(last).center();
  QTest::mousePress(grid, Qt::LeftButton, {}, at);
  QTest::mouseRelease(grid, Qt::LeftButton, {}, at);
  advance(0ms);
  // Shows that the press landed on the last button and not on one that slid under the pointer.
  EXPECT_EQ(grid->focusedButton(), last);
  EXPECT_EQ(area->verticalScrollBar()->value(), scrolled);
}

// The table runs first, while there is neither a current chat space nor a relay; the later steps
// add just enough to reach the next precondition.
TEST_F(TestPageTest, EveryPreconditionAlertChangesNothing) {
  open();
  const struct {
    const char* label;
    const char* alert;
  } cases[] = {
      {"+lifecycle", "[ERR ] Open a channel first, then run lifecycle injection"},
      {"verify purge", "[ERR ] Open a channel first, then run purge verification"},
      {"msg-queue", "[ERR ] Navigate into a chat channel before testing"},
      {"msg-fail", "[ERR ] Navigate into a chat channel before testing"},
      {"sync-sp", "[ERR ] Connect to at least one relay first"},
      {"invite-d2", "[ERR ] No channels available for testing"},
  };
  for (const auto& c : cases) {
    // Alerts pile up in a global list. Clearing it before each press lets the exact comparison
    // prove that one alert, and no second one, came from this button.
    GlobalUIAlert::clearAlertList();
    press(QString::fromLatin1(c.label));
    EXPECT_EQ(alerts(), QStringList{QString::fromLatin1(c.alert)}) << c.label;
  }
  // A current chat space without an own message.
  auto c = channel(1);
  // With a current chat space "msg-queue" passes its first check and stops at the second, because
  // the only message is from "u1".
  c->addMessage(message(QStringLiteral("theirs"), QStringLiteral("u1"), 1000));
  state().currentChannel = c;
  GlobalUIAlert::clearAlertList();
  press(QStringLiteral("msg-queue"));
  EXPECT_EQ(alerts(), QStringList{"[ERR ] Send a message in this channel first — need at least "
                                  "one of your own messages"});
  // The integrity check without chat space 4 only logs.
  GlobalUIAlert::clearAlertList();
  // This button looks for the fixed id 4, while only chat space 1 exists here.
  press(QStringLiteral("alias-d"));
  EXPECT_TRUE(logged("[TEST] button6() channel not found:  channelDbid: 4"));
  EXPECT_TRUE(alerts().isEmpty());
  // These last checks cover all the presses above together: no request, no spinner and no page
  // change.
  EXPECT_TRUE(fake->requests.isEmpty());
  EXPECT_TRUE(state().syncingRelays.isEmpty());
  EXPECT_EQ(win->navigator->currentRoute()->name(), QStringLiteral("/TestPage"));
}

TEST_F(TestPageTest, SyncSimulationShowsFortyThreeAndFortyFourForFiveSecondsThenNothing) {
  online(1);
  online(2);
  open();
  int notified = 0;
  QObject::connect(state().appStateNotify.get(), &ChangeNotifier::changed, [&] { ++notified; });
  press(QStringLiteral("sync-sp"));
  // The simulated total is the relay's id plus 42, so ids 1 and 2 give 43 and 44, and each spinner
  // can be told from the other.
  EXPECT_EQ(state().syncingRelays, (QMap<qint64, qint64>{{1, 43}, {2, 44}}));
  // One notification for each relay that starts; the two that stop bring the count to 4 below.
  EXPECT_EQ(notified, 2);
  EXPECT_TRUE(logged("[AAUI] procRelaySyncStart()  relayDbid: 2, totalMsgCount: 44"));
  advance(4999ms);
  EXPECT_EQ(state().syncingRelays.size(), 2);
  advance(1ms);
  EXPECT_TRUE(state().syncingRelays.isEmpty());
  EXPECT_EQ(notified, 4);
  EXPECT_TRUE(alerts().contains("[OK  ] Relay sync simulation complete"));

  // The spinners stop when the page went away during the wait.
  press(QStringLiteral("sync-sp"));
  // The page is deleted one second into the five-second wait. If popping has already destroyed it,
  // the pointer is null and the delete does nothing. The cleanup must therefore not depend on the
  // page.
  win->navigator->pop();
  advance(1s);
  delete page.data();
  advance(5s);
  EXPECT_TRUE(state().syncingRelays.isEmpty());
}

// Three states come from two flags: sent is isSent alone, failed is sendFailed alone, and queued
// is neither of them.
TEST_F(TestPageTest, AFailedOwnMessageShowsQueuedForThreeSecondsThenSent) {
  auto c = channel(1);
  own(c, 1000);
  // Of the two own messages the later one is changed, so the test also shows that the button picks
  // the newest.
  auto newest = own(c, 2000);
  newest->isSent = false;
  newest->sendFailed = true;
  state().currentChannel = c;
  open();
  press(QStringLiteral("msg-queue"));
  EXPECT_FALSE(newest->isSent);
  EXPECT_FALSE(newest->sendFailed);
  EXPECT_EQ(alerts(), QStringList{"[INFO] Message set to queued (3s)..."});
  advance(2999ms);
  EXPECT_FALSE(newest->isSent);
  advance(1ms);
  EXPECT_TRUE(newest->isSent);
  EXPECT_FALSE(newest->sendFailed);
  EXPECT_TRUE(alerts().contains("[OK  ] Message restored to sent"));

  // The failed state lasts the same three seconds and ends as sent too, so the message is never
  // left in a simulated state.
  press(QStringLiteral("msg-fail"));
  EXPECT_TRUE(newest->sendFailed && !newest->isSent);
  advance(3s);
  EXPECT_TRUE(newest->isSent && !newest->sendFailed);
}

TEST_F(TestPageTest, DeveloperModeTogglesTheFlagAndBothRelaySettings) {
  open();
  // The first press must turn everything on and the second everything off, so the flag and the two
  // relay settings move together instead of being flipped one by one.
  for (const bool on : {true, false}) {
    GlobalUIAlert::clearAlertList();
    press(QStringLiteral("dev mode"));
    EXPECT_EQ(state().settingsState.isDeveloperMode, on);
    EXPECT_EQ(fake->lastArgs("setDeveloperMode")["isDeveloperMode"].toBool(), on);
    EXPECT_EQ(state().settingsState.userSettings.showRelayAlerts, on);
    EXPECT_EQ(state().settingsState.userSettings.showRelayTotalCount, on);
    // The whole map is compared: only the two changed settings go to the worker, not the complete
    // user settings.
    EXPECT_EQ(fake->lastArgs("storeUserSettings")["userSettings"].toMap(),
              (QVariantMap{{"showRelayAlerts", on}, {"showRelayTotalCount", on}}));
    EXPECT_EQ(alerts(), QStringList{QStringLiteral("[INFO] Developer mode set to ") +
                                    (on ? "true" : "false")});
  }
}

// A false answer and a failed request must look the same to the user: an error alert and an
// application that keeps running.
TEST_F(TestPageTest, ResetTellsTheTruthAndExitsOnlyAfterATrueAnswer) {
  open();
  const struct {
    const char* name;
    std::optional<bool> answer;  // none: the request fails
  } failures[] = {{"false", false}, {"failed", std::nullopt}};
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    GlobalUIAlert::clearAlertList();
    if (f.answer) {
      fake->answer("resetApp", *f.answer);
    } else {
      fake->fail("resetApp", "[ResetAppCmd] store closed");
    }
    press(QStringLiteral("reset app"));
    NoYesDialogW* question = win->root->findChild<NoYesDialogW*>();
    ASSERT_TRUE(question);
    question->yesButton()->click();
    // Ten seconds is twice the exit delay of the successful case, so an exit wrongly scheduled
    // would show up here.
    advance(10s);
    EXPECT_EQ(alerts(), QStringList{"[ERR ] App reset failed"});
    EXPECT_TRUE(quitCodes.isEmpty());
    EXPECT_EQ(fake->closeCalls, 0);
  }

  // "Keep" does nothing.
  const qsizetype asked = fake->requestsNamed("resetApp").size();
  press(QStringLiteral("reset app"));
  win->root->findChild<NoYesDialogW*>()->noButton()->click();
  advance(10s);
  EXPECT_EQ(fake->requestsNamed("resetApp").size(), asked);

  GlobalUIAlert::clearAlertList();
  fake->answer("resetApp", true);
  press(QStringLiteral("reset app"));
  win->root->findChild<NoYesDialogW*>()->yesButton()->click();
  advance(0ms);
  EXPECT_EQ(alerts(), QStringList{"[WARN] App reset successfully, Terminating App NOW!"});
  // The exit waits 5000 ms after the alert so that it can be read: nothing at 4999, everything at
  // 5000.
  advance(4999ms);
  EXPECT_TRUE(quitCodes.isEmpty());
  advance(1ms);
  EXPECT_EQ(fake->closeCalls, 1) << "the worker ends first";
  // Exactly one quit, with exit code 0.
  EXPECT_EQ(quitCodes, QList<int>{0});
}

TEST_F(TestPageTest, WorkerBackedButtonsAndTheirAlerts) {
  auto c = channel(1);
  state().currentChannel = c;
  open();
  const struct {
    const char* label;
    std::optional<bool> answer;
    const char* alert;
  } cases[] = {
      {"+lifecycle", true, "[OK  ] Lifecycle test messages injected"},
      {"+lifecycle", false, "[ERR ] Failed to inject lifecycle test messages"},
      {"+lifecycle", std::nullopt, "[ERR ] Failed to inject lifecycle test messages"},
      {"verify purge", true, "[OK  ] Purge verification passed (all channel buckets are empty)"},
      {"verify purge", false,
       "[WARN] Purge verification failed. Check [PVERIFY] log line for residual counts"},
  };
  for (const auto& k : cases) {
    GlobalUIAlert::clearAlertList();
    if (k.answer) {
      fake->answer("debugCommands", *k.answer);
    } else {
      fake->fail("debugCommands", "[DebugCmd] gone");
    }
    press(QString::fromLatin1(k.label));
    EXPECT_EQ(alerts(), QStringList{QString::fromLatin1(k.alert)}) << k.label;
    // The command must carry the id of the current chat space, here 1.
    EXPECT_EQ(fake->lastArgs("debugCommands")["command"].toMap()["channelId"].toLongLong(), 1);
  }

  GlobalUIAlert::clearAlertList();
  press(QStringLiteral("seed"));
  EXPECT_EQ(alerts(), QStringList{"[WARN] Seeded DB for Test"});
  EXPECT_EQ(fake->lastArgs("debugCommands")["command"].toMap(), (QVariantMap{{"command", "seed"}}));
  press(QStringLiteral("printBG"));
  const auto commands = fake->requestsNamed("debugCommands");
  // "printBG" sends two commands, so the one before the last is its first: "myselfdata" must come
  // before "log_channels".
  EXPECT_EQ(commands[commands.size() - 2].args["command"].toMap()["command"], "myselfdata");
  EXPECT_EQ(commands.last().args["command"].toMap()["command"], "log_channels");

  GlobalUIAlert::clearAlertList();
  press(QStringLiteral("FCM refresh"));
  // No token is set up here, so the refresh announces itself and then reports the failure.
  EXPECT_EQ(alerts(),
            (QStringList{"[WARN] Forcing FCM token refresh...", "[ERR ] FCM refresh failed!"}));
  EXPECT_TRUE(logged("[TEST] FCM refresh failed - no token returned"));

  GlobalUIAlert::clearAlertList();
  press(QStringLiteral("notify"));
  EXPECT_EQ(alerts().size(), 5);
}

TEST_F(TestPageTest, BurstButtonsSendNumberedMessagesToTheFirstChatSpace) {
  channel(1);
  channel(2);
  open();
  press(QStringLiteral("+msg 11"));
  EXPECT_TRUE(logged("[TEST] button22() send 11 messages..."));
  // The simulator knows both chat spaces, yet the burst below goes to the first one alone.
  EXPECT_EQ(state().relaySimulator->channels.size(), 2);
  advance(1s);
  const auto sent = fake->requestsNamed("sendMessage");
  ASSERT_EQ(sent.size(), 11);
  for (int i = 0; i < 11; ++i) {
    const SendMsgData d = SendMsgData::fromMap(sent[i].args["data"].toMap());
    EXPECT_EQ(d.channelDbid, 1);
    // The line break after the number matters: without it "#1" would also match "#10" and "#11".
    EXPECT_TRUE(d.msgData().content.startsWith(QStringLiteral("Burst message #") +
                                               QString::number(i + 1) + "\n"));
  }
  // The burst belongs to the simulator: it goes on without the page.
  press(QStringLiteral("101"));
  win->navigator->pop();
  advance(5s);
  EXPECT_EQ(fake->requestsNamed("sendMessage").size(), 11 + 101);
}

TEST_F(TestPageTest, IntegrityCheckWalksTheBurstFromItsNewestMessage) {
  // The id has to be 4, the one that "alias-d" looks for.
  auto c = channel(4);
  for (int n = 1; n <= 1001; ++n) {
    c->addMessage(message(QStringLiteral("Burst message #") + QString::number(n) +
                              "\nTZM TZM TZM TZM TZM TZM\nTZM TZM TZM TZM TZM TZM",
                          QStringLiteral("u1"), 1000 + n));
  }
  open();
  press(QStringLiteral("alias-d"));
  EXPECT_TRUE(logged("[TEST] message integrity check COMPLETE for channel: chat 4"));
  // All 1001 messages are already in memory, so the check has no reason to ask the worker for
  // older ones.
  EXPECT_TRUE(fake->requestsNamed("getPrevMsgs").isEmpty());

  Zlog::clearLogList();
  // The list runs from the newest message: index 0 holds number 1001 and index 5 holds 996. Giving
  // that one the number 7 breaks the sequence there, which is why the log names 996. The log was
  // cleared first because the earlier run left its own COMPLETE line.
  c->messages()->at(5)->msgData.content = QStringLiteral("Burst message #7");
  press(QStringLiteral("alias-d"));
  EXPECT_TRUE(logged("[TEST] button6() message integrity check FAILED for msgSeq: 996"));
  EXPECT_FALSE(logged("COMPLETE"));
}

TEST_F(TestPageTest, InviteTestsAndALogWithoutCodesUuidsOrTokens) {
  auto first = channel(1);
  online(1);
  // Gives the user an id and a push token before the page opens, so that the printing buttons
  // below have something they must keep out of the log.
  MyselfData me = MyselfData::blank();
  me.user->uuid = QString::fromLatin1(kMyself);
  me.fcmToken = QStringLiteral("push-token-secret");
  state().myself = me;
  open();

  // Two loading dialogs, one after the other.
  auto offered = std::make_shared<ChannelStateUI>(*first);
  // One answer for each of the two dialogs; both offer a copy of the first chat space.
  fake->answer("getSharedChannel", SharedChannelAnswer{SharePkgResult::success, offered, {}});
  fake->answer("getSharedChannel", SharedChannelAnswer{SharePkgResult::success, offered, {}});
  press(QStringLiteral("invite-d1"));
  advance(1s);
  EXPECT_EQ(fake->requestsNamed("getSharedChannel").size(), 2);
  EXPECT_TRUE(logged("[TEST] Invite Loading Dialog Result: "));
  EXPECT_TRUE(logged("[TEST] SharePkgResult: SharePkgResult.success"));

  // The confirmation page's three outcomes.
  const struct {
    std::optional<int> pick;  // none: back without action
    const char* alert;
  } outcomes[] = {{0, "[OK  ] User joined the channel!"},
                  {1, "[WARN] User declined the invite"},
                  {std::nullopt, "[INFO] User went back without action"}};
  for (const auto& o : outcomes) {
    GlobalUIAlert::clearAlertList();
    press(QStringLiteral("invite-d2"));
    auto* confirm = qobject_cast<InviteConfirmationPage*>(win->navigator->currentRoute()->widget());
    ASSERT_TRUE(confirm);
    // The value popped with the page is the user's choice: 0 is join and 1 is decline. Popping
    // without a value is a third outcome and must not be taken for 0.
    if (o.pick) {
      win->navigator->pop(*o.pick);
    } else {
      win->navigator->pop();
    }
    advance(1s);
    EXPECT_EQ(alerts(), QStringList{QString::fromLatin1(o.alert)});
  }

  press(QStringLiteral("deep-i"));
  advance(1s);
  // Goes back through whatever "deep-i" opened until the admin page is on top again; canPop() ends
  // the loop if that page is not found.
  while (win->navigator->currentRoute()->name() != QStringLiteral("/TestPage") &&
         win->navigator->canPop()) {
    win->navigator->pop();
    advance(1s);
  }
  press(QStringLiteral("me"));
  press(QStringLiteral("print"));
  press(QStringLiteral("show chd"));
  // The file is read only after the logger has closed, so lines still waiting to be written are
  // not missed.
  QCoro::waitFor(Zlog::closeFileLogger());
  QFile file(logFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  // These two lines prove that the buttons did print their data; otherwise an empty log would pass
  // the search for secrets.
  EXPECT_TRUE(text.contains(QStringLiteral("[TEST] JSON:")));
  EXPECT_TRUE(text.contains(QStringLiteral("[TEST] relay: ")));
  for (const char* secret :
       {"3e6d1f09", "7a41c0e2", "channel-uuid-", "relay-token-secret", "push-token-secret"}) {
    EXPECT_FALSE(text.contains(QString::fromLatin1(secret))) << secret;
  }
}

}  // namespace
}  // namespace tzm
