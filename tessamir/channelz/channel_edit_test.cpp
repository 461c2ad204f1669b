// The edit sheet and its form: the form's values and their order, input limits, what an
// administrator and a member see and send, the inputs rebuilt on a colour-scheme change with
// their texts, initial values, and Save answered true, false, by an error or after the sheet
// closed.
#include <QLabel>
#include <QLineEdit>

#include "tessamir/channelz/channel_edit_w.h"
#include "tessamir/channelz/channel_share_w.h"
#include "tessamir/widgetz/switch_w.h"
#include "testing/ui/channel_views_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using testui::FakeWorkerBridge;

// Shares one chat space model, `c`, between the sheet and the assertions. A test sets the role and
// the stored settings on `c` before open(), because the sheet chooses which inputs and switches to
// build while it is constructed.
class ChannelEditTest : public testui::ChannelViewsTest {
 protected:
  ChannelEditTest() {
    c = channel(9);
    c->alias = QStringLiteral("old alias");
    c->notifyAllowed = true;
    c->notifyEnabled = true;
    c->notifyAlias = QStringLiteral("old notify");
    c->shareEnabled = true;
    c->tags = QStringLiteral("Work");
  }
  // The close callback only counts, so a successful save leaves the sheet alive under `page`, and
  // the test can go on reading it. Initial values, when given, take the place of the values stored
  // in `c`.
  ChannelEditW* open(std::optional<ChannelFormValues> initial = std::nullopt) {
    auto* view = new ChannelEditW(
        c, [this] { ++closes; }, {}, std::move(initial), page);
    view->resize(380, 760);
    view->show();
    advance(0ms);  // the form fills after the first frame
    return view;
  }
  // Returns the "changes" map of each updateChannel request recorded so far, in order. It clears
  // nothing, so a test that saves in a loop has to empty fake->requests between rounds.
  QList<QVariantMap> updates() const {
    QList<QVariantMap> list;
    for (const auto& r : fake->requestsNamed("updateChannel"))
      list << r.args.value("changes").toMap();
    return list;
  }

  std::shared_ptr<ChannelStateUI> c;
  int closes = 0;
};

TEST_F(ChannelEditTest, AdministratorFormValuesInOrderAndLimits) {
  c->isAdmin = true;
  ChannelEditW* view = open();
  ChannelEditForm* form = view->form();
  ASSERT_NE(form->nameInput(), nullptr);
  EXPECT_EQ(form->nameInput()->text(), QStringLiteral("chat 9"));
  EXPECT_EQ(form->aliasInput()->text(), QStringLiteral("old alias"));
  EXPECT_EQ(form->notificationAliasInput()->text(), QStringLiteral("old notify"));
  // The keys are compared as a list, so a changed order fails as well as a missing key.
  EXPECT_EQ(form->getFormValues().keys(),
            (QStringList{"channelName", "alias", "notificationAlias", "pushNotificationsEnabled",
                         "othersCanShare", "tags"}));
  EXPECT_NE(form->findChild<QWidget*>(QStringLiteral("push-row")), nullptr);
  // The push switch shows the stored value but can't be clicked here: notifyEnabled is true, so it
  // is checked and disabled.
  EXPECT_FALSE(form->pushSwitch()->isEnabled());
  EXPECT_TRUE(form->pushSwitch()->isChecked());
  ASSERT_NE(form->shareSwitch(), nullptr);
  EXPECT_TRUE(form->othersCanShare());  // the stored setting
  form->shareSwitch()->click();
  EXPECT_FALSE(form->getFormValues().value("othersCanShare").toBool());
  EXPECT_EQ(form->tagChips(), QStringList{"Work"});
  testui::saveGrab(win->window, QStringLiteral("admin"));

  // One row sets one input to `length` characters. No error means the whole form must validate.
  struct Limit {
    QLineEdit* input;
    int length;
    std::optional<QString> error;
  };
  const QString kShort = QStringLiteral("Input must be at least 3 characters long");
  // Both ends of a range are accepted: an alias of 3 or 128 characters passes while 2 or 129
  // fails, and a notification alias passes at 64 and fails at 65. Empty text is fine for an alias
  // but not for the name, which has its own message for that case.
  const Limit limits[] = {
      {form->aliasInput(), 2, kShort},
      {form->aliasInput(), 3, std::nullopt},
      {form->aliasInput(), 128, std::nullopt},
      {form->aliasInput(), 129, QStringLiteral("Input must be less than 128 characters long")},
      {form->aliasInput(), 0, std::nullopt},
      {form->notificationAliasInput(), 64, std::nullopt},
      {form->notificationAliasInput(), 65,
       QStringLiteral("Input must be less than 64 characters long")},
      {form->nameInput(), 2, kShort},
      {form->nameInput(), 0, QStringLiteral("required, minimum 3 characters, no whitespace")},
  };
  for (const Limit& l : limits) {
    // validate() covers every shown input, so the old text is put back after each row. Otherwise
    // the 2-character alias of the first row would still make later valid rows fail.
    const QString before = l.input->text();
    l.input->setText(QString(l.length, QLatin1Char('x')));
    EXPECT_EQ(form->validate(), !l.error.has_value()) << l.length;
    EXPECT_EQ(form->errorOf(l.input), l.error) << l.length;
    l.input->setText(before);
  }
  // An invalid form sends nothing.
  form->aliasInput()->setText(QStringLiteral("ab"));
  // The save coroutine runs at once up to its validation and returns there, before the saving
  // state is set or a request is made.
  view->_buttonPressedSave();
  advance(0ms);
  EXPECT_TRUE(updates().isEmpty());
  EXPECT_FALSE(view->isSaving());
}

// With no administrator rights, notifications not allowed and sharing off, the form is at its
// smallest: the name is a label, and the notification alias, push row and share switch are absent.
TEST_F(ChannelEditTest, MemberSeesTheNameAsTextAndSendsItUnchanged) {
  c->notifyAllowed = false;
  c->shareEnabled = false;
  ChannelEditW* view = open();
  ChannelEditForm* form = view->form();
  EXPECT_EQ(form->nameInput(), nullptr);
  EXPECT_EQ(form->notificationAliasInput(), nullptr);
  auto* stored = form->findChild<QLabel*>(QStringLiteral("stored-name"));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->text(), QStringLiteral("chat 9"));
  EXPECT_EQ(form->findChild<QWidget*>(QStringLiteral("push-row")), nullptr);
  EXPECT_EQ(form->shareSwitch(), nullptr);
  // Only the keys backed by a text input disappear. The push and sharing values stay in the map
  // without their controls, so the sheet must look at the switch itself before it sends the
  // sharing value.
  EXPECT_EQ(form->getFormValues().keys(),
            (QStringList{"alias", "pushNotificationsEnabled", "othersCanShare", "tags"}));
  testui::saveGrab(win->window, QStringLiteral("member"));

  fake->answer("updateChannel", true);
  form->aliasInput()->setText(QString());
  view->_buttonPressedSave();
  advance(0ms);
  ASSERT_EQ(updates().size(), 1);
  const QVariantMap sent = updates().first();
  // Without a "channelName" value the sheet falls back to the name held by the model, so the
  // request still carries one.
  EXPECT_EQ(sent.value("name").toString(), QStringLiteral("chat 9"));
  EXPECT_TRUE(sent.contains("alias"));
  EXPECT_TRUE(sent.value("alias").isNull());  // an empty alias clears it
  // A missing input leaves the key out of the request, unlike the emptied alias above, which is
  // sent as null.
  EXPECT_FALSE(sent.contains("notifyAlias"));
  EXPECT_EQ(c->alias, std::nullopt);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(banners().contains(QStringLiteral("Channel updated successfully")));
  // Unchanged tags are not sent again.
  EXPECT_FALSE(sent.contains("tags"));
}

// The switch is stored with the rest, and the share sheet follows the stored setting: a member
// of a chat space whose sharing is off gets the reason and sends nothing; its administrator
// still shares (what joins then carries sharing off).
TEST_F(ChannelEditTest, ShareSwitchIsStoredAndTheShareSheetFollowsIt) {
  // `shown` is whether the form has a share switch, and `sent` is the value expected in the
  // request, where none means that the key must be absent.
  struct Case {
    bool admin, sharing, shown, flip;
    std::optional<bool> sent;
    bool mayShare;
  };
  // In the second row an administrator finds sharing off, still sees the switch, turns it on and
  // sends true. In the fourth a member turns sharing off, sends false and may then no longer
  // share. In the last a member has no switch, so nothing about sharing is sent.
  const Case cases[] = {
      {true, true, true, true, false, true},      {true, false, true, true, true, true},
      {false, true, true, false, true, true},     {false, true, true, true, false, false},
      {false, false, false, false, std::nullopt, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "admin " << k.admin << ", sharing " << k.sharing
                                    << ", flip " << k.flip);
    c->isAdmin = k.admin;
    c->shareEnabled = k.sharing;
    // Requests and alerts pile up in the fixture, so each round starts by clearing them. The
    // counts of 1 and 0 below rely on this.
    fake->requests.clear();
    GlobalUIAlert::clearAlertList();
    fake->answer("updateChannel", true);
    ChannelEditW* view = open();
    SwitchW* share = view->form()->shareSwitch();
    ASSERT_EQ(share != nullptr, k.shown);
    if (share) EXPECT_EQ(share->isChecked(), k.sharing);
    if (k.flip) share->click();
    view->_buttonPressedSave();
    advance(0ms);
    ASSERT_EQ(updates().size(), 1);
    const QVariantMap sent = updates().first();
    EXPECT_EQ(sent.contains("shareEnabled"), k.sent.has_value());
    if (k.sent) EXPECT_EQ(sent.value("shareEnabled").toBool(), *k.sent);
    // Without a sent value the model must keep the setting it had before the save.
    EXPECT_EQ(c->shareEnabled, k.sent.value_or(k.sharing));

    // The share sheet is opened on the same model after the save, so it sees the setting just
    // stored and not the one the round started with.
    auto* sheet = new ChannelShareW(c, [] {}, page);
    sheet->resize(380, 700);
    sheet->show();
    advance(0ms);
    EXPECT_EQ(sheet->sharingAllowed(), k.mayShare);
    ASSERT_EQ(sheet->sharingOffNotice() != nullptr, !k.mayShare);
    fake->answer("shareChannel", std::tuple<bool, QString>{true, QString()});
    sheet->_handleShareChannel();
    advance(1s);
    EXPECT_EQ(asked("shareChannel"), k.mayShare ? 1 : 0);
    if (!k.mayShare) {
      EXPECT_TRUE(sheet->sharingOffNotice()->isVisibleTo(sheet));
      EXPECT_EQ(alerts(), QStringList{"[ERR ] " + ChannelShareW::kSharingOffText});
    }
    delete sheet;
  }
}

TEST_F(ChannelEditTest, SaveAnsweredFalseOrByAnErrorKeepsTheSheet) {
  ChannelEditW* view = open();
  // A false answer and a thrown error must look the same to the user. The sheet shows its error
  // banner only in its catch block, so the false answer has to arrive there as an exception too.
  for (bool thrown : {false, true}) {
    if (thrown) {
      fake->fail("updateChannel", QStringLiteral("[UpdateChannelCmd] boom"));
    } else {
      fake->answer("updateChannel", false);
    }
    view->_buttonPressedSave();
    advance(0ms);
    EXPECT_EQ(closes, 0) << thrown;
    EXPECT_FALSE(view->isSaving());
    EXPECT_TRUE(banners().contains(QStringLiteral("Error saving channel")));
    EXPECT_TRUE(alerts().join('\n').contains(QStringLiteral("Failed to update channel settings")));
    EXPECT_TRUE(logged(QStringLiteral("[CHANNELEDIT] Error saving channel: ")));
  }
  // While a save runs the form ignores input; a sheet closed meanwhile shows nothing after.
  FakeWorkerBridge::Held held = fake->hold("updateChannel");
  // The held reply leaves the coroutine suspended in its update call, which makes the saving state
  // visible to the checks below.
  view->_buttonPressedSave();
  EXPECT_TRUE(view->isSaving());
  EXPECT_FALSE(view->form()->isEnabled());
  // The failed rounds above have already left banners, so the count is compared instead of
  // expecting an empty list.
  const int before = static_cast<int>(banners().size());
  // Deletes the sheet under the suspended coroutine. When the reply is released the coroutine
  // resumes with only its own copies and a cleared QPointer, so it neither shows a banner nor
  // calls the close callback.
  delete view;
  held.release(true);
  advance(0ms);
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(banners().size(), before);
}

TEST_F(ChannelEditTest, ColourSchemeSwitchKeepsTypedTextsAndInitialValuesWin) {
  c->isAdmin = true;
  useTheme(ThemeMode::light);
  // "notificationAlias" is left out on purpose: that input falls back to the stored "old notify",
  // while the given push value false wins over the stored true.
  ChannelEditW* view = open(ChannelFormValues{{"channelName", QStringLiteral("kept name")},
                                              {"alias", QStringLiteral("kept alias")},
                                              {"pushNotificationsEnabled", false},
                                              {"othersCanShare", true}});
  ChannelEditForm* form = view->form();
  EXPECT_EQ(form->nameInput()->text(), QStringLiteral("kept name"));
  EXPECT_EQ(form->aliasInput()->text(), QStringLiteral("kept alias"));
  EXPECT_EQ(form->notificationAliasInput()->text(), QStringLiteral("old notify"));
  EXPECT_FALSE(form->pushNotificationsEnabled());
  EXPECT_TRUE(form->othersCanShare());

  form->aliasInput()->setText(QStringLiteral("typed before dark"));
  // Kept only to compare addresses after the rebuild; the old input must not be used once the
  // theme has changed.
  QLineEdit* oldAlias = form->aliasInput();
  useTheme(ThemeMode::dark);
  advance(0ms);
  EXPECT_NE(form->aliasInput(), oldAlias);
  EXPECT_EQ(form->aliasInput()->text(), QStringLiteral("typed before dark"));
  EXPECT_EQ(form->nameInput()->text(), QStringLiteral("kept name"));
  // Name, alias and notification alias make three. A larger number would mean that the replaced
  // inputs were still registered.
  EXPECT_EQ(form->formManager().size(), 3);
  testui::saveGrab(win->window, QStringLiteral("dark"));
  // The same scheme again rebuilds nothing.
  QLineEdit* darkAlias = form->aliasInput();
  useTheme(ThemeMode::dark);
  EXPECT_EQ(form->aliasInput(), darkAlias);
}

}  // namespace
}  // namespace tzm
