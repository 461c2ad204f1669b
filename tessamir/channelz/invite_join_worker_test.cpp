// Joining by invite over the real worker: a second worker shares a chat space ours does not have,
// ours fetches it through the loading dialog and joins it through the confirmation page, the
// chat space is listed with the chosen alias and notification switch, and a message from the
// second worker arrives in it. A worker replaced between the fetch and the join has forgotten the
// package: the page keeps the error and nothing is joined.
#include <QLineEdit>
#include <QUuid>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/channelz/invite_confirmation_page.h"
#include "tessamir/channelz/invite_loading_dialog.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/sheet_button_w.h"
#include "testing/ui/app_worker_test_support.h"
#include "testing/ui/kit_window.h"
#include "testing/worker/bg_worker_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

class InviteJoinWorkerTest : public AppWorkerTest {
 protected:
  // Ours knows other chat spaces only: it meets the lobby through the invite.
  InviteJoinWorkerTest() : AppWorkerTest({.ours = kOtherChannelIds}) {}

  // The peer parks its lobby under a fresh code; the code.
  QString peerShares() {
    const IsoInitResult init = peer.startAndInit();
    for (const QVariantMap& map : init.channelList()) {
      const ChannelStateUI c = ChannelStateUI::fromMap(map);
      if (c.uuid == test::kSeedChannelIds[0]) peerLobby = c.dbid;
    }
    peerUser = init.myselfData().user->uuid;
    ShareChannelCmd share;
    share.id = 300;
    share.channelDbid = peerLobby;
    share.inviteCode = QUuid::createUuid().toString(QUuid::WithoutBraces);
    share.shareTypeIndex = 0;
    share.expirationMinutes = 60;
    share.createdAt = QDateTime::currentDateTime();
    const ShareChannelResult shared = peer.request<ShareChannelResult>(share, 60s);
    EXPECT_TRUE(shared.success) << shared.error.toStdString();
    return share.inviteCode;
  }

  // The loading dialog over the callers' loader, then the page pushed for the chat space.
  InviteConfirmationPage* fetchAndShow(const QString& code) {
    auto offered = std::make_shared<std::shared_ptr<ChannelStateUI>>();
    auto loaded = start(showInviteLoadingDialog(page, sharedChannelLoader(code, offered)));
    if (!waitReal([&] { return loaded->done; })) return nullptr;
    EXPECT_TRUE(loaded->value && *loaded->value);
    if (!loaded->value || !*loaded->value) return nullptr;
    EXPECT_EQ((*loaded->value)->result, InviteLoadingResult::success)
        << inviteLoadingText(*loaded->value).toStdString();
    if (!*offered) return nullptr;
    const std::shared_ptr<ChannelStateUI> channel = *offered;
    route = win->navigator->push(std::make_unique<PageRoute>(
        QString(), QVariant(), [channel] { return new InviteConfirmationPage(channel, false); }));
    time.advance(0ms);
    return qobject_cast<InviteConfirmationPage*>(win->navigator->currentRoute()->widget());
  }

  RouteResult route;
  qint64 peerLobby = -1;
  QString peerUser;
};

TEST_F(InviteJoinWorkerTest, APackageSharedByTheSecondWorkerIsJoinedThroughThePage) {
  const QString code = peerShares();
  ASSERT_TRUE(startOurs());
  const WallClock wallClock(runtime);

  const QString lobby = test::kSeedChannelIds[0];
  ASSERT_FALSE(ConnectionStateUI::instance().getChannelByUuid(lobby));
  InviteConfirmationPage* confirm = fetchAndShow(code);
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->channel->uuid, lobby);
  confirm->form()->aliasInput()->setText(QStringLiteral(" Book club "));
  const bool pushOn = confirm->form()->pushNotificationsEnabled();
  testui::KitWindow::tap(confirm->joinButton());
  ASSERT_TRUE(waitReal([&] { return route.isSet(); }));
  EXPECT_EQ(route.value()->toInt(), static_cast<int>(InviteConfirmationResult::joined));

  const auto joined = ConnectionStateUI::instance().getChannelByUuid(lobby);
  ASSERT_TRUE(joined);
  EXPECT_GE(joined->dbid, 0);
  EXPECT_EQ(joined->alias, QStringLiteral("Book club"));
  EXPECT_EQ(joined->notifyEnabled, pushOn);
  EXPECT_EQ(joined->name(), QStringLiteral("Book club"));

  // A message from the second worker arrives in it, shown in a column.
  AppState::instance().setColumnChannel(0, joined);
  AppActionsUI::syncActiveViewingChannels();
  ASSERT_TRUE(run(AppActionsUI::ensureChannelMessagesLoaded(joined)).value);
  const QString text = QStringLiteral("tzmplain welcome to the club");
  SendMsgCmd hello;
  hello.id = 301;
  hello.data = SendMsgData::fromObject(
      peerLobby, MsgData(text, MsgType::text, peerUser, QDateTime::currentDateTime()));
  ASSERT_TRUE(peer.request<SendMsgResult>(hello, 60s).success);
  ASSERT_TRUE(waitReal([&] {
    for (const auto& m : *joined->messages()) {
      if (m->msgData.content == text) return true;
    }
    return false;
  }));

  // The code reached the UI's log only as its fingerprint.
  Zlog::flushFileLogger();
  QFile log(ours.dataDir() + QStringLiteral("/tzm_ui.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString written = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(written.contains(QStringLiteral("[InviteConfirmationPage] User tapped Join")));
  EXPECT_FALSE(written.contains(code, Qt::CaseInsensitive));
}

// Joined while another chat space is on screen: its messages are counted as unread in the list
// without it being opened, and it keeps the notification alias typed on the page.
TEST_F(InviteJoinWorkerTest, AChatSpaceJoinedWhileAnotherIsOpenCountsItsNewMessages) {
  const QString code = peerShares();
  ASSERT_TRUE(startOurs());
  const WallClock wallClock(runtime);

  const auto open = ConnectionStateUI::instance().getChannelByUuid(kOtherChannelIds[0]);
  ASSERT_TRUE(open);
  AppState::instance().setColumnChannel(0, open);
  AppActionsUI::syncActiveViewingChannels();
  ASSERT_TRUE(run(AppActionsUI::ensureChannelMessagesLoaded(open)).value);

  InviteConfirmationPage* confirm = fetchAndShow(code);
  ASSERT_TRUE(confirm);
  confirm->form()->aliasInput()->setText(QStringLiteral("Book club"));
  confirm->form()->notificationAliasInput()->setText(QStringLiteral("Reader"));
  testui::KitWindow::tap(confirm->joinButton());
  ASSERT_TRUE(waitReal([&] { return route.isSet(); }));
  const auto joined = ConnectionStateUI::instance().getChannelByUuid(test::kSeedChannelIds[0]);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->notifyAlias, QStringLiteral("Reader"));
  EXPECT_EQ(joined->newMsgCount, 0);

  for (int i = 0; i < 2; ++i) {
    SendMsgCmd hello;
    hello.id = 310 + i;
    hello.data = SendMsgData::fromObject(
        peerLobby, MsgData(QStringLiteral("tzmplain news %1").arg(i), MsgType::text, peerUser,
                           QDateTime::currentDateTime()));
    ASSERT_TRUE(peer.request<SendMsgResult>(hello, 60s).success);
  }
  ASSERT_TRUE(waitReal([&] { return joined->newMsgCount == 2; }));
  EXPECT_EQ(open->newMsgCount, 0);
}

TEST_F(InviteJoinWorkerTest, AWorkerReplacedBetweenFetchAndJoinJoinsNothing) {
  const QString code = peerShares();
  ASSERT_TRUE(startOurs());
  const WallClock wallClock(runtime);

  InviteConfirmationPage* confirm = fetchAndShow(code);
  ASSERT_TRUE(confirm);
  QPointer<InviteConfirmationPage> guard = confirm;

  const qint64 killed = proc->workerProcessId();
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  ASSERT_TRUE(waitReal([&] { return !proc->isConnected(); }));
  time.advance(15s);  // the health tick replaces it
  ASSERT_TRUE(waitReal([&] { return proc->isConnected(); }));

  testui::KitWindow::tap(confirm->joinButton());
  ASSERT_TRUE(waitReal([&] {
    return GlobalUIAlert::alertList().join('\n').contains(
        QStringLiteral("Failed to join chat space: the invite is no longer pending"));
  }));
  ASSERT_TRUE(guard);
  EXPECT_FALSE(guard->isProcessing());
  EXPECT_FALSE(route.isSet());
  EXPECT_FALSE(ConnectionStateUI::instance().getChannelByUuid(test::kSeedChannelIds[0]));
}

}  // namespace
}  // namespace tzm
