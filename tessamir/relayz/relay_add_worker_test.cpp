// The Relays page over the real worker: a relay typed into the add-relay sheet, tested twice and
// added into a pool through the page's actions comes ONLINE, and the relay knows it by the same
// user id in the tests and in the registration that follows.
#include <QComboBox>
#include <QTest>
#include <QToolButton>

#include "tessamir/bloc/app_state.h"
#include "tessamir/bloc/connection_state_ui.h"
#include "tessamir/input/input_form_manager.h"
#include "tessamir/mixins/alert_capable_mixin.h"
#include "tessamir/relayz/relay_add_w.h"
#include "tessamir/relayz/relay_list_page.h"
#include "tessamir/relayz/relay_notifiers.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/widgetz/bottom_banner_alert_w.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/styled_popup_menu_content.h"
#include "testing/relay/test_relay.h"
#include "testing/ui/app_worker_test_support.h"
#include "testing/ui/kit_window.h"
#include "testing/worker/bg_worker_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

constexpr const char* kToken = "loop-access-token";

class RelayAddWorkerTest : public AppWorkerTest {
 protected:
  RelayAddWorkerTest() : AppWorkerTest({.peer = std::nullopt}) {}

  QStringList banners() const {
    QStringList texts;
    for (auto* b : win->window->findChildren<BottomBannerAlertW*>()) texts << b->text();
    return texts;
  }
};

TEST_F(RelayAddWorkerTest, ARelayAddedIntoAPoolFromThePageComesOnline) {
  testrelay::TestRelayOptions loopOptions;
  loopOptions.accessToken = kToken;
  testrelay::TestRelay loop(loopOptions);
  const int loopPort = loop.start();
  ASSERT_GT(loopPort, 0);
  ASSERT_TRUE(startOurs());

  win->navigator->push(AlertCapableMixin::_createInstantPageRoute(
      [] { return new RelayListPage(); }, QStringLiteral("/RelayListPage")));
  time.advance(0ms);
  auto* page = qobject_cast<RelayListPage*>(win->navigator->currentRoute()->widget());
  ASSERT_TRUE(page);

  // "+" then "Add Relay", as a person does.
  testui::KitWindow::tap(page->addButton());
  time.advance(300ms);
  auto* menu = qobject_cast<StyledPopupMenuContent*>(page->overlayView());
  ASSERT_TRUE(menu);
  testui::KitWindow::tap(menu->rows()[0]);
  time.advance(300ms);
  auto* sheet = qobject_cast<RelayAddW*>(page->overlayView());
  ASSERT_TRUE(sheet);
  InputFormManager& form = sheet->formManager();
  form.setValue(RelayAddW::kName, QStringLiteral("Loop relay"));
  form.setValue(RelayAddW::kHost, QStringLiteral("127.0.0.1"));
  form.setValue(RelayAddW::kPort, QString::number(loopPort));
  form.setValue(RelayAddW::kToken, QString::fromLatin1(kToken));
  ASSERT_NE(sheet->poolDropdown(), nullptr);
  ASSERT_GE(sheet->poolDropdown()->count(), 1);
  Q_EMIT sheet->poolDropdown()->activated(0);
  ASSERT_TRUE(sheet->selectedPool());
  const qint64 poolDbid = sheet->selectedPool()->relayPoolData->dbid;
  const QString rcuid = sheet->rcuid();

  for (int i = 0; i < 2; ++i) {
    sheet->_buttonPressedTestRelay();
    ASSERT_TRUE(waitReal([&] { return !sheet->isTesting(); }, 10000));
    time.advance(0ms);
  }
  EXPECT_EQ(banners().count(QStringLiteral("Relay connection successful!")), 2);
  EXPECT_EQ(loop.core().callCount(testrelay::RelayMethod::KnockKnock), 2);
  EXPECT_FALSE(loop.core().userId(rcuid.toStdString())) << "a test registered the relay's user";

  QPointer<RelayAddW> watched = sheet;
  sheet->_buttonPressedAddRelay();
  ASSERT_TRUE(
      waitReal([&] { return banners().contains(QStringLiteral("Relay added successfully")); }));
  time.advance(300ms);
  EXPECT_FALSE(watched);
  EXPECT_EQ(page->overlay(), RelayOverlayType::none);

  // Registered under the id the tests presented, and connected through the pool.
  ASSERT_TRUE(waitReal([&] { return loop.core().userId(rcuid.toStdString()).has_value(); }));
  const auto knock =
      loop.core().lastRequest<messaging::KnockKnockRequest>(testrelay::RelayMethod::KnockKnock);
  ASSERT_TRUE(knock);
  EXPECT_EQ(QString::fromStdString(knock->useruuid()), rcuid);
  const auto onlineRow = [&]() -> int {
    RelayOnlineNotify* rows = page->onlineNotify();
    for (int i = 0; i < rows->rowCount(); ++i) {
      if (rows->rowAt(i)->relayData->name == QStringLiteral("Loop relay") &&
          rows->rowAt(i)->connState == RelayConnectionStatus::connected) {
        return i;
      }
    }
    return -1;
  };
  ASSERT_TRUE(waitReal([&] { return onlineRow() >= 0; }));
  EXPECT_EQ(page->onlineNotify()->headerFor(0), QStringLiteral("Online"));
  const auto pool = ConnectionStateUI::instance().relayPoolMap.find(poolDbid);
  ASSERT_TRUE(pool);
  const qint64 added = page->onlineNotify()->rowAt(onlineRow())->relayData->dbid;
  EXPECT_TRUE((*pool)->relayPoolData->relayDbIdList.contains(added));
  EXPECT_FALSE(logged(QString::fromLatin1(kToken)));
}

}  // namespace
}  // namespace tzm
