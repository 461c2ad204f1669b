// The add-relay sheet, the relay-pool editor and the Relays page over the UI store and a scripted
// worker in virtual time; the sheet's connection test against a loopback relay.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

#include "tessamir/input/input_text_abstract.h"
#include "tessamir/mixins/alert_capable_mixin.h"
#include "tessamir/relayz/relay_add_w.h"
#include "tessamir/relayz/relay_card2_w.h"
#include "tessamir/relayz/relay_list_page.h"
#include "tessamir/relayz/relay_notifiers.h"
#include "tessamir/relayz/relay_order_list_w.h"
#include "tessamir/relayz/relay_overlay_layer.h"
#include "tessamir/relayz/relay_pool_details.h"
#include "tessamir/relayz/relay_pool_edit_w.h"
#include "tessamir/relayz/relay_pool_order.h"
#include "tessamir/ui_utilz/animation_controller.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/ui_utilz/tzm_theme_applier.h"
#include "tessamir/widgetz/dynamic_list_widget.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/styled_popup_menu_content.h"
#include "testing/relay/test_relay.h"
#include "testing/ui/channel_views_test_support.h"
#include "testing/ui/grabs.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using Status = RelayConnectionStatus;
using testui::KitWindow;
using testui::VirtualTime;

// Has to pass the token input's twelve-character minimum, and has to be text that no other log
// line contains, because several tests search the log for it to show that the token was not
// written there.
constexpr const char* kToken = "relay-access-token-1";

// Fixture that fills the UI store directly and scripts the worker's replies. A reply has to be set
// with fake->answer before the step that sends its request; advance then runs virtual time so that
// the reply, its banner and the closing animations take effect before the checks.
class RelayScreensTest : public testui::ChannelViewsTest {
 protected:
  // Inserts straight into the map that matches the status. The insert by itself does not refill an
  // open page or editor, so tests follow it with setRelayActive or refreshRelays. The port comes
  // from the dbid, so relay 3 listens on 4003.
  std::shared_ptr<RelayStateUI> relay(qint64 dbid, const QString& name,
                                      Status status = Status::disconnected) {
    auto data =
        std::make_shared<RelayData>(dbid, name, QStringLiteral("relay.example"), 4000 + dbid,
                                    QString::fromLatin1(kToken), 60, QStringLiteral("cuid"));
    auto state = std::make_shared<RelayStateUI>(data, status);
    (status == Status::connected ? store().relayStateOnMap : store().relayStateOffMap)
        .insert(dbid, state);
    return state;
  }

  // Returns the store's own entry, not the temporary passed in, so a test sees the same pool
  // object that the registry later updates. Without modeData the pool's mode data stays null,
  // which is a different case from mode data holding an empty priority list.
  std::shared_ptr<RelayPoolUI> pool(qint64 dbid, const QString& name, const QList<qint64>& relays,
                                    std::optional<RelayPoolModeData> modeData = std::nullopt) {
    auto data = std::make_shared<RelayPoolData>(dbid, name, RelayMode::multi);
    data->relayDbIdList = relays;
    // A fresh copy per pool, so an edit can't reach back into the test's case table.
    if (modeData) data->relayModeData = std::make_shared<RelayPoolModeData>(*modeData);
    store().addRelayPool(RelayPoolUI(data));
    return *store().relayPoolMap.find(dbid);
  }

  // Each list is optional on its own: nullopt means the list is absent, while an empty list is a
  // present value, and the order rules treat the two differently.
  static RelayPoolModeData modeData(std::optional<QList<qint64>> byDbid,
                                    std::optional<QList<qint64>> byKey = std::nullopt) {
    RelayPoolModeData d;
    d.relayDbIdPriorityList = std::move(byDbid);
    d.relayPriorityIdList = std::move(byKey);
    return d;
  }

  // The sheet's inputs filled with a valid relay, then `index` with `text`.
  static void fill(RelayAddW* sheet, int port, int index = -1, const QString& text = {}) {
    // All the inputs get valid values first and the override comes last, so when validation fails
    // only the overridden input can be the cause. With index -1 the valid set is left as it is.
    InputFormManager& form = sheet->formManager();
    form.setValue(RelayAddW::kName, QStringLiteral("Loop relay"));
    form.setValue(RelayAddW::kHost, QStringLiteral("127.0.0.1"));
    form.setValue(RelayAddW::kPort, QString::number(port));
    form.setValue(RelayAddW::kToken, QString::fromLatin1(kToken));
    if (index >= 0) form.setValue(index, text);
  }

  // Decodes the map the worker received, so the checks on it also cover writing the pool to a map
  // and reading it back. It reads the latest updateRelayPool request only.
  RelayPoolData sentPool() const {
    return RelayPoolData::fromMap(fake->lastArgs("updateRelayPool").value("pool").toMap());
  }

  // The page as the route shows it, on the window.
  RelayListPage* openPage() {
    // The route is pushed without a transition, and the zero advance lets the page get built. The
    // cast below gives null if the current route shows some other widget.
    win->navigator->push(AlertCapableMixin::_createInstantPageRoute(
        [] { return new RelayListPage(); }, QStringLiteral("/RelayListPage")));
    advance(0ms);
    auto* page = qobject_cast<RelayListPage*>(win->navigator->currentRoute()->widget());
    return page;
  }

  // The headers of the ONLINE rows, as the rows show them.
  static QStringList onlineHeaders(RelayListPage* page) {
    // Rows without a heading give an empty string, so {"Offline", ""} means two rows under a
    // single heading.
    QStringList headers;
    for (int i = 0; i < page->onlineNotify()->rowCount(); ++i) {
      headers << page->onlineNotify()->headerFor(i);
    }
    return headers;
  }
};

TEST_F(RelayScreensTest, AddRelayInputsFollowTheirRules) {
  auto* sheet = new RelayAddW();
  this->sheet(sheet);
  // The longest accepted name. Padded with a space on each side it has 130 characters and still
  // passes, while 129 letters fail, so the length is counted after trimming. In the same way "  ab
  // " counts as two characters and is refused.
  const QString name128(128, QLatin1Char('n'));
  const struct {
    int input;
    QString text;
    bool valid;
  } cases[] = {
      {RelayAddW::kName, QStringLiteral("  ab  "), false},
      {RelayAddW::kName, QStringLiteral("  abc  "), true},
      {RelayAddW::kName, QStringLiteral(" ") + name128 + QStringLiteral(" "), true},
      {RelayAddW::kName, name128 + QLatin1Char('n'), false},
      {RelayAddW::kToken, QString(11, QLatin1Char('t')), false},
      {RelayAddW::kToken, QString(12, QLatin1Char('t')), true},
      // The kit's port input refuses values below 1: no relay listens on port 0.
      {RelayAddW::kPort, QStringLiteral("0"), false},
      {RelayAddW::kPort, QStringLiteral("65535"), true},
      {RelayAddW::kPort, QStringLiteral("65536"), false},
      {RelayAddW::kPort, QStringLiteral("000080"), false},
      {RelayAddW::kPort, QStringLiteral("-1"), false},
      {RelayAddW::kPort, QStringLiteral("8a"), false},
      {RelayAddW::kHost, QStringLiteral("256.1.1.1"), false},
      {RelayAddW::kHost, QStringLiteral("1.2.3.4"), true},
      {RelayAddW::kHost, QStringLiteral("localhost"), false},
      {RelayAddW::kHost, QStringLiteral("relay.ab"), true},
      {RelayAddW::kHost, QStringLiteral("a.b1"), false},
  };
  for (const auto& c : cases) {
    // Every pass refills the whole form, so the bad text of one case can't make the next one fail.
    fill(sheet, 7000, c.input, c.text);
    EXPECT_EQ(sheet->formManager().validateAll(), c.valid)
        << c.input << " " << c.text.toStdString();
  }
  // The token is masked; the record takes trimmed values and the sheet's relay-side id.
  fill(sheet, 7000, RelayAddW::kName, QStringLiteral("  Loop  "));
  auto* token = sheet->formManager().inputs().at(RelayAddW::kToken)->controller();
  EXPECT_EQ(token->echoMode(), QLineEdit::Password);
  ASSERT_TRUE(sheet->formManager().validateAll());
  // Read only after validateAll has passed. The dbid of -1 marks a relay that has not been stored
  // yet.
  const RelayData record = sheet->relayRecord();
  EXPECT_EQ(record.name, QStringLiteral("Loop"));
  EXPECT_EQ(record.port, 7000);
  EXPECT_EQ(record.dbid, -1);
  EXPECT_EQ(record.timeout, 0);
  EXPECT_EQ(record.userCUID, sheet->rcuid());
  EXPECT_FALSE(record.notifySupported || record.notifyEnabled);
  EXPECT_TRUE(record.isActive);
  // The record's text form leaves the token out, so logging a record doesn't expose it.
  EXPECT_FALSE(record.toString().contains(QString::fromLatin1(kToken)));
}

TEST_F(RelayScreensTest, AddGoesIntoTheChosenPoolOrNoneAndKeepsTheSheetOnFailure) {
  pool(3, QStringLiteral("Home"), {});
  pool(4, QStringLiteral("Work"), {});
  int closes = 0;
  std::shared_ptr<RelayStateUI> created;
  // The first callback counts closes and the second receives the created relay. Counting shows
  // both that a failure leaves the sheet open and that a success closes it exactly once.
  auto* sheet = new RelayAddW([&] { ++closes; }, [&](auto r) { created = r; });
  this->sheet(sheet);
  ASSERT_NE(sheet->poolDropdown(), nullptr);
  EXPECT_EQ(sheet->poolDropdown()->placeholderText(), QStringLiteral("Select Relay Pool"));
  EXPECT_EQ(sheet->poolDropdown()->count(), 2);
  fill(sheet, 7001);

  // Refused by the worker: the sheet stays with its inputs.
  fake->answer("addRelayOnly", qint64(-1));
  // With no pool chosen the request is addRelayOnly. The scripted -1 takes the place of a new dbid
  // and stands for a refusal.
  sheet->_buttonPressedAddRelay();
  advance(0ms);
  EXPECT_TRUE(banners().contains(QStringLiteral("Failed to add relay")));
  EXPECT_EQ(closes, 0);
  EXPECT_FALSE(sheet->isAdding());
  EXPECT_EQ(sheet->formManager().getValue(RelayAddW::kName), QStringLiteral("Loop relay"));

  // Emits the signal directly, since QComboBox sends activated only for a user's choice and not
  // when the index is set from code. Index 1 is the second pool, "Work", with dbid 4.
  sheet->poolDropdown()->activated(1);
  ASSERT_TRUE(sheet->selectedPool());
  // Choosing a pool changes the request's name as well as its arguments, so the reply has to be
  // scripted under addRelayAddToPools.
  fake->answer("addRelayAddToPools", qint64(12));
  sheet->_buttonPressedAddRelay();
  advance(0ms);
  EXPECT_EQ(fake->lastArgs("addRelayAddToPools").value("relayPoolDbids").toList(),
            QVariantList{qint64(4)});
  // Stops the test here if the callback did not run, because the next line dereferences the relay.
  ASSERT_TRUE(created);
  EXPECT_EQ(created->relayData->dbid, 12);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(banners().contains(QStringLiteral("Relay added successfully")));
  // The access token reaches no log line.
  EXPECT_TRUE(logged(QStringLiteral("[AAUI] addRelayAddToPools()")));
  // The check before this one shows that the log was being captured, so the missing token is not
  // just the result of an empty log.
  EXPECT_FALSE(logged(QString::fromLatin1(kToken)));

  // A preselected pool: no dropdown, always that pool.
  auto* preset = new RelayAddW({}, {}, qint64(3));
  this->sheet(preset);
  EXPECT_EQ(preset->poolDropdown(), nullptr);
  fill(preset, 7002);
  fake->answer("addRelayAddToPools", qint64(13));
  preset->_buttonPressedAddRelay();
  advance(0ms);
  // Pool 3 is sent although nothing was selected on this sheet: the preselected dbid takes the
  // place of the dropdown's choice.
  EXPECT_EQ(fake->lastArgs("addRelayAddToPools").value("relayPoolDbids").toList(),
            QVariantList{qint64(3)});
}

// Real network calls over loopback, so this test mixes two clocks: qWaitFor and qWait run the
// event loop in real time for the calls, and advance moves virtual time for the banners and the
// sheet's closing.
TEST_F(RelayScreensTest, ConnectionTestAgainstTheLoopbackRelay) {
  testrelay::TestRelayOptions options;
  options.accessToken = kToken;
  testrelay::TestRelay loop(options);
  const int port = loop.start();
  ASSERT_GT(port, 0);
  // Starting a relay and stopping it again yields a port number with no listener behind it, which
  // gives the connection error case without a fixed port that might be in use.
  testrelay::TestRelay closed;
  const int closedPort = closed.start();
  ASSERT_GT(closedPort, 0);
  closed.stop();

  auto* sheet = new RelayAddW();
  this->sheet(sheet);
  const auto testWith = [&](int p, const QString& token, const QString& expected) {
    fill(sheet, p, RelayAddW::kToken, token);
    // Started before the button press, so the elapsed time covers the whole connection test.
    const QElapsedTimer timer = [] {
      QElapsedTimer t;
      t.start();
      return t;
    }();
    sheet->_buttonPressedTestRelay();
    // Checked right after the press: the testing state has to be set before the first wait, or the
    // qWaitFor below would return at once and the banner check would run too early.
    EXPECT_TRUE(sheet->isTesting());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->isTesting(); }, 10000));
    // Tighter than the ten-second wait above, which is only there to keep a hanging test from
    // blocking the run.
    EXPECT_LT(timer.elapsed(), 5500);
    advance(0ms);
    EXPECT_TRUE(banners().contains(expected)) << expected.toStdString();
  };
  testWith(port, QString::fromLatin1(kToken), QStringLiteral("Relay connection successful!"));
  testWith(port, QStringLiteral("the-wrong-token"),
           QStringLiteral("authentication error, check auth token"));
  testWith(closedPort, QString::fromLatin1(kToken),
           QStringLiteral("connection error, check host/port"));
  // Both knocks that reached the relay named the sheet's id.
  EXPECT_EQ(loop.core().callCount(testrelay::RelayMethod::KnockKnock), 2);
  const auto knock =
      loop.core().lastRequest<messaging::KnockKnockRequest>(testrelay::RelayMethod::KnockKnock);
  ASSERT_TRUE(knock);
  EXPECT_EQ(QString::fromStdString(knock->useruuid()), sheet->rcuid());
  EXPECT_FALSE(logged(QString::fromLatin1(kToken)));

  // A sheet closed during its test: the test still ends and releases its client.
  loop.faults().stall(testrelay::RelayMethod::KnockKnock);
  fill(sheet, port);
  sheet->_buttonPressedTestRelay();
  closeModalOf(sheet);
  // Lets the closing run finish while the call is still held. From here on the sheet may be gone,
  // so the test must not use its pointer and watches the log instead of isTesting().
  advance(400ms);
  // Real time for the request to reach the stalled relay before it is released.
  QTest::qWait(50);
  loop.faults().release(testrelay::RelayMethod::KnockKnock);
  EXPECT_TRUE(QTest::qWaitFor([&] { return logged(QStringLiteral("[GRPC] knockKnock stop")); }));
  // Leaves time for what follows the log line to finish before the relay goes out of scope.
  QTest::qWait(100);
}

// The drop index refers to the list before the move. For 0 to 2 the target becomes 1 once the row
// is taken out, giving {2, 1, 3}. For 1 to 2 it becomes 1 again, and 1 to 1 is not lowered at all,
// so both leave the order alone.
TEST_F(RelayScreensTest, DropIndexRule) {
  const struct {
    int from, to;
    QList<qint64> expected;
  } cases[] = {
      {0, 3, {2, 3, 1}},                     // the first below the third
      {2, 0, {3, 1, 2}},                     // the third to the top
      {1, 1, {1, 2, 3}}, {1, 2, {1, 2, 3}},  // just below itself
      {0, 2, {2, 1, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(poolorder::moved({1, 2, 3}, c.from, c.to), c.expected) << c.from << "->" << c.to;
  }
}

TEST_F(RelayScreensTest, PoolEditorDragsByTheHandleOnly) {
  // The relays have to be in the store, since a row whose relay is unknown gets no handle.
  for (qint64 id : {1, 2, 3}) relay(id, QStringLiteral("R") + QString::number(id));
  auto* editor = new RelayPoolEditW(pool(5, QStringLiteral("P"), {1, 2, 3}), true);
  sheet(editor);
  RelayOrderListW* list = editor->orderList();
  ASSERT_NE(list, nullptr);
  QWidget* handle = list->handle(0);
  ASSERT_NE(handle, nullptr);
  // A press on the row elsewhere starts nothing.
  QTest::mousePress(list->row(0), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(list->row(0), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(editor->relayList(), (QList<qint64>{1, 2, 3}));

  // Sends press, move and release straight to the handle, so each is handled before the next line
  // runs and no real cursor is needed. The target is given in the list content's coordinates and
  // mapped to the handle, which is the widget receiving the events.
  const auto drag = [&](int index, QPoint inContent) {
    QWidget* h = list->handle(index);
    const QPoint at = h->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, h->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(h, &press);
    const QPoint to = h->mapFrom(list->widget(), inContent);
    // Follows Qt's convention for moves: no button caused the event, but the left one is listed as
    // held down.
    QMouseEvent move(QEvent::MouseMove, to, h->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(h, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, h->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, {});
    QApplication::sendEvent(h, &release);
    // A drop changes the order and may replace the list widget, so the pointer is fetched again
    // before the next drag uses it.
    list = editor->orderList();
  };
  // A point just inside the lower edge of the last row is a drop at index 3, so relay 1 goes to
  // the end.
  drag(0, list->row(2)->geometry().bottomLeft() + QPoint(5, -1));
  EXPECT_EQ(editor->relayList(), (QList<qint64>{2, 3, 1}));
  // Just inside the upper edge of the first row is a drop at index 0, which brings relay 1 back to
  // the top and restores the starting order.
  drag(2, list->row(0)->geometry().topLeft() + QPoint(5, 1));
  EXPECT_EQ(editor->relayList(), (QList<qint64>{1, 2, 3}));
}

TEST_F(RelayScreensTest, SavedEditsCarryTheRightModeData) {
  // Relay 4 is in the store but not in the pool, which makes it the candidate that the "added"
  // case needs.
  for (qint64 id : {1, 2, 3, 4}) relay(id, QStringLiteral("R") + QString::number(id));
  // Each case gives the pool's stored mode data, an edit, whether the order then counts as
  // changed, and the two lists the save has to send. The empty priority list counts as changed
  // with no edit: the editor shows {1, 2, 3}, while the pool's own order is the empty list.
  const struct {
    const char* what;
    std::optional<RelayPoolModeData> modeData;
    std::function<void(RelayPoolEditW*)> edit;
    bool changed;
    std::optional<QList<qint64>> savedPriority;
    std::optional<QList<qint64>> savedKeys;
  } cases[] = {
      {"same", modeData(QList<qint64>{1, 2, 3}, QList<qint64>{7, 8, 9}), [](auto*) {}, false,
       QList<qint64>{1, 2, 3}, QList<qint64>{7, 8, 9}},
      {"name only", modeData(QList<qint64>{1, 2, 3}, QList<qint64>{7, 8, 9}),
       [](RelayPoolEditW* e) { e->formManager().setValue(0, QStringLiteral("Renamed")); }, false,
       QList<qint64>{1, 2, 3}, QList<qint64>{7, 8, 9}},
      {"reordered", modeData(QList<qint64>{1, 2, 3}, QList<qint64>{7, 8, 9}),
       [](RelayPoolEditW* e) { e->moveRelay(0, 3); }, true, QList<qint64>{2, 3, 1},
       QList<qint64>{7, 8, 9}},
      {"added", modeData(QList<qint64>{1, 2, 3}),
       [](RelayPoolEditW* e) {
         // Adding takes the dropdown's current selection, so the relay has to be selected first.
         e->selectRelay(4);
         e->addSelectedRelay();
       },
       true, QList<qint64>{1, 2, 3, 4}, std::nullopt},
      {"removed", modeData(QList<qint64>{1, 2, 3}, QList<qint64>{7, 8, 9}),
       [](RelayPoolEditW* e) { e->removeRelay(2); }, true, QList<qint64>{1, 3},
       QList<qint64>{7, 8, 9}},
      {"empty priority list with relays", modeData(QList<qint64>{}), [](auto*) {}, true,
       QList<qint64>{1, 2, 3}, std::nullopt},
      {"no mode data", std::nullopt, [](auto*) {}, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Reuses dbid 5, so each case starts from a pool with its original name and order instead of
    // the result of the previous save.
    auto p = pool(5, QStringLiteral("Pool five"), {1, 2, 3}, c.modeData);
    auto* editor = new RelayPoolEditW(p, true);
    sheet(editor);
    // Holds for every case, including the one with the empty priority list, where the relay list
    // is shown instead.
    EXPECT_EQ(editor->relayList(), (QList<qint64>{1, 2, 3}));
    c.edit(editor);
    EXPECT_EQ(editor->_relayOrderChanged(), c.changed);
    // A copy taken before the save, because a successful save closes the sheet and relayList()
    // returns a reference into the editor.
    const QList<qint64> edited = editor->relayList();
    fake->answer("updateRelayPool", true);
    editor->_buttonPressedSave();
    advance(0ms);
    const RelayPoolData saved = sentPool();
    EXPECT_EQ(saved.dbid, 5);
    EXPECT_EQ(saved.uuid, p->relayPoolData->uuid);
    EXPECT_EQ(saved.relayDbIdList, edited);
    // Mode data is sent if the pool had some or if the order changed. Only the "no mode data" case
    // meets neither condition, and its save must not invent any.
    ASSERT_EQ(saved.relayModeData != nullptr, c.modeData.has_value() || c.changed);
    if (saved.relayModeData) {
      // Compares optionals, so a list that is absent and one that is present but empty do not
      // count as equal.
      EXPECT_EQ(saved.relayModeData->relayDbIdPriorityList, c.savedPriority);
      EXPECT_EQ(saved.relayModeData->relayPriorityIdList, c.savedKeys);
    }
    // The registry's pool takes the saved record.
    EXPECT_EQ(store().relayPoolMap.find(5)->get()->relayPoolData->name, saved.name);
    // Lets the saved sheet finish closing before the next case opens its own.
    advance(400ms);
  }
}

TEST_F(RelayScreensTest, NewPoolNeedsARelayAnEditedOneDoesNot) {
  // In add mode there is no pool to read from, so the editor starts with its defaults: single mode
  // and no relays.
  auto* editor = new RelayPoolEditW(nullptr, false);
  sheet(editor);
  EXPECT_EQ(editor->selectedMode(), RelayMode::single);
  EXPECT_EQ(editor->modeDropdown()->count(), 6);
  EXPECT_EQ(editor->modeDropdown()->itemText(5), QStringLiteral("Random - Random relay"));
  EXPECT_EQ(editor->relayDropdown()->placeholderText(), QStringLiteral("All relays assigned"));
  // With no relays in the store there is nothing to choose, so the dropdown is disabled and its
  // placeholder says so.
  EXPECT_FALSE(editor->relayDropdown()->isEnabled());
  // This editor was built without an onRequestAddRelay callback and has no create button; the one
  // opened by the page has it.
  EXPECT_EQ(editor->createRelayButton(), nullptr);
  editor->formManager().setValue(0, QStringLiteral("New pool"));
  // Refused before anything is sent, which is why no reply is scripted for this save.
  editor->_buttonPressedSave();
  advance(0ms);
  EXPECT_TRUE(banners().contains(QStringLiteral("Add a relay to the pool")));
  EXPECT_TRUE(fake->requestsNamed("addRelayPool").isEmpty());

  // Every mode can be chosen; the new pool's lists are its relays.
  relay(1, QStringLiteral("One"));
  // The relay was put into the map without any notice to the editor, so its candidates have to be
  // read again before relay 1 can be selected.
  editor->refreshRelays();
  EXPECT_EQ(editor->relayDropdown()->placeholderText(), QStringLiteral("Select relay"));
  editor->selectMode(RelayMode::backup);
  editor->selectRelay(1);
  editor->addSelectedRelay();
  // Unlike an update, which is answered with a bool, adding is answered with the stored pool, here
  // under the worker's dbid 9. The request itself still carries -1.
  fake->answer("addRelayPool",
               std::optional<RelayPoolUI>(RelayPoolUI(std::make_shared<RelayPoolData>(
                   9, QStringLiteral("New pool"), RelayMode::backup))));
  editor->_buttonPressedSave();
  advance(0ms);
  const RelayPoolData sent =
      RelayPoolData::fromMap(fake->lastArgs("addRelayPool").value("pool").toMap());
  EXPECT_EQ(sent.dbid, -1);
  EXPECT_EQ(sent.relayMode, RelayMode::backup);
  EXPECT_EQ(sent.relayDbIdList, QList<qint64>{1});
  ASSERT_TRUE(sent.relayModeData);
  EXPECT_EQ(sent.relayModeData->relayDbIdPriorityList, QList<qint64>{1});
  // The keys are left absent, not sent as an empty list, because the editor knows the new pool's
  // relays only by dbid.
  EXPECT_EQ(sent.relayModeData->relayPriorityIdList, std::nullopt);
  EXPECT_TRUE(banners().contains(QStringLiteral("Relay pool created successfully")));

  // An edited pool may lose all its relays; an unknown relay cannot be dragged or removed.
  auto edited = pool(6, QStringLiteral("Old"), {1, 77});
  auto* edit = new RelayPoolEditW(edited, true);
  sheet(edit);
  RelayOrderListW* list = edit->orderList();
  // Row 1 is relay 77, which is in the pool's list but not in the store.
  EXPECT_EQ(list->handle(1), nullptr);
  EXPECT_EQ(list->removeButton(1), nullptr);
  EXPECT_TRUE(list->row(1)->findChild<QLabel*>()->text() == QStringLiteral("Relay 77 not found"));
  edit->removeRelay(1);
  // The row offers no button for 77, but the method works on the dbid alone; the empty list sent
  // below shows that it took the relay out.
  edit->removeRelay(77);
  fake->answer("updateRelayPool", true);
  edit->_buttonPressedSave();
  advance(0ms);
  EXPECT_TRUE(sentPool().relayDbIdList.isEmpty());
  EXPECT_TRUE(banners().contains(QStringLiteral("Relay pool updated successfully")));
}

// Covers the tab colours, the list behind each tab, and the headings as relays come online.
TEST_F(RelayScreensTest, PageTabsHeadingsAndPoolOrder) {
  RelayListPage* page = openPage();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->tab(), RelayTab::online);
  EXPECT_EQ(page->tabColor(RelayTab::online), KitTheme::color(ColorRole::primary));
  EXPECT_EQ(page->tabColor(RelayTab::pools), QColor(Qt::gray));
  EXPECT_EQ(page->tabColor(RelayTab::list), QColor(Qt::gray));
  EXPECT_EQ(page->list()->objectName(), QStringLiteral("online_list"));
  // No relays: empty and without headings.
  EXPECT_EQ(page->onlineNotify()->rowCount(), 0);
  EXPECT_EQ(page->abcNotify()->rowCount(), 0);
  // While the page is open the store holds the page's own notifier, which is how a change in the
  // registry reaches these lists.
  EXPECT_TRUE(store().relayABCNotify == page->abcNotify());
  EXPECT_TRUE(logged(QStringLiteral("[RelayPage] initState called in RelayListPage")));
  EXPECT_TRUE(logged(QStringLiteral("[RelayPage] didChangeDependencies called in RelayListPage")));

  // The registry refills the page's lists: none connected gives "Offline" first.
  relay(1, QStringLiteral("Beta"));
  relay(2, QStringLiteral("Alpha"));
  // Relay 2 was inserted without a notice of its own, yet it gets a row, since the refill reads
  // the whole registry.
  store().setRelayActive(1, true);
  EXPECT_EQ(onlineHeaders(page), (QStringList{"Offline", ""}));
  relay(3, QStringLiteral("Gamma"), Status::connected);
  store().setRelayActive(3, true);
  // Three rows: the connected relay under "Online", then the other two sharing "Offline", with the
  // heading only on the first of them.
  EXPECT_EQ(onlineHeaders(page), (QStringList{"Online", "Offline", ""}));

  page->selectTab(RelayTab::pools);
  EXPECT_EQ(page->tabColor(RelayTab::pools), KitTheme::color(ColorRole::primary));
  EXPECT_EQ(page->tabColor(RelayTab::online), QColor(Qt::gray));
  EXPECT_EQ(page->list()->objectName(), QStringLiteral("pools_list"));
  page->selectTab(RelayTab::list);
  EXPECT_EQ(page->list()->objectName(), QStringLiteral("list_list"));
  advance(0ms);
  // Name order puts "Alpha" first although its dbid is the higher one.
  EXPECT_EQ(page->abcNotify()->rowAt(0)->relayData->name, QStringLiteral("Alpha"));
}

TEST_F(RelayScreensTest, CardsCountTheChatSpacesLeftAfterADeleteAndAJoin) {
  const auto r = relay(1, QStringLiteral("R"));
  pool(1, QStringLiteral("P"), {1});
  // The relay is the object the store holds, so these two chat spaces are already there when the
  // page builds its card.
  r->channels = {channel(7, {}, 1), channel(8, {}, 1)};
  RelayListPage* page = openPage();
  ASSERT_TRUE(page);
  page->selectTab(RelayTab::list);
  advance(0ms);
  // The card the list shows now (a refill replaces it in its row).
  const auto shown = [&] {
    QWidget* row = page->list()->rowWidget(0);
    QLayout* column = row ? row->layout() : nullptr;
    auto* card = column ? qobject_cast<RelayCard2W*>(column->itemAt(column->count() - 1)->widget())
                        : nullptr;
    return card ? card->rowText(u"channels") : QStringLiteral("no card");
  };
  EXPECT_EQ(shown(), QStringLiteral("channels: 2"));

  fake->answer(QStringLiteral("deleteChannel"), true);
  start(AppActionsUI::deleteChannel(7, false, false));
  advance(0ms);
  EXPECT_EQ(shown(), QStringLiteral("channels: 1"));

  ChannelData made;
  made.name = QStringLiteral("Made");
  // Pool 1 contains relay 1, so a chat space made in that pool adds to this relay's count.
  made.relayPoolDbid = 1;
  fake->answer(QStringLiteral("addChannel"), qint64(9));
  start(AppActionsUI::addChannel(made));
  advance(0ms);
  EXPECT_EQ(shown(), QStringLiteral("channels: 2"));

  // Joined by invite while the relay came online: it keeps the chat spaces it had.
  ChannelStateUI joined(12, SomebodyStateUI(QStringLiteral("me")), QStringLiteral("Joined"), {},
                        1, QStringLiteral("uuid-joined"));
  // A separate state with the same relay data and no chat spaces. If the store simply took it
  // over, the count would fall to the joined one alone.
  RelayStateUI online(std::make_shared<RelayData>(*r->relayData), Status::connected);
  const IsoSharePkgResult result = IsoSharePkgResult::fromObjects(
      {joined.toMap()}, (*store().relayPoolMap.find(1))->toMap(), {online.toMap()});
  store().procIsoSharePkgResult(result);
  store().procIsoSharePkgResult(result);  // the same chat space counts once
  advance(0ms);
  // The registry still holds the same object after the join. Its count is the two chat spaces from
  // before plus the joined one: 3, not 4, although the result was processed twice.
  EXPECT_EQ(store().getRelayById(1), r);
  EXPECT_EQ(shown(), QStringLiteral("channels: 3"));
}

TEST_F(RelayScreensTest, PoolsSwitchToNameOrderAtTheFirstRefillAndShowAnUpdatedName) {
  pool(1, QStringLiteral("Zulu"), {});
  pool(2, QStringLiteral("Alpha"), {});
  RelayListPage* page = openPage();
  const auto names = [&] {
    QStringList n;
    for (int i = 0; i < page->poolNotify()->rowCount(); ++i) {
      n << page->poolNotify()->rowAt(i)->relayPoolData->name;
    }
    return n;
  };
  // Before any refill the page shows the pools in the order in which they were added.
  EXPECT_EQ(names(), (QStringList{"Zulu", "Alpha"}));
  relay(1, QStringLiteral("R"));
  // A change to a relay is enough to refill the pool list too.
  store().setRelayActive(1, true);
  EXPECT_EQ(names(), (QStringList{"Alpha", "Zulu"}));

  // The edit button opens the editor for that pool; an update answered true shows the new name.
  page->selectTab(RelayTab::pools);
  // After the refill row 1 is "Zulu", the pool that was added first.
  page->_showOverlay(RelayOverlayType::editRelayPool, page->poolNotify()->rowAt(1));
  advance(300ms);
  auto* editor = qobject_cast<RelayPoolEditW*>(page->overlayView());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->formManager().getValue(0), QStringLiteral("Zulu"));
  editor->formManager().setValue(0, QStringLiteral("Bravo"));
  fake->answer("updateRelayPool", true);
  editor->_buttonPressedSave();
  // Covers both the worker's reply and the closing run, after which the overlay is back to none.
  advance(300ms);
  EXPECT_EQ(page->overlay(), RelayOverlayType::none);
  EXPECT_EQ(names(), (QStringList{"Alpha", "Bravo"}));
}

// Going from the menu to a sheet must not wait for the menu to close, or the end of that closing
// could hide the sheet that has just opened.
TEST_F(RelayScreensTest, ActionsMenuSwitchesWithoutAClosingRun) {
  RelayListPage* page = openPage();
  KitWindow::tap(page->addButton());
  advance(300ms);
  EXPECT_EQ(page->overlay(), RelayOverlayType::actionsMenu);
  auto* menu = qobject_cast<StyledPopupMenuContent*>(page->overlayView());
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->rows().size(), 2);
  EXPECT_EQ(menu->rows()[0]->item().label, QStringLiteral("Add Relay"));
  EXPECT_EQ(menu->rows()[1]->item().label, QStringLiteral("Add Relay Pool"));
  KitWindow::tap(menu->rows()[0]);
  advance(0ms);
  EXPECT_EQ(page->overlay(), RelayOverlayType::addRelay);
  // The menu's close was interrupted: the sheet opens from 0 and nothing resets it.
  EXPECT_LT(page->overlayLayer()->animation()->value(), 0.5);
  // Long enough for an uninterrupted closing run of the menu to have ended, so a late reset would
  // show up in the checks below.
  advance(300ms);
  EXPECT_EQ(page->overlay(), RelayOverlayType::addRelay);
  EXPECT_DOUBLE_EQ(page->overlayLayer()->animation()->value(), 1.0);
  ASSERT_TRUE(qobject_cast<RelayAddW*>(page->overlayView()));
  // Cancel of the sheet closes the overlay.
  qobject_cast<RelayAddW*>(page->overlayView())->_closeSheet();
  advance(300ms);
  EXPECT_EQ(page->overlay(), RelayOverlayType::none);
}

// The add sheet opens as an inner overlay above the pool editor, so closing it has to leave the
// editor and its unsaved changes in place.
TEST_F(RelayScreensTest, InnerAddShowsTheBannerOnceAndKeepsThePoolEditor) {
  relay(1, QStringLiteral("One"));
  RelayListPage* page = openPage();
  page->_showOverlay(RelayOverlayType::addRelayPool);
  advance(300ms);
  auto* editor = qobject_cast<RelayPoolEditW*>(page->overlayView());
  ASSERT_TRUE(editor);
  ASSERT_TRUE(editor->createRelayButton());
  KitWindow::tap(editor->createRelayButton());
  advance(300ms);
  EXPECT_EQ(page->innerOverlay(), RelayOverlayType::addRelay);
  auto* add = qobject_cast<RelayAddW*>(page->innerView());
  ASSERT_TRUE(add);
  fill(add, 7003);
  fake->answer("addRelayOnly", qint64(21));
  add->_buttonPressedAddRelay();
  advance(300ms);
  EXPECT_EQ(page->innerOverlay(), RelayOverlayType::none);
  EXPECT_EQ(page->overlay(), RelayOverlayType::addRelayPool);
  // The same widget as before, not a rebuilt editor, which would have lost what was entered.
  EXPECT_EQ(page->overlayView(), editor);
  // Counts the banner instead of only looking for it, so a second showing fails the test.
  EXPECT_EQ(
      banners().count(QStringLiteral("Relay created! Select it from the dropdown to add to pool.")),
      1);
  // Creating a relay only offers it; it joins the pool once the person selects and adds it.
  EXPECT_TRUE(editor->relayList().isEmpty());
  // The new relay is a candidate of the editor's dropdown.
  EXPECT_NE(editor->relayDropdown()->findData(qint64(21)), -1);
}

TEST_F(RelayScreensTest, LeavingDuringAClosingRunLeavesNoNotifierRegistered) {
  RelayListPage* page = openPage();
  page->_showOverlay(RelayOverlayType::addRelay);
  advance(300ms);
  page->_hideOverlay();
  advance(100ms);
  // Turns null when the page is destroyed, so the test can check for that without touching a
  // deleted object.
  QPointer<RelayListPage> watched = page;
  // Leaves the page 100 ms into the overlay's closing run, so the page goes away while an
  // animation that refers to it is still active.
  win->navigator->pop();
  advance(400ms);
  // Widgets released with deleteLater are destroyed only when their posted event is delivered,
  // which advancing the time alone may not do.
  VirtualTime::deliverPostedEvents();
  EXPECT_FALSE(watched);
  EXPECT_FALSE(store().relayABCNotify);
  EXPECT_FALSE(store().relayPoolNotify);
  EXPECT_FALSE(store().relayOnlineNotify);
  EXPECT_TRUE(logged(QStringLiteral("[RelayPage] dispose called in RelayListPage")));
  // The registry refills nothing afterwards.
  relay(1, QStringLiteral("After"));
  // Has no check after it: a registry that still held one of the page's notifiers would reach into
  // a destroyed object here.
  store().setRelayActive(1, true);
}

TEST_F(RelayScreensTest, PoolDetailsPopupFitsANarrowWindow) {
  // Resized before the page opens, so the popup is laid out for the narrow width from the start.
  win->window->resize(300, 600);
  advance(0ms);
  RelayListPage* page = openPage();
  page->_showOverlay(RelayOverlayType::poolDetails, pool(1, QStringLiteral("Narrow"), {}));
  advance(300ms);
  auto* popup = qobject_cast<RelayPoolDetailsPopupContent*>(page->overlayView());
  ASSERT_TRUE(popup);
  EXPECT_LE(popup->width(), 285);
  popup->closePopup();
  advance(300ms);
  EXPECT_EQ(page->overlay(), RelayOverlayType::none);
  // Closing the popup also clears the pool it was opened for.
  EXPECT_FALSE(page->selectedPool());
}

// Saves pictures of the main states of these screens, once per theme. It compares no pixels; its
// checks only guard the steps needed to reach each state.
TEST_F(RelayScreensTest, GrabsOfTheRelayScreensInBothModes) {
  relay(1, QStringLiteral("Alpha"), Status::connected);
  relay(2, QStringLiteral("Bravo"));
  relay(3, QStringLiteral("Charlie"), Status::fatal_error_auth);
  // The priority order {2, 1, 3} differs from the relay list, so the pictures show which of the
  // two the pool views follow.
  pool(4, QStringLiteral("Home pool"), {1, 2, 3}, modeData(QList<qint64>{2, 1, 3}));
  TzmThemeApplier applier;
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeChoice choice;
    choice.mode = mode;
    applier.apply(choice);
    advance(0ms);
    const QString theme =
        mode == ThemeMode::light ? QStringLiteral("light_") : QStringLiteral("dark_");
    RelayListPage* page = openPage();
    for (RelayTab tab : {RelayTab::online, RelayTab::pools, RelayTab::list}) {
      page->selectTab(tab);
      advance(16ms);
      // The list's object name changes with the tab, so each tab gets its own picture, such as
      // light_online_list and dark_pools_list.
      testui::saveGrab(win->window, theme + page->list()->objectName());
    }
    page->_showOverlay(RelayOverlayType::actionsMenu);
    advance(300ms);
    testui::saveGrab(win->window, theme + "actions_menu");
    page->_switchOverlay(RelayOverlayType::addRelay);
    advance(300ms);
    testui::saveGrab(win->window, theme + "add_relay_idle");
    auto* add = qobject_cast<RelayAddW*>(page->overlayView());
    ASSERT_TRUE(add);
    testrelay::TestRelay stalled;
    const int port = stalled.start();
    // The held call keeps the sheet in its testing state for as long as the picture needs.
    stalled.faults().stall(testrelay::RelayMethod::KnockKnock);
    fill(add, port);
    add->_buttonPressedTestRelay();
    advance(16ms);
    testui::saveGrab(win->window, theme + "add_relay_testing");
    // Stopping the relay ends the held call. The wait after it keeps the sheet from being replaced
    // while its test is still running.
    stalled.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !add->isTesting(); }, 10000));
    page->_switchOverlay(RelayOverlayType::addRelayPool);
    advance(300ms);
    testui::saveGrab(win->window, theme + "pool_adding");
    page->_showOverlay(RelayOverlayType::editRelayPool, *store().relayPoolMap.find(4));
    advance(300ms);
    testui::saveGrab(win->window, theme + "pool_editing");
    page->_hideOverlay();
    advance(300ms);
    // The page is opened anew for each theme, so this one has to leave the navigator, and finish
    // leaving, before the next pass.
    win->navigator->pop();
    advance(400ms);
  }
}

}  // namespace
}  // namespace tzm
