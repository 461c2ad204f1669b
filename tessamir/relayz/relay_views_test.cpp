// The relay card, the sync spinner with its dialog and the pool details, over the UI store and a
// scripted worker bridge in virtual time.
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "tessamir/relayz/relay_card2_w.h"
#include "tessamir/relayz/relay_pool_details.h"
#include "tessamir/relayz/relay_sync_dialog.h"
#include "tessamir/relayz/relay_sync_spinner_w.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widget_chatz/chat_tools_widget.h"
#include "tessamir/widgetz/elided_label.h"
#include "tessamir/widgetz/global_ui_alert.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/styled_popup_menu.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using testui::KitWindow;
using testui::VirtualTime;
using Status = RelayConnectionStatus;

// Listed by hand, so a new status is covered by the card test only once it is added here.
constexpr Status kAllStatuses[] = {Status::disconnected,
                                   Status::connecting,
                                   Status::connected,
                                   Status::disconnecting,
                                   Status::error_connect,
                                   Status::fatal_error_auth,
                                   Status::fatal_error_no_channels,
                                   Status::not_active,
                                   Status::unknown};

// Adds builders for relays and pools to the store fixture, which supplies the window, the virtual
// clock and the fake worker bridge used below.
class RelayViewsTest : public testui::UiStoreTest {
 protected:
  // Builds a relay and, unless `inRegistry` is false, files it in one of the store's two maps.
  // Only `connected` goes to the on map; every other status, `connecting` included, goes to the
  // off map. The port is derived from the id, so relay 1 has the endpoint relay.example:4001.
  std::shared_ptr<RelayStateUI> relay(qint64 dbid, const QString& name, Status status,
                                      bool active = true, bool inRegistry = true) {
    auto data =
        std::make_shared<RelayData>(dbid, name, QStringLiteral("relay.example"), 4000 + dbid,
                                    QStringLiteral("token"), 60, QStringLiteral("cuid-1"));
    data->alias = QStringLiteral("alias of ") + name;
    data->isActive = active;
    auto state = std::make_shared<RelayStateUI>(data, status);
    if (inRegistry) {
      (status == Status::connected ? store().relayStateOnMap : store().relayStateOffMap)
          .insert(dbid, state);
    }
    return state;
  }

  // Leaving out `priority` leaves the pool without mode data, while an empty list creates mode
  // data that holds an empty list. The pool details treat the two differently, so the optional
  // must not be flattened into a plain list.
  static RelayPoolUI pool(const QList<qint64>& relays,
                          std::optional<QList<qint64>> priority = std::nullopt,
                          RelayMode mode = RelayMode::multi) {
    auto data = std::make_shared<RelayPoolData>(3, QStringLiteral("Pool"), mode);
    data->relayDbIdList = relays;
    if (priority) {
      data->relayModeData = std::make_shared<RelayPoolModeData>();
      data->relayModeData->relayDbIdPriorityList = priority;
    }
    return RelayPoolUI(data, true);  // the pool's own flag: never read
  }

  static QString rowText(const RelayCard2W* card, const char* row) {
    return card->rowText(QString::fromLatin1(row));
  }

  // Gives the first match below the window, or null when there is none, which is how the tests
  // check that a popup or dialog has gone.
  template <class W>
  W* find() const {
    return win->window->findChild<W*>();
  }
};

// Runs the nine statuses with both values of the active flag, 18 cases in all. The expected values
// come from three groupings of the status and not from a table. The relays stay out of the
// registry, so reusing id 1 leaves nothing behind in the store.
TEST_F(RelayViewsTest, CardStatusIconAndMenuFollowStatusAndActiveFlag) {
  for (const bool active : {true, false}) {
    for (const Status status : kAllStatuses) {
      const auto r = relay(1, QStringLiteral("R"), status, active, false);
      const bool connected = status == Status::connected;
      // These three statuses have no text of their own: an active relay gives no text at all and
      // an inactive one gives "disabled". The remaining statuses must have a text whatever the
      // flag says.
      const bool quiet =
          connected || status == Status::disconnecting || status == Status::not_active;
      // `error_connect` is left out on purpose: it reads "connecting..." like an attempt in
      // progress and keeps the ordinary glyph and colour.
      const bool failing = status == Status::fatal_error_auth ||
                           status == Status::fatal_error_no_channels || status == Status::unknown;
      const std::string context =
          (toString(status) + (active ? " active" : " inactive")).toStdString();
      const std::optional<QString> text = RelayCard2W::statusText(status, active);
      if (quiet) {
        EXPECT_EQ(text, active ? std::nullopt : std::optional<QString>("disabled")) << context;
      } else {
        ASSERT_TRUE(text.has_value()) << context;
      }
      RelayCard2W card(r, RelayCardSize::medium);
      // When there is no status text the card has no such row, and rowText() then yields an empty
      // string.
      EXPECT_EQ(rowText(&card, "status"), text.value_or(QString())) << context;
      EXPECT_EQ(rowText(&card, "lastConnected"), QStringLiteral("never connected")) << context;
      EXPECT_EQ(card.connectionGlyph(),
                failing ? MaterialGlyph::error : MaterialGlyph::settingsInputAntenna)
          << context;
      EXPECT_EQ(RelayStatusIcon::of(status).color,
                connected ? ColorRole::primary
                          : (failing ? ColorRole::error : ColorRole::onSurfaceVariant));
      const QList<RelayCard2W::MenuEntry> menu = RelayCard2W::menuEntries(*r);
      // No relay editor exists: the menu offers no "Edit" that would do nothing.
      ASSERT_EQ(menu.size(), 3);
      // Connect is offered for any status but `connected`, so also for `connecting`. An inactive
      // relay can neither connect nor disconnect; the third entry, which flips the flag, is the
      // only one always enabled.
      EXPECT_EQ(menu[0].enabled, !connected && active) << context;
      EXPECT_EQ(menu[1].enabled, connected && active) << context;
      EXPECT_EQ(menu[2].label, active ? QStringLiteral("Disable") : QStringLiteral("Enable"));
      EXPECT_TRUE(menu[2].enabled);
    }
  }
  // The texts of the statuses that have one.
  EXPECT_EQ(RelayCard2W::statusText(Status::disconnected, false), "disconnected");
  EXPECT_EQ(RelayCard2W::statusText(Status::connecting, true), "connecting...");
  EXPECT_EQ(RelayCard2W::statusText(Status::error_connect, true), "connecting...");
  EXPECT_EQ(RelayCard2W::statusText(Status::fatal_error_auth, true), "authentication error");
  EXPECT_EQ(RelayCard2W::statusText(Status::fatal_error_no_channels, true),
            "No chat space uses this relay yet");
  EXPECT_EQ(RelayCard2W::statusText(Status::unknown, true), "unknown error");
}

// Checks the texts of a card and then the width at which it switches between the wide arrangement
// and the tile.
TEST_F(RelayViewsTest, CardShowsTimesCountsAndPicksItsArrangementByWidth) {
  const auto on = relay(1, QStringLiteral("On"), Status::connected);
  on->relayData->lastConnected = QDateTime::fromMSecsSinceEpoch(time.nowMs() - 5 * 60000);
  const auto off = relay(2, QStringLiteral("Off"), Status::disconnected);
  off->relayData->lastConnected = QDateTime::fromMSecsSinceEpoch(time.nowMs() - 5 * 60000);
  // Both relays were last connected 5 * 60000 ms ago, yet only the connected one shows a relative
  // time. The disconnected one shows the full timestamp.
  EXPECT_EQ(RelayCard2W::lastConnectedText(*on), QStringLiteral("5 min ago"));
  EXPECT_EQ(RelayCard2W::lastConnectedText(*off),
            ChatToolsWidget::getFullTimestamp(*off->relayData->lastConnected));

  RelayCard2W card(on, RelayCardSize::small);
  EXPECT_TRUE(card.isWide());  // no width given yet: unbounded
  card.show();
  EXPECT_EQ(rowText(&card, "channels"), QStringLiteral("channels: 0"));
  EXPECT_EQ(rowText(&card, "endpoint"), QStringLiteral("relay.example:4001"));
  EXPECT_EQ(rowText(&card, "userCUID"), QStringLiteral("cuid-1"));
  EXPECT_EQ(rowText(&card, "alias"), QStringLiteral("alias of On"));
  EXPECT_EQ(rowText(&card, "status"), QString());  // active and connected: no row

  // 400 is wide; 399 is the tile.
  EXPECT_TRUE(RelayCard2W::wideFor(QWIDGETSIZE_MAX));
  // The pairs sit on both sides of the limit and then jump from 1200 to 120, so the same card also
  // has to change back from wide to tile.
  const std::pair<int, bool> widths[] = {{399, false}, {400, true}, {1200, true}, {120, false}};
  for (const auto& [width, wide] : widths) {
    card.resize(width, card.heightForWidth(width));
    EXPECT_EQ(card.isWide(), wide) << width;
    // The header rectangle is the tap target of the tile and is empty exactly when the card is
    // wide.
    EXPECT_EQ(card.tileHeaderRect().isEmpty(), wide) << width;
  }
  // The tile opens with a tap on its title row and grows.
  const int closed = card.heightForWidth(300);
  card.resize(300, closed);
  KitWindow::tap(&card, card.tileHeaderRect().center());
  EXPECT_TRUE(card.isExpanded());
  EXPECT_GT(card.heightForWidth(300), closed);

  // Layout vertical stays a tile at any width.
  RelayCard2W tile(on, RelayCardSize::small, RelayCardLayout::vertical);
  tile.show();
  // 900 is far beyond the limit of 400, so only the vertical layout can be what keeps this card a
  // tile.
  tile.resize(900, tile.heightForWidth(900));
  EXPECT_FALSE(tile.isWide());
  EXPECT_EQ(RelayCardSizeConfig::of(RelayCardSize::small).iconSize, 30);
  EXPECT_EQ(RelayCardSizeConfig::of(RelayCardSize::medium).spacing, 12);
}

// Pins the hold time at 500 ms from both sides, using the virtual clock: 499 ms must not open the
// menu and 500 ms must.
TEST_F(RelayViewsTest, AHeldPressOpensTheMenuWhereItWasPressedAndAShortOneDoesNot) {
  QWidget* page = win->navigator->currentRoute()->widget();
  auto* card = new RelayCard2W(relay(1, QStringLiteral("On"), Status::connected),
                               RelayCardSize::medium, RelayCardLayout::automatic, page);
  card->setGeometry(20, 100, 440, card->heightForWidth(440));
  card->show();
  const QPoint at(60, 30);

  QTest::mousePress(card, Qt::LeftButton, {}, at);
  advance(std::chrono::milliseconds(499));
  QTest::mouseRelease(card, Qt::LeftButton, {}, at);
  // By now 499 + 600 ms have passed since the press, well over the hold time, so this shows that
  // the release cancelled the pending menu and did not merely come before it.
  advance(std::chrono::milliseconds(600));
  EXPECT_EQ(find<StyledPopupMenuContent>(), nullptr);

  QTest::mousePress(card, Qt::LeftButton, {}, at);
  // The button is still down here: the menu opens when the time is reached, not on release. The
  // release that follows must leave it open, since the same menu is inspected afterwards.
  advance(std::chrono::milliseconds(500));
  auto* menu = find<StyledPopupMenuContent>();
  ASSERT_NE(menu, nullptr);
  QTest::mouseRelease(card, Qt::LeftButton, {}, at);
  // The menu is placed in the coordinates of the window's root, so the press point is mapped there
  // before the expected corner is worked out.
  const QPointF tap = card->mapTo(win->root, at);
  EXPECT_EQ(menu->geometry().topLeft(),
            StyledPopupMenu::placement(tap, QSizeF(win->root->size()), 4).toPoint());
  QStringList labels;
  for (StyledMenuItemW* row : menu->rows()) {
    labels << row->item().label;
    EXPECT_EQ(row->sizeHint().height(), 48);
  }
  EXPECT_EQ(labels, (QStringList{"Connect", "Disconnect", "Disable"}));
  // A disabled entry ignores the tap and the menu stays.
  KitWindow::tap(menu->rows()[0]);
  EXPECT_NE(find<StyledPopupMenuContent>(), nullptr);
  EXPECT_TRUE(fake->requestsNamed(QStringLiteral("connectRelay")).isEmpty());
}

// Taps one menu entry per case and checks the request and the log line it causes, while the answer
// to the first request is held back for the whole loop.
TEST_F(RelayViewsTest, EachMenuEntryAsksTheWorkerOnceWithoutWaiting) {
  const QString odd = QStringLiteral("Odd\nname\x01");
  const auto on = relay(1, odd, Status::connected);
  const auto off = relay(2, QStringLiteral("Off"), Status::disconnected);
  struct Case {
    std::shared_ptr<RelayStateUI> relay;
    // Index into the menu's fixed order: 0 connect, 1 disconnect, 2 enable or disable.
    int row;
    const char* request;
    const char* logLine;
  } cases[] = {
      {off, 0, "connectRelay", "Connect Off (UI)"},
      {on, 1, "disconnectRelay", "Disconnect Odd\\u000aname\\u0001 (UI)"},
      {on, 2, "setRelayActive", "Disable Odd\\u000aname\\u0001 (UI)"},
  };
  QWidget* page = win->navigator->currentRoute()->widget();
  // Has to be in place before the loop, since the first case already sends `connectRelay`.
  testui::FakeWorkerBridge::Held held = fake->hold(QStringLiteral("connectRelay"));
  for (const Case& c : cases) {
    auto* card = new RelayCard2W(c.relay, RelayCardSize::small, RelayCardLayout::automatic, page);
    // Opens the menu directly, so no held press and no waiting time are needed here.
    card->openMenu(QPointF(10, 10));
    auto* menu = find<StyledPopupMenuContent>();
    ASSERT_NE(menu, nullptr);
    KitWindow::tap(menu->rows()[c.row]);
    // Advancing by zero runs the work that is already due without moving the clock on.
    advance(std::chrono::milliseconds(0));
    EXPECT_EQ(find<StyledPopupMenuContent>(), nullptr) << c.logLine;
    EXPECT_TRUE(logged(QString::fromLatin1(c.logLine))) << c.logLine;
    // The page owns the card, so without this the cards of earlier cases would pile up on it.
    delete card;
  }
  // Held unanswered: the menu closed anyway, and nothing waits on it.
  EXPECT_FALSE(held.released());
  for (const char* name : {"connectRelay", "disconnectRelay", "setRelayActive"}) {
    // One request per name, together with the total of 3 below, shows that no entry asked twice
    // and that nothing else was sent.
    EXPECT_EQ(fake->requestsNamed(QString::fromLatin1(name)).size(), 1) << name;
  }
  // Id 2 is the disconnected relay. `isActive` is false because the relay in the third case was
  // active, so its entry was "Disable".
  EXPECT_EQ(fake->lastArgs(QStringLiteral("connectRelay")).value("relayDbid").toLongLong(), 2);
  EXPECT_EQ(fake->lastArgs(QStringLiteral("setRelayActive")).value("isActive").toBool(), false);
  EXPECT_EQ(fake->requests.size(), 3);
  // Answers the held request and lets whatever was waiting for it finish before the test ends.
  held.release(true);
  advance(std::chrono::milliseconds(0));
}

// Compares two relays that can both be connected from the menu: one whose status says that no chat
// space uses it, and one that is simply disconnected. Only the first gets an explanation, but both
// requests go out.
TEST_F(RelayViewsTest, ARelayNoChatSpaceUsesSaysSoAndConnectSaysWhatItTakes) {
  const auto idle = relay(1, QStringLiteral("Idle"), Status::fatal_error_no_channels);
  const auto off = relay(2, QStringLiteral("Off"), Status::disconnected);
  RelayCard2W card(idle, RelayCardSize::medium);
  EXPECT_EQ(rowText(&card, "status"), QStringLiteral("No chat space uses this relay yet"));
  ASSERT_TRUE(RelayCard2W::menuEntries(*idle)[0].enabled);
  // Alerts are counted below, so the list has to start out empty.
  GlobalUIAlert::clearAlertList();
  // Filters the list anew on each call, so the same helper can count before and after the second
  // connect.
  const auto answered = [] {
    return GlobalUIAlert::alertList().filter(
        QStringLiteral("This relay connects once a chat space uses its pool"));
  };

  // Calls the action by its key and skips the menu, whose enabled state was checked above.
  card._handleMenuAction(QStringLiteral("connect"));
  advance(std::chrono::milliseconds(0));
  EXPECT_EQ(answered().size(), 1);
  // Still asked: a chat space may have joined since the relay last tried.
  EXPECT_EQ(fake->requestsNamed(QStringLiteral("connectRelay")).size(), 1);

  // The card is a temporary that is destroyed at the end of this statement, before the clock
  // advances, and its request still counts. The number of alerts stays at 1 while the requests go
  // to 2.
  RelayCard2W(off, RelayCardSize::medium)._handleMenuAction(QStringLiteral("connect"));
  advance(std::chrono::milliseconds(0));
  EXPECT_EQ(answered().size(), 1);
  EXPECT_EQ(fake->requestsNamed(QStringLiteral("connectRelay")).size(), 2);
}

// The active flag may change only after the worker has agreed: a refusal leaves it alone, while a
// true answer flips it and notifies listeners.
TEST_F(RelayViewsTest, ADisableAnsweredTrueTurnsTheRelayDisabledAndOffersEnable) {
  const auto on = relay(1, QStringLiteral("On"), Status::connected);
  int notified = 0;
  QObject::connect(state().appStateNotify.get(), &ChangeNotifier::changed, [&] { ++notified; });

  // The refusal is tried first, while the relay is still active, so an early local change would be
  // seen.
  fake->answer(QStringLiteral("setRelayActive"), false);
  AppActionsUI::setRelayActive(1, false);
  advance(std::chrono::milliseconds(0));
  EXPECT_TRUE(store().getRelayById(1)->relayData->isActive);  // refused: nothing changes

  // Built while the relay is active, to be compared at the end with a card built after the change.
  RelayCard2W before(on, RelayCardSize::medium);
  fake->answer(QStringLiteral("setRelayActive"), true);
  before._handleMenuAction(QStringLiteral("disable"));
  advance(std::chrono::milliseconds(0));
  // At least one notification is required; the exact number is left open.
  EXPECT_GE(notified, 1);
  // Looked up again in the store and not read through `on`, because the new state is what the
  // registry now holds.
  const auto now = store().getRelayById(1);
  EXPECT_FALSE(now->relayData->isActive);
  RelayCard2W after(now, RelayCardSize::medium);
  EXPECT_EQ(rowText(&after, "status"), QStringLiteral("disabled"));
  const auto menu = RelayCard2W::menuEntries(*now);
  EXPECT_EQ(menu[2].label, QStringLiteral("Enable"));
  // Both entries depend on the active flag, so a disabled relay offers nothing but "Enable".
  EXPECT_FALSE(menu[0].enabled || menu[1].enabled);
  // A card built before keeps what it was built from: the list rebuilds it.
  EXPECT_EQ(rowText(&before, "status"), QString());

  // A failing request must end in the log, with the call and the relay named, and must not escape
  // from the action.
  fake->fail(QStringLiteral("connectRelay"), QStringLiteral("Background service closed"));
  AppActionsUI::connectRelay(1);
  advance(std::chrono::milliseconds(0));
  EXPECT_TRUE(logged(QStringLiteral("connectRelay() relay 1: ")));
}

// Follows one sync from start to end through both widgets. Relay 4 is in the registry and relay 9
// is not, which covers a row with a name and a row with the fallback text.
TEST_F(RelayViewsTest, TheSpinnerShowsWhileRelaysSyncAndItsDialogClosesItselfWhenDone) {
  relay(4, QStringLiteral("Known"), Status::connected);
  QWidget* page = win->navigator->currentRoute()->widget();
  auto* spinner = new RelaySyncSpinnerW(page);
  EXPECT_FALSE(spinner->isSpinning());
  EXPECT_EQ(spinner->size(), QSize(0, 0));

  AppActionsUI::procRelaySyncStart(9, 5);
  // Checked without advancing the clock: the spinner reacts within the change signal itself.
  EXPECT_TRUE(spinner->isSpinning());
  EXPECT_EQ(spinner->toolTip(), QStringLiteral("Syncing messages\u2026"));
  EXPECT_EQ(spinner->width(), RelaySyncSpinnerW::kButtonSize);
  AppActionsUI::procRelaySyncStart(4, 120);

  spinner->press();
  auto* dialog = find<RelaySyncDialog>();
  ASSERT_NE(dialog, nullptr);
  // Relay 9 began first but is listed second, since the rows follow the id.
  EXPECT_EQ(dialog->rowTexts(), (QStringList{"Known\t120 msgs", "Relay 9\t5 msgs"}));
  AppActionsUI::procRelaySyncDone(4);
  EXPECT_EQ(dialog->rowTexts(), (QStringList{"Relay 9\t5 msgs"}));
  AppActionsUI::procRelaySyncDone(9);
  // The last entry has gone: the spinner disappears at once, while the dialog shows its closing
  // line.
  EXPECT_FALSE(spinner->isSpinning());
  EXPECT_EQ(dialog->rowTexts(), (QStringList{"All relays synced"}));
  EXPECT_EQ(win->navigator->routes().size(), 2);  // shown for the frame
  advance(std::chrono::milliseconds(VirtualTime::kFrameMs));
  EXPECT_EQ(find<RelaySyncDialog>(), nullptr);
  EXPECT_EQ(win->navigator->routes().size(), 1);
  // The page is current again, so the dialog closed its own route and nothing beneath it.
  EXPECT_EQ(win->navigator->currentRoute()->widget(), page);
}

// Brings both ways of closing together: emptying the map starts the dialog's timer, and OK is
// clicked before that timer can run. A second close that popped whatever lay on top would take the
// page `second` with it, which is why two pages are stacked under the dialog.
TEST_F(RelayViewsTest, OkInTheFrameThatEmptiedTheMapClosesOnlyTheDialog) {
  QWidget* first = win->navigator->currentRoute()->widget();
  QWidget* second = win->pushPage(QStringLiteral("/second"));
  AppActionsUI::procRelaySyncStart(9, 5);
  RelaySyncDialog::show(second);
  auto* dialog = find<RelaySyncDialog>();
  ASSERT_NE(dialog, nullptr);
  AppActionsUI::procRelaySyncDone(9);
  dialog->findChild<QPushButton*>(QStringLiteral("ok"))->click();
  // Two frames leave time for the timer as well as for the click. The routes go from 3 to 2, the
  // two pages.
  advance(std::chrono::milliseconds(VirtualTime::kFrameMs * 2));
  EXPECT_EQ(win->navigator->routes().size(), 2);
  EXPECT_EQ(win->navigator->currentRoute()->widget(), second);
  EXPECT_NE(first, second);

  // Opened onto an empty map, it closes by itself likewise.
  RelaySyncDialog::show(second);
  // The dialog is present right after show(), so even on an empty map it is seen before it closes.
  EXPECT_NE(find<RelaySyncDialog>(), nullptr);
  advance(std::chrono::milliseconds(VirtualTime::kFrameMs));
  EXPECT_EQ(win->navigator->routes().size(), 2);
}

// The names are chosen so that alphabetical order (Alpha, Mid, Zeta) differs from id order (Zeta,
// Alpha, Mid), which makes it visible which ordering a case used. Only relay 1 is connected, so a
// pool is online exactly when it contains that relay.
TEST_F(RelayViewsTest, PoolDetailsReadOnlineOrderAndCountsFromTheRegistry) {
  relay(1, QStringLiteral("Zeta"), Status::connected);
  relay(2, QStringLiteral("Alpha"), Status::fatal_error_auth);
  relay(3, QStringLiteral("Mid"), Status::error_connect);
  struct Case {
    const char* name;
    RelayPoolUI pool;
    bool online;
    QString heading;
    // An absent list expects the "No relays assigned" label, while an empty list expects neither
    // rows nor that label. The case with an empty priority list needs the second form: its heading
    // still counts the 2 assigned relays.
    std::optional<QStringList> rows;  // none: "No relays assigned"
  } cases[] = {
      {"no relays", pool({}), false, "Relays (0)", std::nullopt},
      {"only error states", pool({2, 3}), false, "Relays (2)", QStringList{"Alpha", "Mid"}},
      {"one connected", pool({3, 1, 2}), true, "Relays (3)", QStringList{"Alpha", "Mid", "Zeta"}},
      {"priority list wins", pool({3, 1, 2}, QList<qint64>{1, 3, 2}), true, "Relays (3)",
       QStringList{"Zeta", "Mid", "Alpha"}},
      {"empty priority list", pool({3, 1}, QList<qint64>{}), true, "Relays (2)", QStringList{}},
      {"unknown relay", pool({42, 2}), false, "Relays (2)",
       QStringList{"Relay 42 not found", "Alpha"}},
  };
  for (const Case& c : cases) {
    RelayPoolDetailsContent content(c.pool);
    // The online state is checked twice, in the function and in the icon's property, so the two
    // cannot drift apart.
    EXPECT_EQ(pooldetails::isRelayPoolOnline(c.pool), c.online) << c.name;
    EXPECT_EQ(content.findChild<QLabel*>(QStringLiteral("onlineIcon"))->property("online").toBool(),
              c.online)
        << c.name;
    EXPECT_EQ(content.findChild<QLabel*>(QStringLiteral("relaysHeading"))->text(), c.heading);
    // The label must exist exactly when the case has no list of rows.
    EXPECT_EQ(content.findChild<QLabel*>(QStringLiteral("noRelays")) != nullptr, !c.rows) << c.name;
    EXPECT_EQ(content.rowNames(), c.rows.value_or(QStringList())) << c.name;
    EXPECT_EQ(content.findChild<QLabel*>(QStringLiteral("mode"))->text(),
              QStringLiteral("Multi - Multiple relays"));
  }
  // The remaining modes are checked through the label function alone, since the loop above already
  // showed the text for `multi` in the widget.
  const std::pair<RelayMode, const char*> modes[] = {{RelayMode::single, "Single - Use one relay"},
                                                     {RelayMode::mirror, "Mirror - Send to all"},
                                                     {RelayMode::split, "Split - Distribute load"},
                                                     {RelayMode::backup, "Backup - Failover relay"},
                                                     {RelayMode::random, "Random - Random relay"}};
  for (const auto& [mode, label] : modes) {
    EXPECT_EQ(pooldetails::modeLabel(mode), QString::fromLatin1(label));
  }
}

// Thirty rows are more than the box may show, so it has to stop growing and scroll.
TEST_F(RelayViewsTest, PoolDetailsBoxStopsAt350AndTheHintToggles) {
  QList<qint64> many;
  for (int i = 1; i <= 30; ++i) {
    // Numbers are padded to two digits, as in "Relay 01", so that order by name agrees with order
    // by number.
    relay(i, QStringLiteral("Relay %1").arg(i, 2, 10, QLatin1Char('0')), Status::disconnected);
    many << i;
  }
  QWidget* page = win->navigator->currentRoute()->widget();
  auto* content = new RelayPoolDetailsContent(pool(many), page);
  content->setGeometry(0, 0, 400, 700);
  // Heights and the scroll range are read next, and Qt settles the layout when the widget is
  // shown.
  content->show();
  EXPECT_EQ(content->relayBox()->height(), RelayPoolDetailsContent::kMaxBoxHeight);
  // A range above zero means that the rows overflow the box and can be reached by scrolling; all
  // 30 exist.
  EXPECT_GT(content->relayBox()->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(content->rowNames().size(), 30);

  EXPECT_FALSE(content->hintShown());
  content->hintButton()->click();
  EXPECT_TRUE(content->hintShown());
  EXPECT_NE(content->findChild<QLabel*>(QStringLiteral("hint")), nullptr);
  content->hintButton()->click();
  // The hint label may outlive the click until pending work has run, so the clock is advanced by
  // zero before looking for it.
  advance(std::chrono::milliseconds(0));
  EXPECT_FALSE(content->hintShown());
  EXPECT_EQ(content->findChild<QLabel*>(QStringLiteral("hint")), nullptr);
}

// Covers the popup in a window narrower than the fixture's own, and then the dropdown, which has
// the same content but builds it only when opened.
TEST_F(RelayViewsTest, PoolPopupFitsANarrowWindowAndTheDropdownStartsClosed) {
  relay(1, QStringLiteral("Zeta"), Status::connected);
  // A second window with its own navigator, so the lookups below go through `narrow` and not
  // through find().
  KitWindow narrow(QSize(300, 600));
  QWidget* page = narrow.pushPage();
  showRelayPoolDetailsPopup(page, pool({1}));
  auto* popup = narrow.window->findChild<RelayPoolDetailsPopupContent*>();
  ASSERT_NE(popup, nullptr);
  EXPECT_LE(popup->width(), 285);
  // The height limit comes to 510 of the window's 600.
  EXPECT_LE(popup->height(), 600 * 0.85);
  EXPECT_EQ(popup->content()->rowNames(), QStringList{"Zeta"});
  popup->findChild<QToolButton*>(QStringLiteral("close"))->click();
  advance(std::chrono::milliseconds(0));
  EXPECT_EQ(narrow.window->findChild<RelayPoolDetailsPopupContent*>(), nullptr);
  // Only the page is left, so the close button removed the popup's route and no other.
  EXPECT_EQ(narrow.navigator->routes().size(), 1);

  // Closed means that no content exists at all, not that it is hidden: content() is null until
  // toggle() builds it and null again after the second toggle().
  RelayPoolDetailsDropdown dropdown(pool({1}));
  EXPECT_FALSE(dropdown.isExpanded());
  EXPECT_EQ(dropdown.content(), nullptr);
  EXPECT_EQ(
      static_cast<MaterialGlyph>(
          dropdown.findChild<QLabel*>(QStringLiteral("cloudIcon"))->property("glyph").toInt()),
      MaterialGlyph::cloudDone);
  dropdown.toggle();
  ASSERT_NE(dropdown.content(), nullptr);
  EXPECT_EQ(dropdown.content()->rowNames(), QStringList{"Zeta"});
  dropdown.toggle();
  EXPECT_EQ(dropdown.content(), nullptr);
}

}  // namespace
}  // namespace tzm

namespace tzm {
namespace {

// Pictures for people (TZM_GRABS=1): the cards in each arrangement and state, the sync dialog,
// the pool popup and dropdown, in the light and the dark theme.
class RelayViewsGalleryTest : public RelayViewsTest {
 protected:
  // Fills one window with every view in the given theme, saves a picture at three stages and
  // returns the colour of one card pixel. It undoes its changes to the sync map and the registry,
  // because the test calls it twice.
  QColor cardFill(ThemeMode mode) {
    const ThemeChoice choice{ThemeOptions::tessamir, mode, false};
    // The theme is set before any widget exists, since constructors such as that of
    // RelaySyncDialog read their colours from the current theme once.
    CurrentTheme::instance().set(choice, TzmThemeApplier::themeFor(choice));
    const QString tag = mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
    KitWindow gallery(QSize(900, 1000));
    QWidget* page = gallery.pushPage({}, KitTheme::color(ColorRole::surface));
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(10);
    const auto on = relay(1, QStringLiteral("Home relay"), Status::connected);
    // The three relays differ in age and state: connected and seen 7 minutes ago, failing and seen
    // 3 days ago (3 * 86400000 ms), and disabled and never connected.
    on->relayData->lastConnected = QDateTime::fromMSecsSinceEpoch(time.nowMs() - 7 * 60000);
    const auto failing = relay(2, QStringLiteral("Office relay"), Status::fatal_error_auth);
    failing->relayData->lastConnected = QDateTime::fromMSecsSinceEpoch(time.nowMs() - 3 * 86400000);
    const auto disabled = relay(3, QStringLiteral("Spare relay"), Status::not_active, false);
    auto* wideOn = new RelayCard2W(on, RelayCardSize::medium);
    layout->addWidget(wideOn);
    layout->addWidget(new RelayCard2W(failing, RelayCardSize::medium));
    layout->addWidget(new RelayCard2W(disabled, RelayCardSize::small));
    auto* narrow = new QHBoxLayout();
    for (const auto& r : {on, failing, disabled}) {
      auto* tile = new RelayCard2W(r, r == on ? RelayCardSize::medium : RelayCardSize::small,
                                   RelayCardLayout::vertical);
      // Two tiles are opened and the disabled one stays closed, so a single picture shows both
      // states.
      tile->setExpanded(r != disabled);
      narrow->addWidget(tile, 0, Qt::AlignTop);
    }
    layout->addLayout(narrow);
    auto* dropdown = new RelayPoolDetailsDropdown(pool({1, 2, 3}));
    dropdown->toggle();
    layout->addWidget(dropdown);
    layout->addStretch(1);
    gallery.window->show();
    advance(std::chrono::milliseconds(0));
    testui::saveGrab(gallery.window, QStringLiteral("cards_") + tag);

    AppActionsUI::procRelaySyncStart(1, 1200);
    // Relay 77 is not in the registry, so the picture includes a row with the fallback name.
    AppActionsUI::procRelaySyncStart(77, 35);
    RelaySyncDialog::show(page);
    advance(std::chrono::milliseconds(0));
    testui::saveGrab(gallery.window, QStringLiteral("sync_") + tag);
    // Closed before the syncs are ended, so the dialog is not left to close itself over the next
    // picture.
    closeModalOf(gallery.window->findChild<RelaySyncDialog*>());
    AppActionsUI::procRelaySyncDone(1);
    AppActionsUI::procRelaySyncDone(77);

    showRelayPoolDetailsPopup(page,
                              pool({1, 2, 3, 99}, QList<qint64>{2, 1, 3, 99}, RelayMode::backup));
    advance(std::chrono::milliseconds(0));
    testui::saveGrab(gallery.window, QStringLiteral("pool_popup_") + tag);
    // The point lies 4 px inside the card's left edge and is mapped to the window, since the whole
    // window is grabbed.
    const QColor fill = gallery.grab().pixelColor(wideOn->mapTo(gallery.window, QPoint(4, 20)));
    // Both maps are emptied so that the second theme starts from the same state as the first.
    store().relayStateOnMap.clear();
    store().relayStateOffMap.clear();
    return fill;
  }
};

// Compares only lightness and not exact colours, so the palettes can change as long as the light
// theme's card stays lighter than the dark one's.
TEST_F(RelayViewsGalleryTest, CardsDialogAndPoolViewsInBothThemes) {
  const QColor light = cardFill(ThemeMode::light);
  const QColor dark = cardFill(ThemeMode::dark);
  EXPECT_GT(light.lightness(), dark.lightness());
}

}  // namespace
}  // namespace tzm
