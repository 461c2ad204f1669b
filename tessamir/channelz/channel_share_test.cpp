// The share sheet: its durations, the request it makes, the 16 s limit with a late answer that
// changes nothing, a refused share kept for a retry with the same code, fresh codes per opening,
// the discard question, and the secrets kept out of the log.
#include <QLabel>
#include <QRadioButton>
#include <QUuid>

#include "tessamir/channelz/channel_share_w.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widgetz/no_yes_dialog_w.h"
#include "tessamir/widgetz/snap_wheel_w.h"
#include "tessamir_core/utilz/zlog.h"
#include "testing/ui/channel_views_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using Share = ChannelShareW;
using testui::FakeWorkerBridge;
using Reply = std::tuple<bool, QString>;

// Walks the limits of the duration sum. 364 days, 24 hours and 45 minutes is the most the three
// wheels can give: 364 * 1440 + 24 * 60 + 45 = 525645 minutes. Five minutes exactly is valid, so
// the minimum is inclusive, and an all-zero choice is not.
TEST(ChannelShareRules, DurationsAndTheFiveMinuteMinimum) {
  struct Case {
    int days, hours, minutes;
    qint64 total;
    bool valid;
  };
  const Case cases[] = {{0, 1, 0, 60, true},
                        {0, 0, 5, 5, true},
                        {0, 0, 0, 0, false},
                        {364, 24, 45, 525645, true},
                        {1, 0, 0, 1440, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(Share::totalMinutes(c.days, c.hours, c.minutes), c.total);
    EXPECT_EQ(Share::totalMinutes(c.days, c.hours, c.minutes) >= Share::kMinimumMinutes, c.valid);
  }
  // Day values run from 0 to 364 with both ends included, hence 365 entries.
  EXPECT_EQ(Share::dayValues().size(), 365);
  EXPECT_EQ(Share::hourValues().last(), 24);
  EXPECT_EQ(Share::minuteValues(), (QList<int>{0, 5, 15, 30, 45}));
  // Wheel entries are padded to two digits and longer numbers are left whole.
  EXPECT_EQ(SnapWheelW::entryText(5), QStringLiteral("05"));
  EXPECT_EQ(SnapWheelW::entryText(364), QStringLiteral("364"));
}

// Gives each test a chat space with dbid 4 and sharing turned on, so a share gets past the
// permission check. `closes` counts calls of the close callback and stays at 0 for sheets opened
// as a route, which get no callback.
class ChannelShareTest : public testui::ChannelViewsTest {
 protected:
  ChannelShareTest() {
    c = channel(4);
    c->shareEnabled = true;
  }

  // Opens the sheet with a close callback, so closing only raises `closes`: the widget stays alive
  // and can still be inspected afterwards.
  Share* openInColumn() {
    auto* view = new Share(
        c, [this] { ++closes; }, page);
    view->resize(380, 700);
    view->show();
    advance(0ms);
    return view;
  }
  // Takes the last recorded request, so at least one share must have been sent before the call.
  QVariantMap lastShare() const { return fake->requestsNamed("shareChannel").last().args; }

  std::shared_ptr<ChannelStateUI> c;
  int closes = 0;
};

TEST_F(ChannelShareTest, ShareAtOnceParksASixtyMinuteSinglePersonInvite) {
  Share* view = openInColumn();
  const QString code = view->inviteCode();
  // A random (version 4) UUID without braces has 32 hex digits and 4 hyphens, 36 characters.
  EXPECT_EQ(QUuid::fromString(code).version(), QUuid::Random);
  EXPECT_EQ(code.size(), 36);
  // The wheels stand at the selection: 0 days, 1 hour, 0 minutes.
  EXPECT_EQ(view->daysWheel()->value(), 0);
  EXPECT_EQ(view->hoursWheel()->value(), 1);
  EXPECT_EQ(view->minutesWheel()->value(), 0);
  EXPECT_EQ(view->_durationDisplayString(), QStringLiteral("0d 1h 0m"));
  EXPECT_TRUE(view->minimumHint()->isHidden());

  // Holding the reply keeps the share under way, so the state in between can be checked before
  // release.
  FakeWorkerBridge::Held held = fake->hold("shareChannel");
  view->_handleShareChannel();
  EXPECT_TRUE(view->isSharing());
  const QVariantMap args = lastShare();
  EXPECT_EQ(args.value("channelDbid").toLongLong(), 4);
  EXPECT_EQ(args.value("inviteCode").toString(), code);
  EXPECT_EQ(args.value("shareTypeIndex").toLongLong(),
            static_cast<qint64>(ShareType::singlePerson));
  EXPECT_EQ(args.value("expirationMinutes").toLongLong(), 60);
  // While sharing input and Cancel are ignored.
  view->_handleCancel();
  EXPECT_EQ(closes, 0);
  // The radio is disabled through its parent: the whole body is disabled during a share.
  EXPECT_FALSE(view->radio(ShareType::groupOfPeople)->isEnabled());

  held.release(Reply{true, QString()});
  advance(0ms);
  EXPECT_EQ(closes, 1);
  ASSERT_EQ(c->shareInvites().size(), 1);
  EXPECT_EQ(c->shareInvites()[0]->uuid, code);
  EXPECT_EQ(c->shareInvites()[0]->expirationMinutes, 60);
  // The creation time comes from the UI clock, which has only been advanced by 0 ms since the
  // share began.
  EXPECT_EQ(c->shareInvites()[0]->createdAt.toMSecsSinceEpoch(), time.nowMs());
  EXPECT_EQ(clipboard(), QStringLiteral("com.tessamir://tzm/chat?invite-code=") + code);
  // The success alert waits for kSuccessDelay after the sheet has closed, so it is absent now and
  // present 350 ms later.
  EXPECT_FALSE(alerts().join('\n').contains(QStringLiteral("Share Successful")));
  advance(350ms);
  EXPECT_TRUE(alerts().join('\n').contains(
      QStringLiteral("Share Successful, invite code copied to clipboard")));
  // The log has the code's fingerprint, never the code.
  EXPECT_TRUE(logged(QStringLiteral("[ChannelShareW] Channel shared with invite: ") +
                     Zlog::fingerprint(code.toLower())));
  EXPECT_FALSE(logged(code));
}

TEST_F(ChannelShareTest, NoAnswerTimesOutAtSixteenSecondsAndALateSuccessAddsNothing) {
  Share* view = openInColumn();
  FakeWorkerBridge::Held held = fake->hold("shareChannel");
  view->_handleShareChannel();
  // 15900 ms is just inside the limit; the next 100 ms reach 16000 ms and end the wait.
  advance(15900ms);
  EXPECT_TRUE(view->isSharing());
  advance(100ms);
  EXPECT_FALSE(view->isSharing());
  EXPECT_TRUE(alerts().join('\n').contains(
      QStringLiteral("Failed to share chat space: Share operation timed out")));
  // The worker's success now arrives after the wait has ended. It must neither add an invite nor
  // close the sheet.
  held.release(Reply{true, QString()});
  advance(1s);
  EXPECT_TRUE(c->shareInvites().isEmpty());
  EXPECT_EQ(closes, 0);
}

TEST_F(ChannelShareTest, ARefusedShareKeepsTheSheetAndItsCodeForARetry) {
  Share* view = openInColumn();
  view->_selectShareType(ShareType::groupOfPeople);
  // Covers both ways to fail. A reply of false gives "Failed to share chat space" with the
  // worker's reason, while a thrown error gives "Error sharing chat space".
  fake->answer("shareChannel", Reply{false, QStringLiteral("relay full")});
  view->_handleShareChannel();
  advance(0ms);
  EXPECT_TRUE(
      alerts().join('\n').contains(QStringLiteral("Failed to share chat space: relay full")));
  EXPECT_EQ(closes, 0);
  EXPECT_FALSE(view->isSharing());
  EXPECT_TRUE(view->radio(ShareType::groupOfPeople)->isChecked());
  fake->fail("shareChannel", QStringLiteral("[ShareChannelCmd] worker gone"));
  view->_handleShareChannel();
  advance(0ms);
  EXPECT_TRUE(alerts().join('\n').contains(QStringLiteral("Error sharing chat space: ")));
  fake->answer("shareChannel", Reply{true, QString()});
  view->_handleShareChannel();
  advance(0ms);
  // Three requests are expected: refused, failed, accepted. All must carry the first one's code
  // and share type, since a failure resets neither.
  const auto tries = fake->requestsNamed("shareChannel");
  ASSERT_EQ(tries.size(), 3);
  for (const auto& t : tries) {
    EXPECT_EQ(t.args.value("inviteCode").toString(), tries[0].args.value("inviteCode").toString());
    EXPECT_EQ(t.args.value("shareTypeIndex").toLongLong(),
              static_cast<qint64>(ShareType::groupOfPeople));
  }
  EXPECT_EQ(c->shareInvites().size(), 1);
  EXPECT_EQ(closes, 1);
  // Lets the delayed success alert run out before the test ends.
  advance(Share::kSuccessDelay);
}

TEST_F(ChannelShareTest, TooShortIsRefusedAndTwoOpeningsHaveTwoCodes) {
  Share* view = openInColumn();
  // settleAt takes a position, not a value: hours position 0 is 0, and minutes position 1 below is
  // 5.
  view->hoursWheel()->settleAt(0);
  EXPECT_EQ(view->_totalMinutes(), 0);
  EXPECT_FALSE(view->minimumHint()->isHidden());
  testui::saveGrab(view, QStringLiteral("too_short"));
  view->_handleShareChannel();
  // A too short duration is refused before anything is sent to the worker.
  EXPECT_EQ(asked("shareChannel"), 0);
  EXPECT_TRUE(alerts().join('\n').contains(QStringLiteral("Minimum duration is 5 minutes")));
  view->minutesWheel()->settleAt(1);
  EXPECT_EQ(view->_totalMinutes(), 5);
  EXPECT_TRUE(view->minimumHint()->isHidden());
  EXPECT_NE(openInColumn()->inviteCode(), view->inviteCode());
}

TEST_F(ChannelShareTest, CancelAsksOnlyAfterAChange) {
  // Unchanged: the sheet's route closes at once.
  RouteResult first = sheet(new Share(c));
  // This sheet was made without a close callback, so cancelling has to close its modal route,
  // which sets the route's result.
  Share* view = win->window->findChild<Share*>();
  ASSERT_NE(view, nullptr);
  view->_handleCancel();
  advance(400ms);
  EXPECT_TRUE(first.isSet());
  EXPECT_EQ(win->window->findChild<Share*>(), nullptr);

  // After turning a wheel: "Keep" stays, "Discard" leaves.
  for (bool discard : {false, true}) {
    // Each round opens a new sheet, because the change flag starts cleared only in a new one.
    RouteResult route = sheet(new Share(c));
    view = win->window->findChild<Share*>();
    view->daysWheel()->settleAt(3);
    EXPECT_EQ(view->_durationDisplayString(), QStringLiteral("3d 1h 0m"));
    view->_handleCancel();
    advance(300ms);
    auto* dialog = win->window->findChild<NoYesDialogW*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleView()->text(), QStringLiteral("Discard Changes?"));
    // Answers the question with the loop's value: false keeps the sheet open, true discards and
    // closes it.
    closeModalOf(dialog, discard);
    advance(400ms);
    EXPECT_EQ(route.isSet(), discard);
    // After "Keep" the sheet is still open. It is closed here so that findChild in the next round
    // finds the new sheet and not this one.
    if (!discard) closeModalOf(view);
    advance(400ms);
  }
}

}  // namespace
}  // namespace tzm
