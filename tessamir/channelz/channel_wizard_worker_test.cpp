// The creation wizard over the real worker: "Ultra Secure" by quick create stores a chat space
// with that profile's cipher, the share sheet parks an invite for it, a second worker that knew
// nothing of it joins through the invite, and a message goes each way through the loopback relays.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "tessamir/bloc/app_actions_ui.h"
#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/channelz/channel_creation_wizard_dialog.h"
#include "tessamir/channelz/channel_share_w.h"
#include "tessamir/channelz/template_grid_w.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "testing/ui/app_worker_test_support.h"
#include "testing/ui/kit_window.h"
#include "testing/ui/proc_main_test_support.h"
#include "testing/worker/bg_worker_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

const QString kPlain = QStringLiteral("tzmplain ");

class ChannelWizardWorkerTest : public AppWorkerTest {
 protected:
  // The peer knows other chat spaces only: it meets ours through the invite.
  ChannelWizardWorkerTest() : AppWorkerTest({.peer = kOtherChannelIds}) {}

  static void click(QAbstractButton* button) {
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isEnabled());
    button->click();
  }
};

TEST_F(ChannelWizardWorkerTest, AQuickUltraSecureChatSpaceIsJoinedByInviteAndCarriesMessages) {
  const IsoInitResult peerInit = peer.startAndInit();
  ASSERT_TRUE(startOurs());
  ASSERT_FALSE(ConnectionStateUI::instance().relayPools().isEmpty());

  // The wizard embedded in a page: "New Chat Space", quick create on "Ultra Secure", a name.
  std::optional<WizardCompletionResult> created;
  auto* wizard = new ChannelCreationWizardDialog(
      true, [&](std::optional<WizardCompletionResult> result) { created = result; });
  win->navigator->push(std::make_unique<PageRoute>(
      QString(), QVariant(), [wizard] { return wizard; }, PageTransition::none));
  time.advance(0ms);
  click(wizard->newChatSpaceButton());
  TemplateGridW* grid = wizard->templateGrid();
  ASSERT_TRUE(grid);
  const int ultra = grid->indexOf(QStringLiteral("Ultra Secure"));
  ASSERT_GE(ultra, 0);
  QTest::mouseClick(grid, Qt::LeftButton, {},
                    grid->controlRect(ultra, TemplateGridW::Control::quickCreate).center());
  wizard->nameField()->setText(QStringLiteral("Vault"));
  ASSERT_EQ(wizard->forwardButton()->text(), QStringLiteral("Create"));
  click(wizard->forwardButton());
  ASSERT_TRUE(waitReal([&] { return created.has_value(); }));
  ASSERT_TRUE(created->channel);
  const std::shared_ptr<ChannelStateUI> vault = created->channel;
  EXPECT_GE(vault->dbid, 0);
  EXPECT_TRUE(GlobalUIAlert::alertList().join('\n').contains("Chat space created successfully"));

  const WallClock wallClock(runtime);
  const QString code = shareWithSheet(vault);
  ASSERT_FALSE(code.isEmpty());

  // The peer fetches it (the stored record carries the profile's cipher) and joins.
  const std::optional<ChannelData> fetched = peerFetches(code);
  ASSERT_TRUE(fetched);
  const ChannelData& offered = *fetched;
  EXPECT_EQ(offered.uuid, vault->uuid);
  EXPECT_EQ(offered.name, QStringLiteral("Vault"));
  ASSERT_TRUE(offered.ccc);
  EXPECT_EQ(offered.ccc->combo, 9);
  EXPECT_EQ(offered.ccc->iterrations, 3);
  EXPECT_EQ(offered.ccc->kdfFunction, 3);

  const qsizetype before = peer.host.receivedCount();
  const std::optional<ChannelStateUI> joined = peerJoinsAndViews();
  ASSERT_TRUE(joined);
  const ChannelStateUI& peerVault = *joined;
  EXPECT_EQ(peerVault.uuid, vault->uuid);

  // Ours shows the chat space; a message goes each way.
  AppState::instance().setColumnChannel(0, vault);
  AppActionsUI::syncActiveViewingChannels();
  ASSERT_TRUE(run(AppActionsUI::ensureChannelMessagesLoaded(vault)).value);
  const QString fromPeer = kPlain + QStringLiteral("knock from the peer");
  SendMsgCmd hello;
  hello.id = 203;
  hello.data = SendMsgData::fromObject(
      peerVault.dbid, MsgData(fromPeer, MsgType::text, peerInit.myselfData().user->uuid,
                              QDateTime::currentDateTime()));
  ASSERT_TRUE(peer.request<SendMsgResult>(hello, 60s).success);
  ASSERT_TRUE(waitReal([&] {
    for (const auto& m : *vault->messages()) {
      if (m->msgData.content == fromPeer) return true;
    }
    return false;
  }));

  const QString fromUs = kPlain + QStringLiteral("answer from the wizard's chat space");
  auto mine = std::make_shared<MsgDataUI>(
      MsgData(fromUs, MsgType::text, vault->me->uuid, QDateTime::currentDateTime()));
  mine->me = true;
  mine->sender = vault->me;
  const auto sent = run(AppActionsUI::sendMessageOut(vault, mine));
  ASSERT_TRUE(sent.value && *sent.value) << sent.error.toStdString();
  const auto shownThere = test::run(peer.host.waitFor(
      [&](const IsoEnvelope& r) {
        return r.is<UISendMsgCmd>() &&
               MsgDataUI::fromMap(r.as<UISendMsgCmd>().data.msgMap).msgData.content == fromUs;
      },
      60s, before));
  EXPECT_TRUE(shownThere);
}

}  // namespace
}  // namespace tzm
