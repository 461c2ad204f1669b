// App links: parsing, their text forms, and carrying them out from the list page or the columns
// over the scripted worker bridge, in virtual time.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "platform/ui/app_link_source.h"
#include "tessamir/bloc/deep_link_args_data.h"
#include "tessamir/channelz/app_links_state.h"
#include "tessamir/channelz/channel_list_page.h"
#include "tessamir/channelz/deep_link_handler.h"
#include "tessamir/channelz/invite_confirmation_page.h"
#include "tessamir/channelz/invite_loading_dialog.h"
#include "tessamir/mixins/alert_capable_mixin.h"
#include "tessamir/notifications/local_notification.h"
#include "tessamir/pagez/chat_page.h"
#include "tessamir/pagez/chat_responsive_page.h"
#include "tessamir/pagez/host_pages.h"
#include "tessamir/relayz/relay_list_page.h"
#include "tessamir/widgetz/desktop_aware_app_bar.h"
#include "tessamir/widgetz/no_yes_dialog_w.h"
#include "tessamir/widgetz/sheet_button_w.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using testui::FakeWorkerBridge;

// The letters are upper case on purpose: the worker request must carry this exact spelling, while
// log lines are expected to hold the fingerprint of the lower-cased form, so the two forms have to
// differ here.
const QString kCode = QStringLiteral("5E1F0C3A-1111-4222-8333-944455556666");

// The code is appended without percent-encoding, so a code holding "&", "#", "%" or similar would
// change the link's meaning; the parsing cases spell such links out by hand.
QString inviteLink(const QString& code = kCode) {
  return QStringLiteral("com.tessamir://tzm/chat?invite-code=") + code;
}

TEST(DeepLinkArgs, ParsesLinksAndPayloads) {
  const struct {
    // Optional, because a missing payload (std::nullopt) and an empty string are separate inputs;
    // both must give empty data.
    std::optional<QString> text;
    std::optional<QString> page, channelId, inviteCode;
  } cases[] = {
      {inviteLink(), QStringLiteral("chat"), std::nullopt, kCode},
      // Fully decoded: "+" stays a plus, "%2B" and "%26" are a plus and an ampersand.
      {QStringLiteral("com.tessamir://tzm/chat?invite-code=a%2Bb+c%20d%26e"),
       QStringLiteral("chat"), std::nullopt, QStringLiteral("a+b+c d&e")},
      {QStringLiteral("com.tessamir://tzm/channel?channel=c-1"), QStringLiteral("channel"),
       QStringLiteral("c-1"), std::nullopt},
      {QStringLiteral("com.tessamir://tzm/settings"), QStringLiteral("settings"), {}, {}},
      {QStringLiteral("com.tessamir://tzm/relay"), QStringLiteral("relay"), {}, {}},
      // "https" takes the last path segment, other schemes the first.
      {QStringLiteral("https://tessamir.example/links/invite"), QStringLiteral("invite"), {}, {}},
      {QStringLiteral("https://x.example/a/invite?invite-code=K"), QStringLiteral("invite"), {},
       QStringLiteral("K")},
      {QStringLiteral("com.tessamir://tzm/first/second"), QStringLiteral("first"), {}, {}},
      {QStringLiteral("com.tessamir://tzm/nowhere"), QStringLiteral("nowhere"), {}, {}},
      // The host is not looked at; no path is no page.
      {QStringLiteral("com.tessamir://elsewhere/relay"), QStringLiteral("relay"), {}, {}},
      {QStringLiteral("com.tessamir://tzm"), {}, {}, {}},
      {std::nullopt, {}, {}, {}},
      {QString(), {}, {}, {}},
      {QStringLiteral("http://[::1"), {}, {}, {}},
      {QStringLiteral("com.tessamir://tzm/chat?invite-code=%zz"), {}, {}, {}},
  };
  for (const auto& c : cases) {
    // Names the failing case in the output; value_or is needed because one case has no text to
    // print.
    SCOPED_TRACE(c.text.value_or(QStringLiteral("(none)")).toStdString());
    const DeepLinkArgsData data = DeepLinkArgsData::fromPayload(c.text);
    EXPECT_EQ(data.page, c.page);
    EXPECT_EQ(data.channelId, c.channelId);
    EXPECT_EQ(data.inviteCode, c.inviteCode);
    EXPECT_FALSE(data.relayId);
    // relayId is left out of the expected value because the line above already requires it to be
    // unset for each case.
    EXPECT_EQ(data.isNotEmpty(), c.page || c.channelId || c.inviteCode);
    if (c.text && QUrl(*c.text, QUrl::StrictMode).isValid()) {
      EXPECT_EQ(DeepLinkArgsData::fromUri(QUrl(*c.text)), data);
    }
  }
}

// Covers both text forms that reach logs: the data's own toString(), which prints unset fields as
// "null", and linkForLog(), which rebuilds a link. Invite codes are lower-cased before the
// fingerprint is taken, so one code gives one fingerprint whatever its spelling.
TEST(DeepLinkArgs, TextFormsShowSecretsOnlyAsFingerprints) {
  DeepLinkArgsData data;
  data.page = QStringLiteral("chat");
  data.inviteCode = kCode;
  EXPECT_EQ(data.toString(), QStringLiteral("DeepLinkArgs(page: chat, channelId: null, relayId: "
                                            "null, inviteCode: ") +
                                 Zlog::fingerprint(kCode.toLower()) + QLatin1Char(')'));
  // The channel id is fingerprinted as well, though it is no invite code.
  data.channelId = QStringLiteral("chan-uuid");
  EXPECT_TRUE(data.toString().contains(Zlog::fingerprint(QStringLiteral("chan-uuid"))));

  // Other query items may hold anything: left out.
  const QUrl link(inviteLink() + QStringLiteral("&channel=chan-uuid&note=secret#frag"));
  // Compared as a whole rather than with contains(), so a leftover "note" item or "#frag" fails
  // the test. The two known items keep their names and order, with fingerprints for values.
  EXPECT_EQ(linkForLog(link), QStringLiteral("com.tessamir://tzm/chat?invite-code=") +
                                  Zlog::fingerprint(kCode.toLower()) + QStringLiteral("&channel=") +
                                  Zlog::fingerprint(QStringLiteral("chan-uuid")));
  // Without a query there is nothing to hide, and no stray "?" may be added.
  EXPECT_EQ(linkForLog(QUrl(QStringLiteral("com.tessamir://tzm/relay"))),
            QStringLiteral("com.tessamir://tzm/relay"));
}

// Runs the handler inside a 500 x 800 window with a real navigator. A test usually opens a first
// page, scripts the worker's answer, calls receive() to make a link pending, then handle() to
// carry it out, and looks at the routes and the log. AppLinksState, LayoutSwitchPages and the
// state object are shared beyond one test, so what the constructor sets there the destructor has
// to undo.
class DeepLinksTest : public testui::UiStoreTest {
 protected:
  DeepLinksTest() {
    // 500 wide keeps the window in the one-column layout; tests that need columns resize it to 748
    // or more before opening them.
    win = std::make_unique<testui::KitWindow>(
        QSize(500, 800), [](const QString& name, const QVariant&) -> std::unique_ptr<Route> {
          // Each branch fills in only the page factory, so the known names share one way of
          // building their route below.
          std::function<QWidget*()> build;
          if (name == AlertCapableMixin::kResponsiveRoute) {
            build = [] { return new ChatResponsivePage(); };
          } else if (name == QLatin1String("/settings")) {
            build = [] { return new SettingsPage(); };
          } else if (name == QLatin1String("/RelayListPage")) {
            build = [] { return new RelayListPage(); };
          } else if (name == AlertCapableMixin::kChannelListRoute) {
            build = [] { return new ChannelListPage(); };
          } else {
            // A name without a page here gets no route, so a new link target that opens by name
            // needs its own branch above.
            return nullptr;
          }
          return AlertCapableMixin::_createInstantPageRoute(build, name);
        });
    // The observer is told of route changes on this navigator; it is removed again in the
    // destructor while the window still exists.
    win->navigator->addObserver(&state().routeObserver);
    LayoutSwitchPages& pages = LayoutSwitchPages::instance();
    pages.channelList = [] { return new ChannelListPage(); };
    // Mind the order: this hook receives the notifier first and the chat space second, while
    // ChatPage takes them the other way round.
    pages.chatPage = [](std::shared_ptr<DynamicMessagesNotify> n,
                        std::shared_ptr<ChannelStateUI> c) { return new ChatPage(c, n); };
    pages.chatResponsive = [] { return new ChatResponsivePage(); };
    // Hands over a pointer to a member of this fixture, so the subscription must end before that
    // member is destroyed.
    AppLinksState::instance().init(&source);
    // Both flags are set so that links are carried out at once; the start-up tests clear
    // isAppInitialized to make a link wait.
    state().isAppInitialized = true;
    state().isUIReady = true;
  }
  // The body runs before the members are destroyed, so the subscription is cancelled while the
  // source still exists. Dropping the pending link and emptying the page factories keeps a link or
  // a hook from one test out of the next.
  ~DeepLinksTest() override {
    AppLinksState::instance().cancelSubscription();
    AppLinksState::instance().pendingLink.reset();
    win->navigator->removeObserver(&state().routeObserver);
    LayoutSwitchPages::instance() = {};
  }

  // The list page as the first route; its first show handles a pending link.
  ChannelListPage* openList() {
    // The predicate refuses each existing route, so the whole stack is removed and the list
    // becomes the first route.
    win->navigator->pushNamedAndRemoveUntil(AlertCapableMixin::kChannelListRoute,
                                            [](const Route*) { return false; });
    advance(0ms);
    advance(0ms);
    // Null when another page ended up on top, as happens when a pending link is carried out on the
    // first show; callers that expect this ignore the result.
    return qobject_cast<ChannelListPage*>(win->navigator->currentRoute()->widget());
  }
  ChatResponsivePage* openColumns() {
    // Clears the stack as openList() does. The window must already be wide enough for two columns,
    // so resize it first.
    win->navigator->pushNamedAndRemoveUntil(AlertCapableMixin::kResponsiveRoute,
                                            [](const Route*) { return false; });
    advance(0ms);
    advance(0ms);
    return qobject_cast<ChatResponsivePage*>(win->navigator->currentRoute()->widget());
  }
  QWidget* top() const { return win->navigator->currentRoute()->widget(); }
  // Ordered from the first route up to the one on top, so last() is the page the user sees.
  QStringList routeNames() const {
    QStringList names;
    for (Route* r : win->navigator->routes()) names << r->name();
    return names;
  }
  // Stands in for the platform delivering a link to the running app. It takes effect within the
  // call, so tests check the log line right afterwards without advancing time; the link then stays
  // pending until handle().
  void receive(const QString& link) { Q_EMIT source.linkReceived(QUrl(link)); }
  // The two zero-length advances run the work queued by the call and the work that this queues in
  // turn. Paths that wait for the worker or a dialog need further advances in the test.
  void handle(QWidget* context) {
    AppLinksState::instance().handleDeepLink(context);
    advance(0ms);
    advance(0ms);
  }
  // Scripts the worker's reply to "getSharedChannel", so call it before handle(). The chat space
  // is returned to let a test create, offer and keep it in one line; pass nullptr with an error
  // result for an invite that fails.
  std::shared_ptr<ChannelStateUI> offer(const std::shared_ptr<ChannelStateUI>& c,
                                        SharePkgResult result = SharePkgResult::success) {
    fake->answer(QStringLiteral("getSharedChannel"),
                 SharedChannelAnswer{result, c, {}});
    return c;
  }
  // Null when a different page is on top, which is how tests check that no confirmation was
  // opened.
  InviteConfirmationPage* confirmation() const {
    return qobject_cast<InviteConfirmationPage*>(top());
  }
  // "Join Chat Space" answered by a merged result that held the chat space, or "Decline Invite"
  // confirmed.
  void answer(const char* button) {
    InviteConfirmationPage* page = confirmation();
    // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
    // checks.
    ASSERT_TRUE(page);
    // Anything other than "join" counts as declining.
    const bool join = QLatin1String(button) == QLatin1String("join");
    // The reply has to be scripted before the tap, since the tap sends the request.
    if (join) fake->answer(QStringLiteral("setSharedChannelAccepted"), true);
    // The casts give both branches of the conditional one type, QWidget*.
    testui::KitWindow::tap(join ? static_cast<QWidget*>(page->joinButton())
                                : static_cast<QWidget*>(page->declineButton()));
    advance(400ms);
    // Declining asks a question first; the invite is turned down only after its yes button is
    // tapped, and time must pass before the question can be found.
    if (!join) {
      auto* question = win->root->findChild<NoYesDialogW*>();
      ASSERT_TRUE(question);
      testui::KitWindow::tap(question->yesButton());
      advance(400ms);
    }
    advance(0ms);
    advance(0ms);
  }
  // The loading dialog's error text, and its "OK" tapped; empty while it still loads.
  QString closeDialog() {
    auto* dialog = win->root->findChild<_InviteLoadingDialog*>();
    // No dialog and a dialog still loading both return the empty string, without advancing the
    // clock. The timeout test relies on that to look in just before the limit.
    if (!dialog || !dialog->_hasError) return {};
    // Read before the tap, because the tap closes the dialog that owns the label.
    const QString text = dialog->shownText()->text();
    testui::KitWindow::tap(dialog->button());
    advance(400ms);
    return text;
  }
  // Alerts may be held by either notifier, depending on the layout; looking in both lets a test
  // run at one or two columns.
  std::optional<AlertData> shownAlert() const {
    if (auto v = GlobalUIAlert::mobileAlertNotifier().value()) return v;
    return GlobalUIAlert::desktopAlertNotifier().value();
  }
  QString fileLog() {
    // The logger is closed first so that its lines are in the file when it is read. A file that
    // cannot be opened gives an empty string, so a test for absent text should also check for a
    // line that must be there.
    QCoro::waitFor(Zlog::closeFileLogger());
    QFile log(logFile());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
  }

  // Must outlive the subscription made in the constructor; the destructor cancels it first.
  AppLinkSource source;
};

// Walks through page words that lead somewhere and ones that leave the list in place. "Relay"
// shows that the word matches whatever its case, while the log keeps the spelling of the link.
TEST_F(DeepLinksTest, PagesByWordWithTheirLogLines) {
  const struct {
    const char* link;
    QString route;  // on top afterwards; empty: the list stays
    QString line;
  } cases[] = {
      {"com.tessamir://tzm/settings", QStringLiteral("/settings"),
       QStringLiteral("[DLH] Navigating to: settings (channelId=null, inviteCode=null)")},
      {"com.tessamir://tzm/Relay", QStringLiteral("/RelayListPage"),
       QStringLiteral("[DLH] Navigating to: Relay (channelId=null, inviteCode=null)")},
      {"https://x.example/a/invite", {},
       QStringLiteral("[DLH] Invite page but no code provided")},
      {"com.tessamir://tzm/nowhere", {},
       QStringLiteral("[DLH] Unknown page: nowhere, defaulting to channel list")},
      {"com.tessamir://tzm", {},
       QStringLiteral("[DLH] No channelId provided, navigating to channel list")},
      {"com.tessamir://tzm/channel", {},
       QStringLiteral("[DLH] No channelId provided, navigating to channel list")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    // Cleared for each case because the last two expect the same line, which the earlier one would
    // otherwise supply.
    Zlog::clearLogList();
    // A fresh stack each time, so a page opened by the previous case cannot pass for this one's
    // result.
    ChannelListPage* list = openList();
    receive(QString::fromLatin1(c.link));
    // These links hold no invite code or channel id, so they are logged unchanged.
    EXPECT_TRUE(logged(QStringLiteral("[ALS] App link received (warm): ") +
                       QString::fromLatin1(c.link)));
    handle(list);
    EXPECT_TRUE(logged(c.line));
    EXPECT_EQ(routeNames().last(), c.route.isEmpty() ? AlertCapableMixin::kChannelListRoute
                                                     : c.route);
    // The link is used up even when it named no known page or lacked its code; otherwise a later
    // page would handle it again.
    EXPECT_FALSE(AppLinksState::instance().hasPendingLink());
  }
}

TEST_F(DeepLinksTest, InviteLinkFetchesConfirmsAndOpensTheChatSpaceWithoutLoggingSecrets) {
  ChannelListPage* list = openList();
  // Scripted before the link is handled, so the reply is ready when the request goes out.
  auto offered = offer(channel(7));
  receive(inviteLink());
  handle(list);
  ASSERT_EQ(fake->requestsNamed(QStringLiteral("getSharedChannel")).size(), 1);
  // The request carries the code as it was spelled in the link, not the lower-cased form used for
  // log fingerprints.
  EXPECT_EQ(fake->requestsNamed(QStringLiteral("getSharedChannel"))[0].args["inviteCode"], kCode);
  advance(0ms);
  ASSERT_TRUE(confirmation());
  EXPECT_EQ(confirmation()->channel, offered);

  answer("join");
  const QVariantMap sent = fake->lastArgs(QStringLiteral("setSharedChannelAccepted"));
  EXPECT_EQ(sent["accept"], true);
  // An unset alias has to arrive as a null QVariant, not as an empty string.
  EXPECT_EQ(sent["channelAlias"], offered->alias ? QVariant(*offered->alias) : QVariant());
  // Notifications are asked for only if the chat space allows them: with notifyAllowed false, a
  // true notifyEnabled is still sent as false.
  EXPECT_EQ(sent["notifyEnabled"], offered->notifyAllowed && offered->notifyEnabled);
  auto* chat = qobject_cast<ChatPage*>(top());
  ASSERT_TRUE(chat);
  EXPECT_EQ(state().currentChannel, offered);
  // Two routes also prove that the confirmation page has left the stack.
  EXPECT_EQ(win->navigator->routes().size(), 2);  // the list, then the chat page
  EXPECT_TRUE(logged(
      QStringLiteral("[DLH] InviteConfirmationPage result: InviteConfirmationResult.joined")));
  EXPECT_TRUE(logged(QStringLiteral("[DLH] Processing invite code: ") +
                     Zlog::fingerprint(kCode.toLower())));

  const QString text = fileLog();
  // Proves that the log file was read and holds this run; without it, an empty text would pass the
  // checks for secrets below.
  EXPECT_TRUE(text.contains(QStringLiteral("[DLH] Handling deep link: page=chat")));
  // Both spellings of the code are looked for, along with the chat space's uuid, in the file and
  // in the log list in memory.
  for (const QString& secret : {kCode, kCode.toLower(), offered->uuid}) {
    EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
    EXPECT_FALSE(logged(secret)) << secret.toStdString();
  }
}

TEST_F(DeepLinksTest, AJoinedInviteAt800WideOpensInTheLastColumn) {
  channel(1);
  win->window->resize(800, 800);
  advance(0ms);
  // A page of its own: the list would switch itself to the columns at this width.
  QWidget* page = win->pushPage(QStringLiteral("/plain"));
  auto offered = offer(channel(7));
  receive(inviteLink());
  handle(page);
  advance(0ms);
  answer("join");
  advance(0ms);
  // A single route means the columns replaced everything, the plain page included, rather than
  // being pushed on top.
  EXPECT_EQ(routeNames(), QStringList{AlertCapableMixin::kResponsiveRoute});
  // 800 wide gives two columns, so index 1 below is the last one. The size is asserted first
  // because the index would otherwise be out of range.
  ASSERT_EQ(state().chatColumns.size(), 2u);
  EXPECT_EQ(state().chatColumns[1]->channel, offered);
}

// The worker had nothing pending any more (a replaced worker forgot the package): the page stays
// with the error and no chat space is opened.
TEST_F(DeepLinksTest, AJoinAnsweredByAnEmptyResultOpensNothing) {
  ChannelListPage* list = openList();
  offer(channel(7));
  receive(inviteLink());
  handle(list);
  advance(0ms);
  ASSERT_TRUE(confirmation());
  // False stands for a merged result without the chat space, where answer("join") scripts true;
  // that is why the tap is done by hand here.
  fake->answer(QStringLiteral("setSharedChannelAccepted"), false);
  testui::KitWindow::tap(confirmation()->joinButton());
  advance(0ms);
  advance(0ms);
  ASSERT_TRUE(confirmation());
  // The page must leave its busy state after the failure instead of waiting on.
  EXPECT_FALSE(confirmation()->isProcessing());
  EXPECT_FALSE(qobject_cast<ChatPage*>(top()));
  EXPECT_TRUE(alerts().join('\n').contains(
      QStringLiteral("Failed to join chat space: the invite is no longer pending")));
  // The handler logs a result when the confirmation ends with one, so the missing line shows that
  // the page is still open.
  EXPECT_FALSE(logged(QStringLiteral("[DLH] InviteConfirmationPage result")));
}

// Two ways for an invite to end without a chat space: the user declines on the confirmation page,
// or the worker reports an error and that page is not reached at all.
TEST_F(DeepLinksTest, DeclinedOrFailedInvitesOpenNothing) {
  ChannelListPage* list = openList();
  offer(channel(7));
  receive(inviteLink());
  handle(list);
  advance(0ms);
  answer("decline");
  EXPECT_EQ(routeNames(), QStringList{AlertCapableMixin::kChannelListRoute});
  EXPECT_TRUE(logged(
      QStringLiteral("[DLH] InviteConfirmationPage result: InviteConfirmationResult.declined")));

  // An expired invite: the dialog says why; the handler only logs.
  offer(nullptr, SharePkgResult::error);
  receive(inviteLink());
  handle(list);
  advance(0ms);
  EXPECT_EQ(closeDialog(), kInviteFailed);
  EXPECT_TRUE(logged(
      QStringLiteral(
          "[DLH] This should already be handled, Error handling: InviteLoadingResult.error: ") +
      kInviteFailed));
  EXPECT_FALSE(confirmation());
}

TEST_F(DeepLinksTest, AnInviteTheWorkerDoesNotAnswerTimesOutAfter16Seconds) {
  ChannelListPage* list = openList();
  // Keeps the request unanswered until release() is called.
  FakeWorkerBridge::Held held = fake->hold(QStringLiteral("getSharedChannel"));
  receive(inviteLink());
  handle(list);
  // 15.9 s is just short of the limit; the 0.2 s added below makes 16.1 s, just past it.
  advance(15'900ms);
  EXPECT_EQ(closeDialog(), QString());  // still loading
  advance(200ms);
  EXPECT_EQ(closeDialog(), kInviteTimedOut);
  EXPECT_TRUE(logged(QStringLiteral("[DLH] This should already be handled, Error handling: "
                                    "InviteLoadingResult.error: ") +
                     kInviteTimedOut));
  // The answer comes after the timeout has been shown and closed; running it must do no harm.
  held.release(SharedChannelAnswer{SharePkgResult::success, nullptr, {}});
  advance(0ms);
}

// Follows one chat-space link through the layouts: opened from another page, repeated while its
// chat is shown, replaced by an unknown uuid, and finally received on the columns.
TEST_F(DeepLinksTest, ChannelLinksByLayout) {
  auto known = channel(3);
  const QString link = QStringLiteral("com.tessamir://tzm/channel?channel=") + known->uuid;

  // One column: the chat page above the first route.
  ChannelListPage* list = openList();
  // A page above the list, to show that the chat page takes its place: afterwards there are two
  // routes, not three, and the first is still the same list.
  win->navigator->pushNamed(QStringLiteral("/settings"));
  advance(0ms);
  receive(link);
  handle(top());
  ASSERT_TRUE(qobject_cast<ChatPage*>(top()));
  EXPECT_EQ(win->navigator->routes().size(), 2);
  EXPECT_EQ(win->navigator->routes().first()->widget(), list);

  // The chat space already shown: refreshed only.
  Zlog::clearLogList();
  // Kept to compare pointers: the same widget on top afterwards means no second chat page was
  // built.
  QWidget* shown = top();
  receive(link);
  handle(shown);
  EXPECT_EQ(top(), shown);
  EXPECT_TRUE(logged(QStringLiteral("[DLH] Already viewing channel 3; refreshing messages only")));

  // An unknown uuid: an alert for 2 s.
  receive(QStringLiteral("com.tessamir://tzm/channel?channel=unknown-uuid"));
  handle(shown);
  EXPECT_TRUE(logged(QStringLiteral("[DLH] Channel not found by UUID: ") +
                     Zlog::fingerprint(QStringLiteral("unknown-uuid"))));
  ASSERT_TRUE(shownAlert());
  EXPECT_EQ(shownAlert()->message, DeepLinkHandler::kChannelNotFound);
  EXPECT_EQ(shownAlert()->duration, 2s);
  EXPECT_EQ(top(), shown);

  // 800 wide, on the columns: the last column takes it.
  win->window->resize(800, 800);
  ChatResponsivePage* page = openColumns();
  ASSERT_TRUE(page);
  Zlog::clearLogList();
  receive(link);
  handle(page);
  // The number in brackets is a zero-based index, so 1 is the second of the two columns.
  EXPECT_TRUE(logged(QStringLiteral("[DLH] Already on ChatResponsivePage, updating last column (1)")));
  EXPECT_EQ(state().chatColumns.back()->channel, known);
  EXPECT_EQ(top(), page);
}

TEST_F(DeepLinksTest, AnUnmountedContextDropsTheLink) {
  ChannelListPage* list = openList();
  win->navigator->pushNamed(QStringLiteral("/settings"));
  advance(0ms);
  // A QPointer turns null when the popped page is deleted, so handle() gets null below rather than
  // a dangling pointer.
  QPointer<QWidget> settings = top();
  win->navigator->pop();
  advance(0ms);
  receive(QStringLiteral("com.tessamir://tzm/relay"));
  handle(settings);
  EXPECT_TRUE(logged(QStringLiteral("[DLH] BuildContext no longer mounted, skipping navigation")));
  // The link is dropped, not kept for the next page that appears.
  EXPECT_FALSE(AppLinksState::instance().hasPendingLink());
  EXPECT_EQ(top(), list);
}

TEST_F(DeepLinksTest, ALinkBeforeStartUpWaitsForTheFirstPage) {
  state().isAppInitialized = false;
  receive(QStringLiteral("com.tessamir://tzm/settings"));
  // No page has been opened yet, so the window's root serves as the context. The call must leave
  // the link pending, since the app is not ready.
  handle(win->root);
  EXPECT_TRUE(logged(QStringLiteral("  isAppReady: false")));
  EXPECT_TRUE(AppLinksState::instance().hasPendingLink());
  // Set before the list opens, because the list's first show is what carries out the waiting link.
  state().isAppInitialized = true;
  openList();
  EXPECT_EQ(routeNames().last(), QStringLiteral("/settings"));
}

// At 800 wide start-up opens the columns, which handle it after their first layout.
TEST_F(DeepLinksTest, ALinkBeforeStartUpWaitsForTheColumnsAt800Wide) {
  auto known = channel(3);
  state().isAppInitialized = false;
  // Only received: handle() is not called in this test, so the columns must pick the link up
  // themselves.
  receive(QStringLiteral("com.tessamir://tzm/channel?channel=") + known->uuid);
  win->window->resize(800, 800);
  advance(0ms);
  state().isAppInitialized = true;
  openColumns();
  EXPECT_FALSE(AppLinksState::instance().hasPendingLink());
  EXPECT_EQ(routeNames(), QStringList{AlertCapableMixin::kResponsiveRoute});
  EXPECT_EQ(state().chatColumns.back()->channel, known);
}

// In a window wide enough for two columns the relays and settings links open their page over the
// columns, which stay beneath it; the page's back arrow goes back to them.
TEST_F(DeepLinksTest, RelaysAndSettingsLinksOpenOverTheColumnsAndGoBack) {
  channel(1);
  channel(2);
  const struct {
    const char* link;
    QString route;
  } cases[] = {{"com.tessamir://tzm/relay", QStringLiteral("/RelayListPage")},
               {"com.tessamir://tzm/settings", QStringLiteral("/settings")}};
  for (int width : {748, 1200}) {
    win->window->resize(width, 800);
    // A QPointer, so that a page deleted during the round trip shows up as null in the comparison
    // at the end.
    QPointer<ChatResponsivePage> columns = openColumns();
    ASSERT_TRUE(columns);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(width) + " " + c.link);
      receive(QString::fromLatin1(c.link));
      handle(top());
      advance(400ms);
      advance(400ms);
      EXPECT_EQ(routeNames(), (QStringList{AlertCapableMixin::kResponsiveRoute, c.route}));
      auto* bar = top()->findChild<DesktopAwareAppBar*>();
      // Tests the bar before its button, so a page without a bar fails here instead of crashing.
      ASSERT_TRUE(bar && bar->backButton());
      testui::KitWindow::tap(bar->backButton());
      advance(0ms);
      advance(0ms);
      EXPECT_EQ(routeNames(), QStringList{AlertCapableMixin::kResponsiveRoute});
      // The very same page object is back on top, not a newly built one with the same route name.
      EXPECT_EQ(top(), columns.data());
    }
  }
}

TEST_F(DeepLinksTest, OverlappingCallsHandleOneLinkOnce) {
  ChannelListPage* list = openList();
  FakeWorkerBridge::Held held = fake->hold(QStringLiteral("getSharedChannel"));
  receive(inviteLink());
  // Called directly and twice without advancing time, so the second call arrives while the first
  // is still under way; handle() would let the first run on in between.
  AppLinksState::instance().handleDeepLink(list);
  AppLinksState::instance().handleDeepLink(list);
  advance(0ms);
  advance(100ms);
  EXPECT_EQ(fake->requestsNamed(QStringLiteral("getSharedChannel")).size(), 1);
  // Ends the held request so that the handling can finish before the test does.
  held.release(SharedChannelAnswer{SharePkgResult::error, nullptr, {}});
  advance(0ms);
}

TEST_F(DeepLinksTest, TheColdLinkAndNotificationTapsBecomePending) {
  AppLinkSource cold{QUrl(inviteLink())};
  // Moves the shared state from the fixture's source to this local one, which already holds a link
  // as if the app had been started by it.
  AppLinksState::instance().init(&cold);
  EXPECT_FALSE(AppLinksState::instance().hasPendingLink());  // asked without waiting
  advance(0ms);
  ASSERT_TRUE(AppLinksState::instance().hasPendingLink());
  EXPECT_EQ(AppLinksState::instance().pendingLink->inviteCode, kCode);
  EXPECT_TRUE(logged(QStringLiteral("[ALS] App link received (cold start): ") +
                     linkForLog(QUrl(inviteLink()))));

  // The third value is the payload, read as a link. It replaces the invite still pending, as only
  // one link is kept.
  state().localNotification->_handleNotificationResponse(
      {5, QStringLiteral("default"), QStringLiteral("com.tessamir://tzm/relay")});
  EXPECT_EQ(AppLinksState::instance().pendingLink->page, QStringLiteral("relay"));
  EXPECT_TRUE(logged(QStringLiteral("[ALS] Local notification tapped: com.tessamir://tzm/relay")));

  // After the subscription ends nothing is taken.
  AppLinksState::instance().cancelSubscription();
  // Clears the notification's link, so that a pending link below could come only from the signal
  // sent after cancelling.
  AppLinksState::instance().pendingLink.reset();
  Q_EMIT cold.linkReceived(QUrl(inviteLink()));
  EXPECT_FALSE(AppLinksState::instance().hasPendingLink());
}

}  // namespace
}  // namespace tzm
