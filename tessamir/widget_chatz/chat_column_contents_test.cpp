// The column's own overlay contents over a scripted worker: the delete confirmation (who sees
// which choice, failures re-enabling it, a success), the alias card's saves, and the messages
// sheet's requests and their outcomes, also when the sheet goes while one runs.
#include <gmock/gmock.h>

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "tessamir/widget_chatz/alias_setup_card.h"
#include "tessamir/widget_chatz/chat_column_overlay_alias.h"
#include "tessamir/widget_chatz/chat_column_overlay_delete.h"
#include "tessamir/widget_chatz/messages_sheet_w.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Shared base of the tests here. The counters are members so that callbacks capturing `this` can
// bump them, and they start at zero for each test because gtest builds a new fixture every time.
class ChatColumnContentsTest : public testui::UiStoreTest {
 protected:
  // Builds a content widget as a child of `page`, which then owns it; a test deletes one itself
  // only to end it early. The height follows the size hint but is at least 200.
  template <typename W, typename... A>
  W* open(A&&... args) {
    auto* w = new W(std::forward<A>(args)...);
    w->setParent(page);
    w->setGeometry(20, 100, 400, std::max(200, w->sizeHint().height()));
    w->show();
    return w;
  }
  // Searches every alert shown so far in the test, not just the latest, so a text that has already
  // appeared keeps matching. Steps that rely on it need texts that differ from each other.
  static bool hasAlert(const QString& text) {
    for (const QString& line : alerts()) {
      if (line.contains(text)) return true;
    }
    return false;
  }

  // Runs after the base class constructor, which is why `win` can be used here.
  QWidget* page = win->pushPage();
  int cancels = 0;
  int deletions = 0;
};

// Runs the same confirmation for both roles, setting the role before the content is built because
// the wording of the choice depends on it.
TEST_F(ChatColumnContentsTest, DeleteOffersAdminsEveryoneAndMembersTheNotice) {
  for (bool admin : {true, false}) {
    auto c = channel(admin ? 1 : 2);
    c->isAdmin = admin;
    auto* d = open<ChatColumnOverlayDelete>(
        c, [] {}, [] {});
    DeleteConfirmContent* content = d->content();
    EXPECT_EQ(content->checkRow()->text(),
              admin ? QStringLiteral("Delete for everyone")
                    : QStringLiteral("Notify members of your departure"));
    // One checkbox in total: the other role's choice must be absent, not merely unticked.
    EXPECT_EQ(content->findChildren<QCheckBox*>().size(), 1);
    testui::saveGrab(d, admin ? QStringLiteral("admin") : QStringLiteral("member"));
  }
}

// Takes one confirmation through three outcomes in turn: the worker answers false, the worker
// fails with an error, and the worker answers true. The callbacks only count, so the widget
// survives its own cancel and can be clicked again.
TEST_F(ChatColumnContentsTest, AFailedDeleteReEnablesAndASuccessRunsDeleted) {
  auto c = channel(3);
  c->isAdmin = true;
  // Markup in a name has to come out in the question character for character.
  c->_name = QStringLiteral("<b>x</b>");
  auto* d = open<ChatColumnOverlayDelete>(
      c, [this] { ++cancels; }, [this] { ++deletions; });
  DeleteConfirmContent* content = d->content();
  EXPECT_EQ(content->question(), QStringLiteral("Are you sure you want to delete \"<b>x</b>\"?"));
  content->checkRow()->setChecked(true);
  // The held request stays unanswered until `release`, which gives the checks below a moment in
  // which the deletion is running.
  testui::FakeWorkerBridge::Held held = fake->hold("deleteChannel");
  QTest::mouseClick(content->deleteButton(), Qt::LeftButton);
  EXPECT_TRUE(content->isDeleting());
  EXPECT_FALSE(content->deleteButton()->isEnabled());
  EXPECT_FALSE(content->checkRow()->isEnabled());
  // Only the close button stays usable while the request runs.
  EXPECT_TRUE(content->closeButton()->isEnabled());
  // False is a normal answer meaning the relay refused, and has its own alert; the error further
  // down takes another path, whose alert carries the error's text.
  held.release(false);
  advance(0ms);
  EXPECT_TRUE(hasAlert(QStringLiteral("Failed to delete from relay.")));
  EXPECT_FALSE(content->isDeleting());
  EXPECT_EQ(fake->lastArgs("deleteChannel").value("deleteForEveryone").toBool(), true);
  EXPECT_EQ(cancels, 1) << "a refusal closes the confirmation";
  EXPECT_EQ(deletions, 0);

  // The second click reaches the worker only if the refusal really left the button enabled.
  fake->fail("deleteChannel", QStringLiteral("boom"));
  QTest::mouseClick(content->deleteButton(), Qt::LeftButton);
  advance(0ms);
  EXPECT_TRUE(hasAlert(QStringLiteral("Error deleting channel: boom")));
  EXPECT_FALSE(content->isDeleting());

  fake->answer("deleteChannel", true);
  QTest::mouseClick(content->deleteButton(), Qt::LeftButton);
  advance(0ms);
  EXPECT_TRUE(hasAlert(QStringLiteral("Chat Space deleted successfully")));
  // Still one after three attempts: neither the refusal nor the error counted as a deletion.
  EXPECT_EQ(deletions, 1);
}

// The flag sent is the one the person may set now: an administrator who lost the role while the
// confirmation was open cannot delete for everyone, a member's notice is not sent as admin.
TEST_F(ChatColumnContentsTest, DeleteSendsOnlyTheFlagThePersonMaySetNow) {
  // The role when the confirmation opens, the role when the button is pressed, and the two flags
  // the worker should then receive.
  struct Case {
    bool adminAtOpen, adminAtDelete;
    bool everyone, notify;
  };
  // A tick keeps the meaning it had when the box was shown. In the second case it meant "for
  // everyone", but the role is gone, so both flags are false. In the third it meant the notice,
  // and a new administrator must not have it turned into a deletion for everyone.
  for (const Case& k : {Case{true, true, true, false}, Case{true, false, false, false},
                        Case{false, true, false, false}, Case{false, false, false, true}}) {
    auto c = channel(k.adminAtOpen ? 5 : 6);
    c->isAdmin = k.adminAtOpen;
    auto* d = open<ChatColumnOverlayDelete>(
        c, [] {}, [] {});
    // Ticked in all four cases, so a false flag can only come from the roles.
    d->content()->checkRow()->setChecked(true);
    // Changed after the content was built and before the click, so the role has to be read again
    // when deleting.
    c->isAdmin = k.adminAtDelete;
    fake->answer("deleteChannel", true);
    QTest::mouseClick(d->content()->deleteButton(), Qt::LeftButton);
    advance(0ms);
    const QVariantMap args = fake->lastArgs("deleteChannel");
    EXPECT_EQ(args.value("deleteForEveryone").toBool(), k.everyone)
        << k.adminAtOpen << k.adminAtDelete;
    EXPECT_EQ(args.value("notifyLeave").toBool(), k.notify)
        << k.adminAtOpen << k.adminAtDelete;
    delete d;
  }
}

// The answer arrives after the confirmation was destroyed. The callback must not run then, and the
// late answer must not reach the dead widget.
TEST_F(ChatColumnContentsTest, DeleteGoneMidRequestTouchesNothing) {
  auto c = channel(4);
  QPointer<ChatColumnOverlayDelete> d = open<ChatColumnOverlayDelete>(
      c, [] {}, [this] { ++deletions; });
  testui::FakeWorkerBridge::Held held = fake->hold("deleteChannel");
  QTest::mouseClick(d->content()->deleteButton(), Qt::LeftButton);
  delete d.data();
  held.release(true);
  advance(0ms);
  EXPECT_EQ(deletions, 0);
}

// Covers both uses of the card: one's own alias, which goes through the worker, and a name given
// to another member, which is set on the spot.
TEST_F(ChatColumnContentsTest, AliasSavesOwnAliasWaitingAndDisplayAliasAtOnce) {
  auto c = channel(5, {"u1"});
  c->me->alias = std::nullopt;
  auto other = channel(6);
  other->me->alias = QStringLiteral("Zed");
  other->me->alias2 = QStringLiteral("Ann");
  channel(7)->me->alias = QStringLiteral("Ann");
  // "Zed" is missing because `alias2` takes precedence over `alias`. "Ann" comes from two chat
  // spaces but is listed once, and the chat space without an alias adds nothing.
  EXPECT_EQ(ChatColumnOverlayAlias::collectExistingAliases(),
            QStringList({QStringLiteral("Ann")}));

  int closes = 0;
  int afterSaves = 0;
  // A null member means the card edits the person's own alias.
  auto* own = open<ChatColumnOverlayAlias>(
      c, nullptr, true, true, [&] { ++closes; }, [&] { ++afterSaves; });
  EXPECT_EQ(own->card()->closeButton(), nullptr);  // cannot close: Save is the only way
  testui::FakeWorkerBridge::Held held = fake->hold("updateChannel");
  // The hex escape ends before the "n", which is no hex digit, so this is one control character
  // between "new" and "name". The outer spaces are there to be trimmed.
  own->card()->aliasField()->setText(QStringLiteral("  new\x01name "));
  QTest::mouseClick(own->card()->radio(AliasOption::input), Qt::LeftButton);
  QTest::mouseClick(own->card()->saveButton(), Qt::LeftButton);
  EXPECT_EQ(closes, 0);  // waits for the worker
  held.release(true);
  advance(0ms);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(afterSaves, 1);
  // The spaces around the text are gone, while the control character inside it is kept.
  EXPECT_EQ(c->me->alias, QStringLiteral("new\x01name"));
  // The log line has to spell the control character out as text; either escape form passes.
  EXPECT_TRUE(logged(QStringLiteral("setting alias new\\x01name for channel 5")) ||
              logged(QStringLiteral("setting alias new\\u0001name for channel 5")))
      << Zlog::logList().join(u'\n').toStdString();

  // Another member's display alias changes at once.
  std::shared_ptr<SomebodyStateUI> u1 = c->othersMap.value(QStringLiteral("u1"));
  auto* display = open<ChatColumnOverlayAlias>(
      c, u1, false, false, [&] { ++closes; }, [&] { ++afterSaves; });
  ASSERT_NE(display->card()->closeButton(), nullptr);
  QFocusEvent focusIn(QEvent::FocusIn);
  // Stands in for a click into the field. No radio button is pressed in this part, so focus alone
  // has to make the typed text the chosen option.
  QApplication::sendEvent(display->card()->aliasField(), &focusIn);
  display->card()->aliasField()->setText(QStringLiteral("Bob"));
  QTest::mouseClick(display->card()->saveButton(), Qt::LeftButton);
  // Checked without holding a request or advancing time, which shows that the change is made
  // within the click.
  EXPECT_EQ(u1->alias2, QStringLiteral("Bob"));
  EXPECT_EQ(closes, 2);

  // Nothing chosen: closes without a change.
  auto* nothing = open<ChatColumnOverlayAlias>(
      c, u1, false, false, [&] { ++closes; }, [] {});
  QTest::mouseClick(nothing->card()->closeButton(), Qt::LeftButton);
  EXPECT_EQ(closes, 3);
  EXPECT_EQ(u1->alias2, QStringLiteral("Bob"));
}

// Adds a chat space and a close counter for the messages sheet. The close callback only counts, so
// a sheet that asked to close is still alive and can be inspected afterwards.
class MessagesSheetTest : public ChatColumnContentsTest {
 protected:
  // Takes the number of deleted messages first, then whether the worker accepted the change.
  static UpdateChannelLifecycleResult lifecycleResult(std::pair<qint64, bool> answer) {
    UpdateChannelLifecycleResult r;
    r.deletedCount = answer.first;
    r.success = answer.second;
    return r;
  }
  // The lifecycle is set before the sheet is built because the sheet takes its opening selection
  // from it. Each call also points `c` at the chat space of the newest sheet.
  MessagesSheetW* sheet(std::optional<qint64> lifecycle) {
    c = channel(9);
    c->msgLifecycleDays = lifecycle;
    return open<MessagesSheetW>(c, [this] { ++closes; });
  }
  std::shared_ptr<ChannelStateUI> c;
  int closes = 0;
};

// Each row opens a fresh sheet, makes a choice, saves, and states whether the worker is asked,
// which alert shows and whether the sheet closes.
TEST_F(MessagesSheetTest, SaveRules) {
  struct Case {
    const char* name;
    std::optional<qint64> lifecycle;
    std::function<void(MessagesSheetW*)> choose;
    std::optional<std::pair<qint64, bool>> answer;  // none: nothing asked
    // Null when no alert at all may show.
    const char* alert;
    bool closed;
  };
  // Returns a chooser that keeps only the pointer to the text, so it must be given string
  // literals, which outlive the table.
  auto custom = [](const char* text) {
    return [text](MessagesSheetW* s) {
      s->_selectCustom();
      s->customDaysField()->setText(QString::fromLatin1(text));
    };
  };
  // Invalid day counts never reach the worker and keep the sheet open; an unchanged value closes
  // it without asking. After a success the deleted count picks the text: 0 gives the plain
  // confirmation, 1 the singular and 42 the plural. A refusal keeps the sheet open.
  const Case cases[] = {
      {"custom empty", 30, custom(""), std::nullopt, "Enter a valid number of days", false},
      {"custom 0", 30, custom("0"), std::nullopt, "Enter a valid number of days", false},
      {"custom too big", 30, custom("99999999999"), std::nullopt, "Enter a valid number of days",
       false},
      {"unchanged", 30, [](MessagesSheetW*) {}, std::nullopt, nullptr, true},
      {"off", 30, [](MessagesSheetW* s) { s->_selectPreset(std::nullopt); },
       std::make_pair(qint64{0}, true), "Message lifecycle disabled", true},
      {"1 day, nothing deleted", std::nullopt, [](MessagesSheetW* s) { s->_selectPreset(1); },
       std::make_pair(qint64{0}, true), "Messages will auto-delete after 1 days", true},
      {"1 deleted", std::nullopt, [](MessagesSheetW* s) { s->_selectPreset(7); },
       std::make_pair(qint64{1}, true), "1 message deleted according to lifecycle", true},
      {"42 deleted", std::nullopt, custom("14"), std::make_pair(qint64{42}, true),
       "42 messages deleted according to lifecycle", true},
      {"refused", std::nullopt, [](MessagesSheetW* s) { s->_selectPreset(7); },
       std::make_pair(qint64{0}, false), "Failed to update lifecycle setting", false},
  };
  for (const Case& k : cases) {
    // Alerts and requests pile up over the rows, so each row is measured against the counts taken
    // here.
    const qsizetype before = alerts().size();
    closes = 0;
    const qsizetype asked = fake->requestsNamed("updateChannelLifecycle").size();
    MessagesSheetW* s = sheet(k.lifecycle);
    k.choose(s);
    if (k.answer) fake->answer("updateChannelLifecycle", lifecycleResult(*k.answer));
    s->_onSave();
    advance(0ms);
    // The row "unchanged" must leave the count as it was, while "off" must raise it by one.
    EXPECT_EQ(fake->requestsNamed("updateChannelLifecycle").size(), asked + (k.answer ? 1 : 0))
        << k.name;
    const QStringList shown = alerts().mid(before);
    if (k.alert) {
      // An assertion rather than an expectation, because `first()` below needs a non-empty list.
      ASSERT_EQ(shown.size(), 1) << k.name;
      EXPECT_TRUE(shown.first().contains(QString::fromUtf8(k.alert)))
          << k.name << shown.first().toStdString();
    } else {
      EXPECT_TRUE(shown.isEmpty()) << k.name;
    }
    EXPECT_EQ(closes, k.closed ? 1 : 0) << k.name;
    EXPECT_FALSE(s->isBusy()) << k.name;
    // After an accepted save the chat space holds the choice: 14 for "42 deleted", no value for
    // "off".
    if (k.answer && k.answer->second) EXPECT_EQ(c->msgLifecycleDays, s->selectedDays()) << k.name;
  }
}

// Follows the selection as it moves between the preset chips and the custom field. 14 is no preset
// and opens as custom; 30 is one and opens on its chip.
TEST_F(MessagesSheetTest, OpensOnTheLifecycleAndChipsFollow) {
  MessagesSheetW* s = sheet(14);
  EXPECT_TRUE(s->isCustom());
  EXPECT_EQ(s->customDaysField()->text(), QStringLiteral("14"));
  testui::saveGrab(s, QStringLiteral("custom"));
  s->customDaysField()->setText(QStringLiteral("5"));
  EXPECT_EQ(s->selectedDays(), 5);
  s->_selectPreset(7);
  // A preset empties the custom field, so going back to custom below starts with no selection
  // instead of the old 5.
  EXPECT_TRUE(s->customDaysField()->text().isEmpty());
  EXPECT_EQ(s->selectedDays(), 7);
  s->_selectCustom();
  EXPECT_EQ(s->selectedDays(), std::nullopt);
  // Only ASCII digits go in.
  s->customDaysField()->setFocus();
  QTest::keyClicks(s->customDaysField(), QStringLiteral("1a-"));
  // An Arabic-Indic three. Unicode counts it as a decimal digit, so a filter built on
  // `QChar::isDigit` would let it in; the "2" typed next must follow the "1" directly.
  QKeyEvent arabicThree(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                        QString::fromUcs4(U"\u0663"));
  QCoreApplication::sendEvent(s->customDaysField(), &arabicThree);
  QTest::keyClicks(s->customDaysField(), QStringLiteral("2"));
  EXPECT_EQ(s->customDaysField()->text(), QStringLiteral("12"));
  EXPECT_EQ(s->selectedDays(), 12);

  MessagesSheetW* month = sheet(30);
  EXPECT_FALSE(month->isCustom());
  EXPECT_EQ(month->selectedDays(), 30);
}

// Goes through a purge that succeeds, one that is refused and a reload that fails, all on one
// sheet, then ends a second sheet while its save is running.
TEST_F(MessagesSheetTest, PurgeAndReloadReportAndASheetGoneMidRequestOnlyAlerts) {
  MessagesSheetW* s = sheet(std::nullopt);
  s->_toggleDeleteConfirm();
  advance(250ms);
  EXPECT_TRUE(s->showDeleteConfirm());
  testui::saveGrab(s, QStringLiteral("confirm"));
  // Only two counts are filled in; the others stay at their defaults and must still be listed as 0
  // in the alert.
  ClearChannelMessagesResult r;
  r.success = true;
  r.deletedMessages = 12;
  r.deletedReactions = 3;
  fake->answer("clearChannelMessages", r);
  s->_executeDelete();
  advance(0ms);
  EXPECT_TRUE(hasAlert(QStringLiteral(
      "Purged locally: 12 msgs, 3 reactions, 0 attach-meta, 0 attach-files, 0 ratchet, "
      "0 queued-out, 0 pending-in")));
  EXPECT_EQ(closes, 1);
  // This purge asks for the local copy only.
  EXPECT_EQ(fake->lastArgs("clearChannelMessages").value("deleteForAll").toBool(), false);

  fake->answer("clearChannelMessages", ClearChannelMessagesResult());  // success false
  s->_executeDelete();
  advance(0ms);
  EXPECT_TRUE(hasAlert(QStringLiteral("Failed to delete messages")));
  // After a refusal the confirmation stays open and the close count stays at 1, so the person can
  // try again.
  EXPECT_TRUE(s->showDeleteConfirm());
  EXPECT_EQ(closes, 1);

  fake->fail("reloadChannelMessages", QStringLiteral("gone"));
  s->_onReload();
  advance(0ms);
  EXPECT_TRUE(hasAlert(QStringLiteral("Error reloading messages")));
  EXPECT_TRUE(logged(QStringLiteral("[MessagesSheetW] reload error: ")));
  // An error has to release the busy state too, or the sheet would stay locked.
  EXPECT_FALSE(s->isBusy());

  // Gone while its save runs: the alert still shows, nothing else is touched.
  QPointer<MessagesSheetW> gone = sheet(std::nullopt);
  gone->_selectPreset(30);
  testui::FakeWorkerBridge::Held held = fake->hold("updateChannelLifecycle");
  gone->_onSave();
  EXPECT_TRUE(gone->isBusy());
  delete gone.data();
  held.release(lifecycleResult({2, true}));
  advance(0ms);
  EXPECT_TRUE(hasAlert(QStringLiteral("2 messages deleted according to lifecycle")));
  // The single close is the one from the successful purge; the destroyed sheet adds none.
  EXPECT_EQ(closes, 1);
  // `sheet` opened this chat space without a lifecycle, so the 30 can only come from the save that
  // outlived its sheet.
  EXPECT_EQ(c->msgLifecycleDays, 30);
}

// No close callback is passed here, so the sheet itself has to complete the route it was shown on.
TEST_F(MessagesSheetTest, AsAModalSheetItClosesItsOwnRoute) {
  auto mine = channel(10);
  RouteResult route = MessagesSheetW::showAsSheet(page, mine);
  advance(300ms);
  // `showAsSheet` returns the route and not the widget, so the sheet is looked up in the window's
  // tree.
  auto* s = win->root->findChild<MessagesSheetW*>();
  ASSERT_NE(s, nullptr);
  s->_closeSheet();
  EXPECT_TRUE(route.isSet());
}

}  // namespace
}  // namespace tzm
