/*
 * Hands worker pushes straight to ProcMsgUI and AppActionsUI and checks what they leave in the
 * channels, the columns, the single view, the alerts and the log. A push is a plain record or a
 * few arguments, so the tests need no worker to send it. Within a test the checks build on one
 * another: row counts and totals include what earlier pushes left, so a new step belongs at the
 * end or needs the later numbers changed.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/proc_msg_ui.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using testui::UiStoreTest;
using A = AppActionsUI;

using PushTest = UiStoreTest;

// Pairs each push that has no target with the log line it must leave. Id 9 is not set up as a
// channel or a relay, and the default reaction record asks for channel 0.
TEST_F(PushTest, AMissingTargetIsLoggedAndDropped) {
  const struct {
    std::function<void()> push;
    const char* line;
  } cases[] = {
      {[] { ProcMsgUI::inMessageProc(9, message("t", "u1", 1)); },
       "[FATAL] %: [PMUI] channel not found:  channelDbid: 9"},
      {[] { A::procSentStatus(9, 1, true); },
       "[ERROR] %: [AAUI] procSentStatus()  no current channel"},
      {[] { A::procNewMsgCount(9, 3); },
       "[ERROR] %: [AAUI] procNewMsgCount()  channel not found:  channelDbid: 9"},
      {[] { A::procTotalMsgCount(9, 3); },
       "[ERROR] %: [AAUI] procTotalMsgCount()  relay not found: relayDbid: 9"},
      {[] { A::procUIChannelReaction(UIChannelReactionCmd{}); },
       "[WARNING] %: [AAUI] procUIChannelReaction: channel not found 0"},
      {[] {
         UIChannelReactionCmd r;
         // Channel 1 exists, so this push gets past the channel lookup and fails on the message
         // key instead.
         r.channel = 1;
         r.target = 404;
         A::procUIChannelReaction(r);
       },
       "[WARNING] %: [AAUI] procUIChannelReaction: message not found 404"},
      {[] {
         UISomebodyAliasUpdateCmd r;
         r.channelDbid = 9;
         A::procSomebodyAliasUpdate(r);
       },
       "[ERROR] %: [AAUI] procSomebody()  channel not found:  channelDbid: 9"},
      {[] {
         UIChannelReadOnlyCmd r;
         r.channelDbid = 9;
         A::procChannelReadOnlyCmd(r);
       },
       "[WARNING] %: [MAIN] UIChannelReadOnlyCmd: channel not found 9"},
      {[] {
         UIAttachmentProgressCmd r;
         r.channel = 9;
         A::procUIAttachmentProgress(r);
       },
       "[WARNING] %: [AAUI] procUIAttachmentProgress: channel not found 9"},
      {[] {
         UIAttachmentReceivedCmd r;
         r.channel = 9;
         A::procUIAttachmentReceived(r);
       },
       "[WARNING] %: [AAUI] procUIAttachmentReceived: channel not found 9"},
      {[] {
         UIClearChannelMessagesCmd r;
         r.channelDbid = 9;
         A::procClearChannelMessagesCmd(r);
       },
       "[WARNING] %: [AAUI] _clearChannelMessagesUI: channel not found 9"},
  };
  auto c = channel(1);
  // With the setting off, procTotalMsgCount returns before it looks for the relay, and its error
  // line would not appear.
  state().settingsState.userSettings.showRelayTotalCount = true;
  for (const auto& k : cases) {
    // Emptied for each case, so that a match can only come from the push under test.
    Zlog::clearLogList();
    k.push();
    // The percent sign stands for the part of the line that varies. A log line must start with the
    // text before it and end with the text after it, so an expected line may hold only one.
    const QStringList parts = QString::fromUtf8(k.line).split('%');
    const QStringList lines = Zlog::logList();
    const bool found = std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) {
      return l.startsWith(parts[0]) && l.endsWith(parts[1]);
    });
    EXPECT_TRUE(found) << k.line << "\n" << lines.join('\n').toStdString();
  }
  // The dropped pushes must not touch the channel that does exist.
  EXPECT_EQ(c->totalMsgCount, 0);
}

TEST_F(PushTest, AMessageShowsInBothColumnsAndNoContentIsLogged) {
  auto c = channel(1);
  c->addMessage(message("older", "u1", 10));
  auto left = column(0, c);
  auto right = column(1, c);
  // A column on another channel, to show that the push stays with the views of its own channel.
  column(2, channel(2));
  int notified = 0;
  QObject::connect(left->dynNotify.get(), &ChangeNotifier::changed, [&] { ++notified; });

  ProcMsgUI::inMessageProc(1, message("SECRET-TEXT-42", "u1", 20));
  // The newest message is row 0: time 20 stands above time 10.
  EXPECT_EQ(left->dynNotify->rowAt(0)->msgData.content, "SECRET-TEXT-42");
  EXPECT_EQ(left->dynNotify->llist, right->dynNotify->llist) << "one list object";
  EXPECT_EQ(state().chatColumns[2]->dynNotify->rowCount(), 0);
  EXPECT_EQ(notified, 1);
  // Only the pushed message counts; the older one, put in with addMessage, does not raise the
  // total.
  EXPECT_EQ(c->totalMsgCount, 1);
  // The sender is the very record the channel holds for u1, not a copy, so the row and the member
  // list share one alias.
  EXPECT_EQ(left->dynNotify->rowAt(0)->sender, c->othersMap["u1"]);

  // A deleted notice has a bubble; a kind without one is shown and logged.
  ProcMsgUI::inMessageProc(1, message("", "u1", 30, MsgType::deleted));
  EXPECT_FALSE(logged("[PMUI] unknown message type"));
  ProcMsgUI::inMessageProc(1, message("", "u1", 40, MsgType::read));
  EXPECT_TRUE(logged("[PMUI] unknown message type: read"));
  EXPECT_EQ(left->dynNotify->rowCount(), 4);
  ProcMsgUI::inMessageProc(1, message("stranger's", "u9", 50));
  EXPECT_TRUE(logged("[PMUI] user not found:  userUuid: u9"));
  // The older message, the secret one, the deleted notice, the read one and the stranger's make
  // five: a message from an unknown sender is logged but still shown.
  EXPECT_EQ(left->dynNotify->rowCount(), 5);

  // The file is read only after the logger has closed, so that lines still waiting to be written
  // are not missed.
  QCoro::waitFor(Zlog::closeFileLogger());
  QFile file(logFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray written = file.readAll();
  // Without this check an empty file would pass the next one.
  EXPECT_TRUE(written.contains("[PMUI] inMessageProc()  channelDbid: 1"));
  EXPECT_FALSE(written.contains("SECRET-TEXT-42"));
}

// A notice goes into the list of the views that show the channel, not into the channel's own
// messages, yet the channel's total rises for it.
TEST_F(PushTest, AReactionNoticeIsATransientRow) {
  auto shown = channel(1);
  shown->addMessage(message("m", "u1", 10));
  auto nowhere = channel(2);

  // Shown in the single view only: through its addItem.
  state().currentChannel = shown;
  // The single view is filled by hand with the channel's one message, so the notice makes two
  // rows.
  auto single = state().newDynamicMessagesNotify();
  single->setList(shown->messages());
  ProcMsgUI::inMessageProc(1, message("👍", "u1", 20, MsgType::reaction));
  EXPECT_EQ(single->rowCount(), 2);
  EXPECT_EQ(single->rowAt(0)->msgData.type, MsgType::reaction);
  EXPECT_EQ(shown->messagesLength(), 1) << "not added to the chat space";
  EXPECT_EQ(shown->totalMsgCount, 1);
  // Taking the notice out again leaves the message alone: two rows become one.
  single->removeItem(single->rowAt(0));
  EXPECT_EQ(single->rowCount(), 1);
  EXPECT_TRUE(logged("[DNM] removeItem result: true, list length now: 1"));

  // Two columns sharing one list get the row once.
  auto left = column(0, shown);
  auto right = column(1, shown);
  ProcMsgUI::inMessageProc(1, message("🔥", "u1", 30, MsgType::alias_response));
  // One message and one notice. Added once per column, the notice would stand in the shared list
  // twice and give three rows.
  EXPECT_EQ(left->dynNotify->rowCount(), 2);
  EXPECT_EQ(right->dynNotify->rowAt(0), left->dynNotify->rowAt(0));

  // Shown nowhere: only the count rises.
  ProcMsgUI::inMessageProc(2, message("👍", "u1", 20, MsgType::reaction));
  // The total counts what arrived, not what is shown, so it rises to 1 while the channel stays
  // without messages.
  EXPECT_EQ(nowhere->totalMsgCount, 1);
  EXPECT_TRUE(nowhere->messagesIsEmpty());
}

TEST_F(PushTest, MemberReactionsAndAliases) {
  auto c = channel(1);
  auto msg = message("m", kMe, 10);
  c->addMessage(msg);
  UIChannelReactionCmd r;
  r.channel = 1;
  r.target = 10;
  r.emoji = "👍";
  r.user = "u1";
  r.added = true;
  A::procUIChannelReaction(r);
  // The same push again, which must leave u1 in the list once.
  A::procUIChannelReaction(r);
  EXPECT_EQ(msg->reactions.value("👍"), QStringList{"u1"});
  r.emoji = "🙈";
  r.added = false;
  // Nobody has used this emoji on the message, so removing it must not create an entry.
  A::procUIChannelReaction(r);
  EXPECT_FALSE(msg->reactions.contains("🙈"));

  // An alias update for the own uuid leaves the members; the share row's sender is the own record.
  UISomebodyAliasUpdateCmd alias;
  alias.channelDbid = 1;
  alias.uuid = kMe;
  alias.newAlias = "impostor";
  alias.aliasResponse = true;
  A::procSomebodyAliasUpdate(alias);
  // Still just the member the channel began with: the own uuid is not added among the others.
  EXPECT_EQ(c->othersMap.size(), 1);
  EXPECT_EQ(c->me->alias, "Me");
  // The alias row carries the clock's time, which is later than the message's 10, so it is on top.
  auto row = c->messages()->at(0);
  EXPECT_EQ(row->msgData.type, MsgType::alias_response);
  EXPECT_EQ(row->sender, c->me);
  alias.uuid = "u2";
  alias.aliasResponse = false;
  // u2 is not yet known, so the push adds it as a member; without the response flag no row is
  // made.
  A::procSomebodyAliasUpdate(alias);
  EXPECT_EQ(c->othersMap["u2"]->alias, "impostor");
}

TEST_F(PushTest, RelayCountsSyncAndReadOnly) {
  IsoRelayState snapshot;
  // The relay must be in the store under id 2, because the alert for 14 messages takes the name R2
  // from there.
  snapshot.relays = {RelayStateUI(std::make_shared<RelayData>(2, "R2", "h", 1, "t", 60, "c"),
                                  RelayConnectionStatus::connected)
                         .toMap()};
  store().procIsoRelayState(snapshot);
  // With the setting off both pushes must stay silent, even the one with count 0.
  for (bool on : {false, true}) {
    state().settingsState.userSettings.showRelayTotalCount = on;
    GlobalUIAlert::clearAlertList();
    // Relay -1 is not in the store; a count of 0 must get its alert without a lookup.
    A::procTotalMsgCount(-1, 0);
    A::procTotalMsgCount(2, 14);
    const QStringList expected{"[INFO] Received messages processed",
                               "[INFO] Receiving 14 messages from relay \"R2\""};
    EXPECT_EQ(alerts(), on ? expected : QStringList());
  }

  A::procRelaySyncStart(2, 5);
  A::procRelaySyncStart(2, 8);
  EXPECT_EQ(state().syncingRelays.value(2), 8);
  // Relay 7 was never started, so its done must leave the entry of relay 2 in place.
  A::procRelaySyncDone(7);
  EXPECT_EQ(state().syncingRelays.size(), 1);
  A::procRelaySyncDone(2);
  EXPECT_TRUE(state().syncingRelays.isEmpty());

  auto c = channel(1);
  UIChannelReadOnlyCmd ro;
  ro.channelDbid = 1;
  A::procChannelReadOnlyCmd(ro);
  EXPECT_TRUE(c->isReadOnly);
  A::procNewMsgCount(1, 6);
  EXPECT_EQ(c->newMsgCount, 6);
}

TEST_F(PushTest, AttachmentProgressAndArrival) {
  auto c = channel(1);
  auto msg = message("", "u1", 10, MsgType::attachment);
  msg->attachments = A::pendingAttachments({"a.txt"});
  c->addMessage(msg);
  auto col = column(0, c);
  int notified = 0;
  QObject::connect(col->dynNotify.get(), &ChangeNotifier::changed, [&] { ++notified; });

  // 50 of 100 bytes with an empty transfer key: nothing is stored, but the column is refreshed
  // once.
  UIAttachmentProgressCmd p(50, 1, "a.txt", "Uploading", 1, 100, "", false);
  A::procUIAttachmentProgress(p);
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(c->getAttachmentTransferProgress(""));
  p.transferKey = "k";
  A::procUIAttachmentProgress(p);
  ASSERT_TRUE(c->getAttachmentTransferProgress("k"));
  EXPECT_EQ(c->getAttachmentTransferProgress("k")->bytesDone, 50);
  // 50 of 100 bytes is logged as 50.0, with one decimal place.
  EXPECT_TRUE(logged("[AAUI] procUIAttachmentProgress: file=a.txt, progress=50.0%"));

  UIAttachmentReceivedCmd arrived;
  arrived.channel = 1;
  // The key is the message's time of 10, which is how the push finds the message whose placeholder
  // list must go.
  arrived.key = 10;
  arrived.count = 1;
  A::procUIAttachmentReceived(arrived);
  EXPECT_FALSE(msg->attachments) << "the bubble loads the list again";
  EXPECT_EQ(fake->lastArgs("resetAttachmentMetaLoadBackoff")["key"], 10);
}

}  // namespace
}  // namespace tzm
