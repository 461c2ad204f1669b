// The creation wizard over a scripted worker in virtual time: walks through its pages and the
// state each tile action leaves, the button rules, invite texts, pool labels, the review, the
// profile save's outcomes, and the creation with its failures, its 16 s limit and a late answer.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "tessamir/channelz/channel_creation_wizard_dialog.h"
#include "tessamir/channelz/template_grid_w.h"
#include "tessamir/input/input_form_manager.h"
#include "tessamir/profilez/chat_profile_editor_form_w.h"
#include "tessamir/relayz/relay_add_w.h"
#include "tessamir/relayz/relay_pool_edit_w.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/ui_utilz/tzm_theme_applier.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/no_yes_dialog_w.h"
#include "tessamir/widgetz/switch_w.h"
#include "tessamir_core/data/chat_profile_defaults.h"
#include "tessamir_core/view_models/relay_pool_ui.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using Wizard = ChannelCreationWizardDialog;

// Drives the real wizard inside a test window, with worker answers scripted through fake and time
// moved by advance(). open() pushes the wizard as a route and records what it reports in
// completions and inviteCodes; the other helpers find tiles by title and click them at real
// positions. Tests reach into private fields such as _currentPage and _backTarget to check the
// path taken, or to shorten it. Answers have to be scripted before the click that asks for them,
// and loops that open a wizard per pass pop its route before the next one.
class ChannelCreationWizardTest : public testui::UiStoreTest {
 protected:
  // Embedded in a page of the window, so its modal routes have a navigator.
  Wizard* open(bool embedded = true) {
    // The page factory writes to this local through a reference, so it has to run before open()
    // returns. The pointer is valid until the route is popped, because the route's page is the
    // wizard itself.
    Wizard* made = nullptr;
    win->navigator->push(std::make_unique<PageRoute>(
        QStringLiteral("/wizard"), QVariant(),
        [&] {
          return made = new Wizard(
                     embedded,
                     [this](std::optional<WizardCompletionResult> result) {
                       completions.append(result);
                     },
                     [this](QString code) { inviteCodes << code; });
        },
        PageTransition::none));
    advance(0ms);
    return made;
  }
  // Puts the pool straight into the store without asking the worker. A details page that is
  // already built does not notice it and has to be rebuilt.
  void addPool(qint64 dbid, const QString& name, QList<qint64> relays) {
    auto data = std::make_shared<RelayPoolData>(dbid, name, RelayMode::multi);
    data->relayDbIdList = std::move(relays);
    store().addRelayPool(RelayPoolUI(data));
  }
  // Combo 7 sets these profiles apart from the templates checked here, whose combos are 8 and 9.
  static ChatProfileData userProfile(const QString& id, const QString& name) {
    ChatProfileData p = ChatProfileData::blank();
    p.id = id;
    p.name = name;
    p.cccCombo = 7;
    return p;
  }
  // A point of a widget to click.
  struct Spot {
    QWidget* widget = nullptr;
    QPoint at;
  };
  // A tile of the wizard's grid, found by title.
  struct TileAt {
    TemplateGridW* grid = nullptr;
    int index = -1;
    // False when the current page has no grid or when no tile has the title. data() and
    // selectedShare() do not check this, so they need a tile that exists.
    explicit operator bool() const { return grid && index >= 0; }
    const TemplateGridW::Tile& data() const { return grid->tiles().at(index); }
    double selectedShare() const { return grid->selectedShare(index); }
    Spot control(TemplateGridW::Control control) const {
      // A missing tile gives an empty spot, which click() then reports as a failure, so no mouse
      // event is sent to a null widget.
      if (!*this) return {};
      return {grid, grid->controlRect(index, control).center()};
    }
    Spot quickCreateButton() const { return control(TemplateGridW::Control::quickCreate); }
    Spot customiseButton() const { return control(TemplateGridW::Control::customise); }
  };
  static TileAt tile(Wizard* w, const QString& title) {
    TemplateGridW* grid = w->templateGrid();
    return {grid, grid ? grid->indexOf(title) : -1};
  }
  // Titles in the order of the grid, or an empty list when the wizard is not showing one.
  static QStringList titles(Wizard* w) {
    QStringList out;
    if (TemplateGridW* grid = w->templateGrid()) {
      for (const TemplateGridW::Tile& t : grid->tiles()) out << t.title;
    }
    return out;
  }
  void click(QWidget* button) {
    // A fatal assertion leaves just this helper, so the calling test goes on after the failure has
    // been recorded.
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // Runs the work that the click has queued with no delay, so the page and the buttons are up to
    // date when the caller checks them.
    advance(0ms);
  }
  void click(const Spot& spot) {
    ASSERT_TRUE(spot.widget);
    QTest::mouseClick(spot.widget, Qt::LeftButton, {}, spot.at);
    advance(0ms);
  }
  // Near the top of the tile, away from its buttons.
  void tap(const TileAt& t) {
    ASSERT_TRUE(t);
    const QRect at = t.grid->tileRect(t.index);
    // A control of the tile is avoided by clicking ten pixels below its top edge, at the middle of
    // its width.
    click(Spot{t.grid, QPoint(at.center().x(), at.top() + 10)});
  }
  // From the start to the details page by quick create on a template, named.
  Wizard* quickCreateReady(const QString& templateTitle, const QString& name) {
    Wizard* w = open();
    click(w->newChatSpaceButton());
    click(tile(w, templateTitle).quickCreateButton());
    w->nameField()->setText(name);
    return w;
  }
  // Reads the last addChannel request, so a test that creates several chat spaces must look after
  // each creation.
  QVariantMap addedChannel() const { return fake->lastArgs("addChannel")["channel"].toMap(); }
  // Null while no confirmation is open, which tests use to show that closing did not ask.
  NoYesDialogW* confirmation() const { return win->window->findChild<NoYesDialogW*>(); }

  // An entry without a value means that the wizard was closed without a chat space. An empty list
  // means that it has reported nothing at all.
  QList<std::optional<WizardCompletionResult>> completions;
  QStringList inviteCodes;
};

TEST_F(ChannelCreationWizardTest, WalksThroughThePages) {
  // The details page keeps Next off without a pool, so the walk could not go beyond page 4.
  addPool(1, "Home", {1, 2, 3});
  Wizard* w = open();
  EXPECT_EQ(w->_currentPage, 0);
  EXPECT_FALSE(w->bottomBar()->isVisibleTo(w)) << "page 0 has no bottom bar";

  click(w->newChatSpaceButton());
  EXPECT_EQ(w->_currentPage, 1);
  EXPECT_TRUE(w->bottomBar()->isVisibleTo(w));
  EXPECT_EQ(w->forwardButton()->text(), QStringLiteral("Next"));
  EXPECT_FALSE(w->forwardButton()->isEnabled()) << "no template chosen";
  click(w->previousButton());
  EXPECT_EQ(w->_currentPage, 0);

  // A template's overview, then straight to the details and back to the overview.
  click(w->newChatSpaceButton());
  tap(tile(w, "Couples"));
  EXPECT_EQ(w->_currentPage, 2);
  EXPECT_TRUE(w->forwardButton()->isEnabled());
  click(w->forwardButton());
  // From a template's overview the editor page is skipped, 2 to 4, and _backTarget remembers 2 so
  // that Previous does not land on page 3.
  EXPECT_EQ(w->_currentPage, 4);
  EXPECT_EQ(w->_backTarget, 2);
  EXPECT_EQ(w->forwardButton()->text(), QStringLiteral("Next"));
  click(w->previousButton());
  EXPECT_EQ(w->_currentPage, 2);
  // The target is used once. If it stayed set, a later Previous would jump to the overview again.
  EXPECT_FALSE(w->_backTarget);

  // Quick create ends on the details page with "Create"; Previous leaves that mode.
  click(w->previousButton());
  click(tile(w, "Ultra Secure").quickCreateButton());
  EXPECT_EQ(w->_currentPage, 4);
  EXPECT_EQ(w->forwardButton()->text(), QStringLiteral("Create"));
  click(w->previousButton());
  EXPECT_EQ(w->_currentPage, 1);
  EXPECT_FALSE(w->_quickCreate);

  // The editor page, then the details, preferences and review.
  click(tile(w, "Couples").customiseButton());
  EXPECT_EQ(w->_currentPage, 3);
  ASSERT_TRUE(w->editor());
  // Customising works on a numbered copy, so the template's own name is not reused for a profile
  // of the person.
  EXPECT_EQ(w->editor()->nameField()->text(), QStringLiteral("Couples 2"));
  click(w->forwardButton());
  EXPECT_EQ(w->_currentPage, 4);
  w->nameField()->setText("Us");
  click(w->forwardButton());
  EXPECT_EQ(w->_currentPage, 5);
  click(w->forwardButton());
  EXPECT_EQ(w->_currentPage, 6);
  EXPECT_EQ(w->forwardButton()->text(), QStringLiteral("Finish"));
  EXPECT_TRUE(w->forwardButton()->isEnabled());
  // Called directly, because the button on this page would start the creation instead.
  w->_goToNext();
  EXPECT_EQ(w->_currentPage, 6) << "nothing beyond the review";
}

TEST_F(ChannelCreationWizardTest, TheOverviewShowsTheTemplateChosenLast) {
  Wizard* w = open();
  click(w->newChatSpaceButton());
  // Searches the labels of the current page and not of the whole wizard, so text left in an
  // earlier page cannot satisfy the check.
  const auto shows = [w](const QString& text) {
    for (QLabel* label : w->currentPage()->findChildren<QLabel*>()) {
      if (label->text() == text) return true;
    }
    return false;
  };
  const QList<ChannelTemplate>& templates = ChannelTemplates::builtIn();
  // Going to one template, to another and back to the first catches a page kept from either
  // earlier visit. Each pass also checks that the text of the other one is absent: index 3 looks
  // for 0, and index 0 for 3.
  for (int index : {3, 0, 3}) {
    SCOPED_TRACE(templates[index].title.toStdString());
    tap(tile(w, templates[index].title));
    ASSERT_EQ(w->_currentPage, 2);
    EXPECT_TRUE(shows(templates[index].description));
    EXPECT_FALSE(shows(templates[index == 0 ? 3 : 0].description));
    click(w->previousButton());
  }
}

// Calls the six handlers directly and compares the whole set of fields that steer the later pages,
// since a wrong leftover in one of them would show up only several pages on.
TEST_F(ChannelCreationWizardTest, EachTileActionLeavesItsStateFields) {
  const ChatProfileData mine = userProfile("user_7", "Mine");
  // A new wizard is opened for each row, so the profile list has to be answered more than once.
  fake->answerAlways("getUserChatProfiles", QList<ChatProfileData>{mine});
  addPool(1, "Home", {1});
  struct Row {
    const char* action;
    std::function<void(Wizard*)> run;
    QString profileName;
    std::optional<QString> selectedTemplate;
    std::optional<QString> userProfileId;
    bool quickCreate;
    std::optional<int> backTarget;
    int page;
  };
  const ChannelTemplate& couples = ChannelTemplates::builtIn()[3];
  // The expected names tell copying from using: tapping or customising a template gives Couples 2,
  // while quick create keeps Couples. Tapping a template is also the one action that leaves the
  // profile id alone, so the seeded user_1 remains there and in no other row.
  const Row rows[] = {
      {"tap on a template", [&](Wizard* w) { w->_onTemplateSelected(couples); }, "Couples 2",
       "Couples", "user_1", false, std::nullopt, 2},
      {"quick create on a template", [&](Wizard* w) { w->_onQuickCreateFromTemplate(couples); },
       "Couples", "Couples", std::nullopt, true, 1, 4},
      {"customise a template", [&](Wizard* w) { w->_openProfileEditorForTemplate(couples); },
       "Couples 2", "Couples", std::nullopt, false, 1, 3},
      {"tap on a user profile", [&](Wizard* w) { w->_onUserProfileSelected(mine); }, "Mine",
       std::nullopt, "user_7", false, 1, 4},
      {"quick create on a user profile", [&](Wizard* w) { w->_onUserProfileQuickCreate(mine); },
       "Mine", std::nullopt, "user_7", true, 1, 4},
      {"customise a user profile", [&](Wizard* w) { w->_onUserProfileTuneTapped(mine); }, "Mine 2",
       std::nullopt, std::nullopt, false, 1, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.action);
    Wizard* w = open();
    click(w->newChatSpaceButton());
    // Fields an action leaves unchanged show their earlier values.
    w->_selectedUserProfileId = QStringLiteral("user_1");
    // The handler runs after the grid page is open, as it would from a tile, so page and back
    // target come from the same starting point.
    row.run(w);
    ASSERT_TRUE(w->_editorProfile);
    EXPECT_EQ(w->_editorProfile->name, row.profileName);
    EXPECT_EQ(w->_selectedTemplate, row.selectedTemplate);
    EXPECT_EQ(w->_selectedUserProfileId, row.userProfileId);
    EXPECT_EQ(w->_quickCreate, row.quickCreate);
    EXPECT_EQ(w->_backTarget, row.backTarget);
    EXPECT_EQ(w->_currentPage, row.page);
    // Removes this wizard, so the next row starts with fresh fields and not with those of the row
    // before.
    win->navigator->pop();
    advance(0ms);
  }
}

TEST_F(ChannelCreationWizardTest, TemplateCopiesCountTheStoredOnesWhateverTheirCase) {
  // Neither stored name equals a template's title. One differs in case and already has a number,
  // the other merely starts with the title.
  fake->answer("getUserChatProfiles",
               QList<ChatProfileData>{userProfile("user_1", "just chat 2"),
                                      userProfile("user_2", "Couples forever")});
  Wizard* w = open();
  click(w->newChatSpaceButton());
  EXPECT_EQ(titles(w).mid(0, 3), (QStringList{"just chat 2", "Couples forever", "Just Chat"}))
      << "the person's profiles come first";
  EXPECT_EQ(tile(w, "just chat 2").data().subtitle, QStringLiteral("Custom profile"));
  tap(tile(w, "Just Chat"));
  // The number follows from how many stored names match and not from the numbers in them. One
  // match gives 3 here, and Couples also gets 3 although Couples forever has no number; with no
  // match the copy would be 2.
  EXPECT_EQ(w->_editorProfile->name, QStringLiteral("Just Chat 3"));
  // The copy keeps the template's own id at this stage; an id of the person's own is given when
  // the profile is saved.
  EXPECT_EQ(w->_editorProfile->id, QStringLiteral("just_chat"));
  click(w->previousButton());
  // The grid is a new one after going back, so the mark has to come from the stored choice.
  EXPECT_TRUE(tile(w, "Just Chat").data().isSelected);
  EXPECT_FALSE(tile(w, "Couples").data().isSelected);
  tap(tile(w, "Couples"));
  EXPECT_EQ(w->_editorProfile->name, QStringLiteral("Couples 3"));
}

TEST_F(ChannelCreationWizardTest, DeveloperModeListsTwentyOneTemplatesAfterTheUserProfiles) {
  fake->answer("getUserChatProfiles", QList<ChatProfileData>{userProfile("user_1", "Mine")});
  for (const bool developer : {false, true}) {
    state().settingsState.isDeveloperMode = developer;
    Wizard* w = open();
    click(w->newChatSpaceButton());
    const QStringList shown = titles(w);
    // One stored profile plus 6 templates makes 7 tiles, and plus 21 makes 22.
    ASSERT_EQ(shown.size(), 1 + (developer ? 21 : 6));
    EXPECT_EQ(shown.first(), QStringLiteral("Mine"));
    // Index 0 is the stored profile, so index 6 is the sixth template. It is the same in both
    // modes: developer mode adds its templates after the usual ones.
    EXPECT_EQ(shown.at(6), QStringLiteral("Hobbies Group"));
    if (developer) EXPECT_EQ(shown.at(7), QStringLiteral("Hack Night"));
    EXPECT_EQ(shown.last(),
              developer ? QStringLiteral("Weekend Plans") : QStringLiteral("Hobbies Group"));
    // The page's scroll area gives the grid the height of all its rows.
    TemplateGridW* grid = w->templateGrid();
    EXPECT_GT(grid->width(), 200);
    EXPECT_EQ(grid->height(), grid->heightForWidth(grid->width()));
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, so one
    // is added to compare it with a height.
    EXPECT_EQ(grid->height(), grid->tileRect(static_cast<int>(shown.size()) - 1).bottom() + 1);
    win->navigator->pop();
    advance(0ms);
    // Scripts the profile list for the wizard opened in the next pass.
    fake->answer("getUserChatProfiles", QList<ChatProfileData>{userProfile("user_1", "Mine")});
  }
}

TEST_F(ChannelCreationWizardTest, ABlankNameOrNoPoolKeepsNextAndFinishOff) {
  // Starts without a pool on purpose, so that the missing pool is the one thing that holds the
  // button back once a name is set.
  Wizard* w = open();
  click(w->newChatSpaceButton());
  click(tile(w, "Just Chat").customiseButton());
  click(w->forwardButton());
  ASSERT_EQ(w->_currentPage, 4);
  w->nameField()->setText("Name");
  EXPECT_FALSE(w->forwardButton()->isEnabled()) << "no pool";
  ASSERT_TRUE(w->noPoolWarning());
  EXPECT_FALSE(w->poolDropdown());

  addPool(4, "Home", {1, 2, 3});
  // The pool was added while the details page was showing its warning. Going back to the grid and
  // forward again builds the page anew with the dropdown.
  w->_goToPrevious();
  click(tile(w, "Just Chat").customiseButton());
  click(w->forwardButton());
  ASSERT_TRUE(w->poolDropdown());
  EXPECT_EQ(w->_selectedRelayPoolDbid, 4) << "the first pool is chosen";
  // Three spaces are not empty text, yet they count as no name, here as on the review page.
  w->nameField()->setText("   ");
  EXPECT_FALSE(w->forwardButton()->isEnabled());
  // The rules move on regardless; only the buttons follow them.
  w->_goToNext();
  w->_goToNext();
  ASSERT_EQ(w->_currentPage, 6);
  EXPECT_FALSE(w->forwardButton()->isEnabled());
  EXPECT_EQ(w->reviewValue("Chat space name"), QStringLiteral("Missing name"));
}

// One relay takes the singular, while none and several take the plural.
TEST_F(ChannelCreationWizardTest, PoolLabelsCountRelays) {
  const struct {
    QList<qint64> relays;
    QString label;
  } rows[] = {{{}, "Home (0 relays)"}, {{7}, "Home (1 relay)"}, {{1, 2, 3}, "Home (3 relays)"}};
  for (const auto& row : rows) {
    auto data = std::make_shared<RelayPoolData>(1, QStringLiteral("Home"), RelayMode::multi);
    data->relayDbIdList = row.relays;
    EXPECT_EQ(Wizard::relayPoolLabel(RelayPoolUI(data)), row.label);
  }
}

TEST_F(ChannelCreationWizardTest, InviteTextsEnableJoiningWithTheLowerCaseCode) {
  const QString code = QStringLiteral("0c9f2a6e-71db-4f30-b8c4-9e2d7a1f06bd");
  // The code is found among other words, inside a link and between spaces, and is handed on in
  // lower case. Plain text and a code without its last group give nothing.
  const struct {
    QString text;
    std::optional<QString> code;
  } rows[] = {
      {"join 0C9F2A6E-71DB-4F30-B8C4-9E2D7A1F06BD please", code},
      {"com.tessamir://tzm/chat?invite-code=" + code, code},
      {"  " + code + "  ", code},
      {"join me please", std::nullopt},
      {"0c9f2a6e-71db-4f30-b8c4", std::nullopt},
  };
  Wizard* w = open();
  EXPECT_EQ(w->inviteField()->placeholderText(), QStringLiteral("e.g. ") + code);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text.toStdString());
    // The list is emptied for each row, so a code from the row before cannot pass for this one's.
    inviteCodes.clear();
    w->inviteField()->setText(row.text);
    EXPECT_EQ(w->addChatSpaceButton()->isEnabled(), row.code.has_value());
    // Clicked for the rows without a code as well: a disabled button ignores the click, so nothing
    // may be reported.
    click(w->addChatSpaceButton());
    EXPECT_EQ(inviteCodes, row.code ? QStringList{*row.code} : QStringList{});
  }
  EXPECT_FALSE(logged(code)) << "the code is a bearer secret";
  EXPECT_TRUE(logged(Zlog::fingerprint(code)));
}

TEST_F(ChannelCreationWizardTest, TheReviewShowsTheChoicesAndATunedProfile) {
  addPool(1, "Home", {1, 2, 3});
  Wizard* w = open();
  click(w->newChatSpaceButton());
  tap(tile(w, "Friends & Family"));
  click(w->forwardButton());
  // The spaces round the name must be gone on the review page.
  w->nameField()->setText("  Clan  ");
  click(w->forwardButton());
  w->shareSwitch()->click();
  click(w->forwardButton());
  const struct {
    const char* title;
    QString value;
  } plain[] = {
      {"Chat Style", "Friends & Family"},
      {"Security Profile", "Friends & Family 2"},
      {"Chat space name", "Clan"},
      {"Allow Notifications", "Allowed"},
      {"Enable Notifications", "Enabled"},
      {"Access", "Sharing off: other members cannot share this chat space"},
      {"Relay Pool", "Home (3 relays)"},
  };
  // Tapping a template shows both names: the style is the template's title and the security
  // profile is the numbered copy.
  for (const auto& row : plain) EXPECT_EQ(w->reviewValue(row.title), row.value) << row.title;
  EXPECT_EQ(w->reviewComboChip(), QStringLiteral("Combo 8"));

  // Tuned on the editor page: no chat style, the tuned profile's name and combo.
  fake->answer("saveChatProfile", true);
  // The way back depends on where each page was entered from, so the loop stops at the grid and is
  // limited to six steps, lest a wrong target make it endless.
  for (int guard = 0; guard < 6 && w->_currentPage != 1; ++guard) w->_goToPrevious();
  ASSERT_EQ(w->_currentPage, 1);
  click(tile(w, "Couples").customiseButton());
  w->editor()->nameField()->setText("Our own");
  // Set in the form's state directly, so the combo on the review page can have come from the form
  // and not from the template.
  w->editor()->state()._combo = 6;
  click(w->forwardButton());
  click(w->forwardButton());
  w->allowNotificationsSwitch()->click();
  click(w->forwardButton());
  // Leaving the editor turns the copy into a profile of the person and clears the template, so
  // there is no chat style to show.
  EXPECT_EQ(w->reviewValue("Chat Style"), QStringLiteral("Not selected"));
  EXPECT_EQ(w->reviewValue("Security Profile"), QStringLiteral("Our own"));
  EXPECT_EQ(w->reviewComboChip(), QStringLiteral("Combo 6"));
  EXPECT_EQ(w->reviewValue("Allow Notifications"), QStringLiteral("Not allowed"));
  EXPECT_EQ(w->reviewValue("Enable Notifications"),
            QStringLiteral("Disabled (notifications not allowed)"));
}

TEST_F(ChannelCreationWizardTest, LeavingTheEditorSavesTheProfileAndReportsEachOutcome) {
  // The worker can accept the profile, refuse it with false or fail with an error, and each has
  // its own message. Just the accepted one may appear in the grid.
  const struct {
    const char* outcome;
    std::function<void(testui::FakeWorkerBridge&, ChatProfileData)> script;
    QString alert;
    bool listed;
  } rows[] = {
      {"saved",
       [](auto& f, ChatProfileData stored) {
         f.answer("saveChatProfile", true);
         f.answer("getUserChatProfiles", QList<ChatProfileData>{stored});
       },
       "Chat profile saved", true},
      {"refused", [](auto& f, ChatProfileData) { f.answer("saveChatProfile", false); },
       "Failed to save chat profile", false},
      {"failed",
       [](auto& f, ChatProfileData) { f.fail("saveChatProfile", "[SaveChatProfileCmd] disk"); },
       "Error saving chat profile", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.outcome);
    // Earlier alerts are removed, because the check below searches the joined text of those
    // present.
    GlobalUIAlert::clearAlertList();
    Wizard* w = open();
    click(w->newChatSpaceButton());
    click(tile(w, "Couples").customiseButton());
    // Read before the click: virtual time stands still between the two, so the id that the wizard
    // makes from the clock is known in advance. At 5000 ms it would be user_5000.
    const qint64 at = UiRuntime::clock().nowMs();
    row.script(*fake, userProfile(QStringLiteral("user_") + QString::number(at), "Couples 2"));
    click(w->forwardButton());
    EXPECT_EQ(w->_currentPage, 4) << "the save is not awaited";
    const QVariantMap saved = fake->lastArgs("saveChatProfile")["profile"].toMap();
    EXPECT_EQ(saved["id"], QStringLiteral("user_") + QString::number(at));
    EXPECT_EQ(saved["name"], QStringLiteral("Couples 2"));
    EXPECT_EQ(saved["isBuiltIn"], false);
    EXPECT_EQ(saved["cccCombo"], 8);
    // Checked for every outcome: the wizard selects the new profile and drops the template without
    // waiting for the answer, even where the save is then refused or fails.
    EXPECT_EQ(w->_selectedUserProfileId, saved["id"].toString());
    EXPECT_FALSE(w->_selectedTemplate);
    EXPECT_TRUE(alerts().join('\n').contains(row.alert)) << alerts().join('\n').toStdString();
    // Sends Previous straight to the grid. The default path would lead through the editor page,
    // and leaving that again would ask for another save.
    w->_backTarget = 1;
    w->_goToPrevious();
    EXPECT_EQ(titles(w).first() == QStringLiteral("Couples 2"), row.listed);
    win->navigator->pop();
    advance(0ms);
  }
}

TEST_F(ChannelCreationWizardTest, QuickCreateAsksOnceWithTheProfilesCipherAndMedia) {
  addPool(3, "Home", {1});
  Wizard* w = quickCreateReady("Ultra Secure", "  Vault  ");
  // Scripted after the details page is ready and before Create is pressed. The number is the id of
  // the new chat space, which comes back in the completion below.
  fake->answer("addChannel", qint64(42));
  click(w->forwardButton());
  // Exactly one request, because a second one would create the chat space twice.
  ASSERT_EQ(fake->requestsNamed("addChannel").size(), 1);
  const QVariantMap c = addedChannel();
  EXPECT_EQ(c["name"], QStringLiteral("Vault"));
  EXPECT_EQ(c["isAdmin"], true);
  EXPECT_EQ(c["relayPoolDbid"], 3);
  EXPECT_EQ(c["ccc"].toMap()["combo"], 9);
  EXPECT_EQ(c["ccc"].toMap()["iterrations"], 3);
  EXPECT_EQ(c["ccc"].toMap()["kdfFunction"], 3);
  const ChatProfileData ultra = *ChatProfileDefaults::ultraSecure();
  // Compared with the built-in profile itself, so the expected values follow if its defaults
  // change.
  EXPECT_EQ(c["media"].toMap(), ultra.toMediaSettingsData().toMap());
  ASSERT_EQ(completions.size(), 1);
  ASSERT_TRUE(completions[0] && completions[0]->channel);
  EXPECT_EQ(completions[0]->channel->dbid, 42);
  EXPECT_TRUE(alerts().join('\n').contains("Chat space created successfully"));
}

TEST_F(ChannelCreationWizardTest, NotificationChoicesReachTheRecord) {
  addPool(3, "Home", {1});
  // Forty letters are more than the limit allows, so the record must hold an alias cut to
  // kNotifyAliasMax.
  const QString alias40 = QString(40, QLatin1Char('a'));
  for (const bool allow : {true, false}) {
    SCOPED_TRACE(allow);
    Wizard* w = open();
    click(w->newChatSpaceButton());
    tap(tile(w, "Just Chat"));
    click(w->forwardButton());
    w->nameField()->setText("Chat");
    click(w->forwardButton());
    w->notifyAliasField()->setText(alias40);
    // Goes off, on and off again. The first step must clear the second switch and close its part;
    // the step back shows that the choice is not restored, and the last one leaves notifications
    // forbidden for the record.
    if (!allow) {
      w->allowNotificationsSwitch()->click();
      EXPECT_FALSE(w->_notifyEnabled);
      EXPECT_FALSE(w->enableNotificationsReveal()->isOpen());
      w->allowNotificationsSwitch()->click();
      EXPECT_FALSE(w->enableNotificationsSwitch()->isChecked()) << "back on, still off";
      w->allowNotificationsSwitch()->click();
    }
    click(w->forwardButton());
    fake->answer("addChannel", qint64(5));
    click(w->forwardButton());
    const QVariantMap c = addedChannel();
    EXPECT_EQ(c["notifyAlias"].toString().size(), Wizard::kNotifyAliasMax);
    // Both flags of the record follow the choice: true in the pass that leaves the switches alone,
    // false in the one that forbids notifications.
    EXPECT_EQ(c["notifyEnable"], allow);
    EXPECT_EQ(c["notifyEnabledUser"], allow);
    win->navigator->pop();
    advance(0ms);
  }
}

TEST_F(ChannelCreationWizardTest, ARefusedCreationKeepsThePage) {
  addPool(3, "Home", {1});
  Wizard* w = quickCreateReady("Just Chat", "Chat");
  // A negative id is the worker's refusal. The person stays on the details page with the button on
  // again, and nothing is reported as completed.
  fake->answer("addChannel", qint64(-1));
  click(w->forwardButton());
  EXPECT_TRUE(alerts().join('\n').contains("Failed to create chat space. Please try again."));
  EXPECT_EQ(w->_currentPage, 4);
  EXPECT_FALSE(w->_isCreating);
  EXPECT_TRUE(w->forwardButton()->isEnabled());
  EXPECT_TRUE(completions.isEmpty());
}

TEST_F(ChannelCreationWizardTest, NoAnswerIn16SecondsReportsAndALateOneStillListsTheChatSpace) {
  addPool(3, "Home", {1});
  // The second pass closes the wizard while the request is still open, so the late answer arrives
  // with no wizard to receive it.
  for (const bool closeFirst : {false, true}) {
    SCOPED_TRACE(closeFirst);
    GlobalUIAlert::clearAlertList();
    // Empties the list of chat spaces, so that a size of 1 at the end belongs to this pass.
    store().setChannelStates({});
    Wizard* w = quickCreateReady("Just Chat", "Late");
    QPointer<Wizard> alive = w;
    // Holds the answer back until release() is called, which keeps the wizard in its creating
    // state.
    testui::FakeWorkerBridge::Held held = fake->hold("addChannel");
    click(w->forwardButton());
    EXPECT_TRUE(w->_isCreating);
    EXPECT_FALSE(w->frame()->isEnabled()) << "input ignored while creating";
    EXPECT_TRUE(w->forwardDots()->isVisibleTo(w));
    EXPECT_TRUE(w->forwardButton()->text().isEmpty());
    if (closeFirst) {
      win->navigator->pop();
      advance(0ms);
      EXPECT_FALSE(alive);
    }
    // One millisecond before the limit there must be no error; the next step reaches 16000 ms and
    // brings it.
    advance(15999ms);
    EXPECT_FALSE(alerts().join('\n').contains("Error creating chat space: "));
    advance(1ms);
    if (!closeFirst) {
      EXPECT_TRUE(alerts().join('\n').contains("Error creating chat space: "));
      EXPECT_FALSE(w->_isCreating);
      EXPECT_TRUE(w->frame()->isEnabled());
    }
    advance(1s);
    // The answer comes a second after the limit. The chat space exists by then, so it has to be
    // listed whether the wizard is still open or not.
    held.release(qint64(77));
    advance(0ms);
    ASSERT_EQ(store().channelStates.size(), 1);
    EXPECT_EQ(store().channelStates[0]->dbid, 77);
    EXPECT_TRUE(completions.isEmpty()) << "the wizard gave up waiting";
    // In the pass that closed the wizard its route is already popped, and another pop would take
    // away a different page.
    if (alive) {
      win->navigator->pop();
      advance(0ms);
    }
  }
}

TEST_F(ChannelCreationWizardTest, AddRelayPoolMakesAPoolWithANewRelayAndChoosesIt) {
  Wizard* w = quickCreateReady("Just Chat", "First");
  ASSERT_TRUE(w->noPoolWarning());
  EXPECT_FALSE(w->forwardButton()->isEnabled()) << "no pool yet";
  click(w->addRelayPoolButton());
  // Gives the opening sheet time to finish its animation before it is searched and tapped.
  advance(400ms);
  auto* editor = win->window->findChild<RelayPoolEditW*>();
  ASSERT_TRUE(editor);
  EXPECT_FALSE(editor->editMode());
  ASSERT_TRUE(editor->createRelayButton());
  testui::KitWindow::tap(editor->createRelayButton());
  advance(400ms);
  auto* adder = win->window->findChild<RelayAddW*>();
  ASSERT_TRUE(adder);
  InputFormManager& form = adder->formManager();
  form.setValue(RelayAddW::kName, QStringLiteral("Loop relay"));
  form.setValue(RelayAddW::kHost, QStringLiteral("127.0.0.1"));
  form.setValue(RelayAddW::kPort, QStringLiteral("7003"));
  form.setValue(RelayAddW::kToken, QStringLiteral("relay-access-token-1"));
  // The worker's answer fixes the id of the relay at 21, which the pool editor is then expected to
  // offer.
  fake->answer("addRelayOnly", qint64(21));
  adder->_buttonPressedAddRelay();
  advance(400ms);
  EXPECT_FALSE(win->window->findChild<RelayAddW*>()) << "the add-relay sheet closed";
  // findData gives -1 for a value that is not in the list. The relay is present because the pool
  // editor refreshes its list when the add-relay sheet closes.
  ASSERT_NE(editor->relayDropdown()->findData(qint64(21)), -1) << "the new relay is offered";

  editor->formManager().setValue(0, QStringLiteral("Home"));
  // A new relay is offered but not added to the pool by itself, so the test selects and adds it as
  // a person would.
  editor->selectRelay(21);
  editor->addSelectedRelay();
  auto made = std::make_shared<RelayPoolData>(9, QStringLiteral("Home"), RelayMode::single);
  made->relayDbIdList = {21};
  fake->answer("addRelayPool", std::optional<RelayPoolUI>(RelayPoolUI(made)));
  editor->_buttonPressedSave();
  // Covers both the closing of the sheet and the delayed callback that finds the new pool and
  // redraws the details page.
  advance(400ms);
  EXPECT_FALSE(win->window->findChild<RelayPoolEditW*>());

  ASSERT_EQ(w->_currentPage, 4);
  // Nobody picked pool 9 in the wizard: it was chosen because its id did not exist when the editor
  // was opened.
  EXPECT_EQ(w->_selectedRelayPoolDbid, 9);
  ASSERT_TRUE(w->poolDropdown());
  EXPECT_EQ(w->poolDropdown()->currentText(), QStringLiteral("Home (1 relay)"));
  EXPECT_TRUE(w->forwardButton()->isEnabled());
  // The redraw must not lose the quick create mode, which would turn the button back to Next.
  EXPECT_EQ(w->forwardButton()->text(), QStringLiteral("Create"));
}

// Pictures for people (TZM_GRABS=1), light and dark: every page, a tile chosen and not, the
// warning without pools, and the creating state.
TEST_F(ChannelCreationWizardTest, GrabsOfEveryPageInBothThemes) {
  KitIcons::loadMaterialFont(QStringLiteral(TZM_APP_ASSETS));
  // Both passes go through the editor page, and leaving it saves a profile each time.
  fake->answerAlways("saveChatProfile", true);
  TzmThemeApplier applier;
  win->window->resize(600, 800);
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeChoice choice;
    choice.mode = mode;
    applier.apply(choice);
    advance(0ms);
    const QString theme =
        mode == ThemeMode::light ? QStringLiteral("light_") : QStringLiteral("dark_");
    // Removes the pool added in the previous theme's pass; without this the second pass would have
    // no warning to show.
    store().resetForTesting();
    const auto grab = [&](const QString& tag) {
      // Lets running animations end first, so a picture shows the final state and not a frame in
      // between.
      advance(400ms);
      testui::saveGrab(win->window, theme + tag);
    };
    Wizard* w = open(false);
    grab("0_start");
    click(w->newChatSpaceButton());
    grab("1_grid");
    tap(tile(w, "Couples"));
    grab("2_overview");
    click(w->previousButton());
    grab("1_grid_selected");
    // The mark fades in, so a full share also shows that the animation has ended.
    EXPECT_EQ(tile(w, "Couples").selectedShare(), 1.0);
    click(tile(w, "Couples").customiseButton());
    grab("3_editor");
    click(w->forwardButton());
    grab("4_no_pool");
    addPool(1, "Home", {1, 2, 3});
    // The details page was built without a pool. Pointing Previous at the editor page and going
    // forward again rebuilds it with the dropdown.
    w->_backTarget = 3;
    w->_goToPrevious();
    click(w->forwardButton());
    w->nameField()->setText("Us two");
    grab("4_details");
    click(w->forwardButton());
    grab("5_preferences");
    w->advancedSection()->setExpanded(true);
    grab("5_preferences_advanced");
    w->advancedSection()->setExpanded(false);
    click(w->forwardButton());
    grab("6_review");
    testui::FakeWorkerBridge::Held held = fake->hold("addChannel");
    click(w->forwardButton());
    grab("6_creating");
    // Answered with a refusal, so the wizard stays open and the pop below removes its route and no
    // other.
    held.release(qint64(-1));
    advance(0ms);
    win->navigator->pop();
    advance(0ms);
  }
  // The current theme is shared by the whole process, so the default is put back for the tests
  // that follow.
  CurrentTheme::instance().set(ThemeChoice{}, TzmThemeApplier::themeFor(ThemeChoice{}));
}

TEST_F(ChannelCreationWizardTest, EmbeddedCloseAsksNothingAndStandAloneAsksAfterPageZero) {
  Wizard* embedded = open(true);
  EXPECT_EQ(embedded->closeButton()->toolTip(), QStringLiteral("Close"));
  click(embedded->closeButton());
  // Closing the embedded wizard reports once, without a value, and leaves it to the owner to take
  // the page away.
  ASSERT_EQ(completions.size(), 1);
  EXPECT_FALSE(completions[0]);
  EXPECT_FALSE(confirmation());

  // Stand-alone: "Keep" stays, "Discard" ends with no result.
  auto ended = start(Wizard::show(win->navigator->currentRoute()->widget()));
  advance(400ms);
  // The embedded wizard is still in the window beneath, so the stand-alone one has to be told
  // apart by its flag and not by taking the first found.
  Wizard* standAlone = nullptr;
  for (Wizard* found : win->window->findChildren<Wizard*>()) {
    if (!found->embedded) standAlone = found;
  }
  ASSERT_TRUE(standAlone && !standAlone->embedded);
  // Moves past the first page and makes a choice, which is what causes closing to ask.
  click(standAlone->newChatSpaceButton());
  click(tile(standAlone, "Couples").customiseButton());
  ASSERT_EQ(standAlone->_currentPage, 3);
  click(standAlone->closeButton());
  advance(400ms);
  NoYesDialogW* ask = confirmation();
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->titleView()->text(), QStringLiteral("Discard setup?"));
  EXPECT_EQ(
      ask->messageView()->text(),
      QStringLiteral("You have unsaved choices. If you leave now you will lose your progress."));
  EXPECT_EQ(ask->noButton()->text(), QStringLiteral("Keep"));
  EXPECT_EQ(ask->yesButton()->text(), QStringLiteral("Discard"));
  click(ask->noButton());
  advance(400ms);
  // The awaited call must still be open after Keep, with the wizard ready to be closed a second
  // time.
  EXPECT_FALSE(ended->done) << "Keep";
  click(standAlone->closeButton());
  advance(400ms);
  click(confirmation()->yesButton());
  advance(400ms);
  ASSERT_TRUE(ended->done);
  // Two levels: the outer value tells that the call has returned something, the inner one whether
  // that is a chat space. Discarding must not give one.
  EXPECT_FALSE(ended->value && *ended->value) << "no result";
}

TEST_F(ChannelCreationWizardTest, StandAloneCreationEndsWithTheChatSpace) {
  addPool(3, "Home", {1});
  auto ended = start(Wizard::show(win->navigator->currentRoute()->widget()));
  advance(400ms);
  // No other wizard is open in this test, so the first one found is the right one.
  Wizard* w = win->window->findChild<Wizard*>();
  ASSERT_TRUE(w);
  EXPECT_LE(w->frame()->maximumWidth(), Wizard::kMaxContentWidth);
  click(w->newChatSpaceButton());
  click(tile(w, "Bro Chat").quickCreateButton());
  w->nameField()->setText("Crew");
  fake->answer("addChannel", qint64(9));
  click(w->forwardButton());
  advance(400ms);
  ASSERT_TRUE(ended->done);
  ASSERT_TRUE(ended->value && *ended->value);
  // The result of show() is a pair. A creation leaves the first part unset and puts the chat space
  // into the second.
  EXPECT_FALSE((*ended->value)->first);
  EXPECT_EQ((*ended->value)->second->dbid, 9);
}

// The window goes while both sheets are open above the wizard.
TEST_F(ChannelCreationWizardTest, ClosingTheWindowOverTheRelaySheetsTouchesNoWizard) {
  Wizard* w = quickCreateReady("Just Chat", "First");
  click(w->addRelayPoolButton());
  advance(400ms);
  auto* editor = win->window->findChild<RelayPoolEditW*>();
  ASSERT_TRUE(editor);
  testui::KitWindow::tap(editor->createRelayButton());
  advance(400ms);
  ASSERT_TRUE(win->window->findChild<RelayAddW*>());
  // The new window is made first, and assigning it then destroys the old one together with the
  // wizard and both sheets, while the wizard's method is still waiting for its sheet.
  win = std::make_unique<testui::KitWindow>();
  // Runs what the closing sheets have queued. There is nothing to compare: the test passes if that
  // work notices that the wizard and the editor are gone and leaves them alone.
  advance(0ms);
}

}  // namespace
}  // namespace tzm
