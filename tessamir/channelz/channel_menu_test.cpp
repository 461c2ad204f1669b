// The chat-space menu and the home list's delete dialog: the entries for each kind of chat space,
// each default opening its real view only once the menu has closed, the tags default storing only
// a changed text, the star following what the menu showed, and the delete request's flags and
// outcomes.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "tessamir/channelz/channel_details_content.h"
#include "tessamir/channelz/channel_edit_w.h"
#include "tessamir/channelz/channel_share_w.h"
#include "tessamir/channelz/delete_channel_dialog.h"
#include "tessamir/relayz/relay_pool_details.h"
#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/widget_chatz/channel_menu_popup.h"
#include "tessamir/widget_chatz/channel_tags_selector_w.h"
#include "tessamir/widget_chatz/messages_sheet_w.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/styled_popup_menu_content.h"
#include "testing/ui/channel_views_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// The tests change the fields of the one chat space `c` in place (admin flag, tags, alias) before
// they open a menu or dialog. A test that loops over cases therefore sets every field its cases
// depend on again in each round.
class ChannelMenuTest : public testui::ChannelViewsTest {
 protected:
  ChannelMenuTest() {
    KitIcons::loadMaterialFont(QStringLiteral(TZM_APP_ASSETS));
    c = channel(1);
  }

  // Opens the home list's menu for `c` and taps the entry `label`.
  void choose(const QString& label) {
    // The menu gets the store's whole list of chat spaces here, which the Tags entry needs in
    // order to open its selector.
    ChannelMenuPopup::show(store().channelStates, c, page, QPointF(200, 200));
    advance(400ms);
    StyledMenuItemW* row = nullptr;
    // Hidden rows are passed over, so a menu that has closed but still exists cannot supply the
    // row. The loop runs to the end, so the last visible match is taken.
    for (auto* r : win->window->findChildren<StyledMenuItemW*>()) {
      if (r->isVisible() && r->item().label == label) row = r;
    }
    // In a helper, ASSERT_NE returns from the helper only and the calling test goes on. That is
    // why the callers check the view themselves before using it.
    ASSERT_NE(row, nullptr) << label.toStdString();
    testui::KitWindow::tap(row);
    // The second wait covers both the closing of the menu and the opening of the view that follows
    // it.
    advance(400ms);
  }
  // Visibility is what counts: a menu widget that still exists but is hidden is reported as
  // closed.
  bool menuOpen() const {
    for (auto* m : win->window->findChildren<StyledPopupMenuContent*>()) {
      if (m->isVisible()) return true;
    }
    return false;
  }
  // Gives the first visible W in the window, or null. The tests use the null both to stop early
  // and to prove that nothing opened.
  template <class W>
  W* shown() const {
    for (W* w : win->window->findChildren<W*>()) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }

  std::shared_ptr<ChannelStateUI> c;
};

// Builds the entries directly, without opening a menu, so that labels, icons and the destructive
// mark can be compared by position.
TEST_F(ChannelMenuTest, EntriesFollowTheChatSpaceAndTheGivenActions) {
  // Icons are compared by cache key, which matches only for copies of the same icon. This relies
  // on KitIcons::glyph giving back the shared icon when asked for the same glyph twice.
  const auto glyphOf = [](MaterialGlyph g) { return KitIcons::glyph(g).cacheKey(); };
  struct Case {
    bool admin;
    std::optional<QString> tags;
    bool showAll;
    QStringList labels;
    MaterialGlyph star;
  };
  const QStringList plain = {"Details",    "Settings", "Share", "Tags",
                             "Relay Pool", "Messages", "Star",  "Delete"};
  QStringList unstar = plain;
  // Position 6 is the star entry; the other seven labels stay as they are.
  unstar[6] = QStringLiteral("Unstar");
  QStringList withShowAll = plain;
  // Inserting at 7 puts "Show All" between the star and "Delete", which moves to position 8, so
  // "Delete" stays last.
  withShowAll.insert(7, QStringLiteral("Show All"));
  // The star label ignores case and the blank after a comma: "Work, starred" gives "Unstar". It
  // needs a whole tag, though: "Starred things" holds the word but still gives "Star". The admin
  // flag varies along with this and leaves the labels unchanged.
  const Case cases[] = {
      {true, std::nullopt, false, plain, MaterialGlyph::starBorder},
      {false, QStringLiteral("Work, starred"), false, unstar, MaterialGlyph::star},
      {false, QStringLiteral("Starred things"), false, plain, MaterialGlyph::starBorder},
      {true, QStringLiteral("STARRED"), true,
       [&] {
         QStringList l = withShowAll;
         l[6] = QStringLiteral("Unstar");
         return l;
       }(),
       MaterialGlyph::star},
      {false, std::nullopt, true, withShowAll, MaterialGlyph::starBorder},
  };
  for (const Case& k : cases) {
    c->isAdmin = k.admin;
    c->tags = k.tags;
    ChannelMenuCallbacks callbacks;
    // An empty function is enough: the entry appears because the callback is set, and it is not
    // run here.
    if (k.showAll) callbacks.onShowAllDetails = [] {};
    const QList<StyledMenuItem> items = ChannelMenuPopup::buildMenuItems(c, page, callbacks);
    QStringList labels;
    for (const StyledMenuItem& item : items) labels << item.label;
    EXPECT_EQ(labels, k.labels);
    // The label comparison above lets the test go on after a mismatch, so the size is asserted
    // before items are read by index.
    ASSERT_EQ(items.size(), k.labels.size());
    // Covers positions 0 to 6, which are the same in both menu shapes. Position 7 is "Show All" or
    // "Delete" depending on the case, so those two are checked apart.
    const QList<MaterialGlyph> glyphs = {MaterialGlyph::infoOutline,
                                         MaterialGlyph::settings,
                                         MaterialGlyph::share,
                                         MaterialGlyph::labelOutline,
                                         MaterialGlyph::cloud,
                                         MaterialGlyph::autoDelete,
                                         k.star};
    for (int i = 0; i < glyphs.size(); ++i) {
      EXPECT_EQ(items[i].icon.cacheKey(), glyphOf(glyphs[i])) << labels[i].toStdString();
    }
    if (k.showAll) EXPECT_EQ(items[7].icon.cacheKey(), glyphOf(MaterialGlyph::visibility));
    EXPECT_EQ(items.last().icon.cacheKey(), glyphOf(MaterialGlyph::deleteOutline));
    for (int i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].destructive, i == items.size() - 1) << labels[i].toStdString();
    }
  }
}

TEST_F(ChannelMenuTest, EachDefaultOpensItsViewOnceTheMenuHasClosed) {
  // Without a pool the Relay Pool entry raises a warning and opens no view, so this case needs
  // one.
  c->relayPoolUI = std::make_shared<RelayPoolUI>(std::make_shared<RelayPoolData>());
  struct Case {
    const char* label;
    // Returning a plain QWidget pointer lets one loop check seven different view classes.
    std::function<QWidget*()> view;
  };
  const Case cases[] = {
      {"Details", [&] { return shown<ChannelDetailsPopupContent>(); }},
      {"Settings", [&] { return shown<ChannelEditW>(); }},
      {"Share", [&] { return shown<ChannelShareW>(); }},
      {"Tags", [&] { return shown<ChannelTagsSelectorW>(); }},
      {"Relay Pool", [&] { return shown<RelayPoolDetailsPopupContent>(); }},
      {"Messages", [&] { return shown<MessagesSheetW>(); }},
      {"Delete", [&] { return shown<DeleteChannelDialog>(); }},
  };
  for (const Case& k : cases) {
    choose(QString::fromLatin1(k.label));
    EXPECT_FALSE(menuOpen()) << k.label;
    QWidget* view = k.view();
    ASSERT_NE(view, nullptr) << k.label;
    // Every view closes on a tap beside it (the barrier), leaving the page as it was.
    closeModalOf(view);
    // If a modal route is still on top it is popped as well, so that the next round opens its menu
    // from the bare page.
    Route* top = win->navigator->currentRoute();
    if (top && top->isModal()) win->navigator->pop();
    advance(400ms);
  }
  EXPECT_TRUE(logged("[ChannelMenuPopupW] Edit channel: chat 1 (UI)"));
  EXPECT_TRUE(logged("[ChannelMenuPopupW] Share channel: chat 1 (UI)"));
  EXPECT_TRUE(logged("[ChannelMenuPopupW] Edit tags for channel: chat 1 (UI)"));
  EXPECT_TRUE(logged("[ChannelMenuPopupW] Messages: chat 1 (UI)"));
  EXPECT_TRUE(logged("[ChannelMenuPopupW] Delete channel: chat 1 (UI)"));

  // A name cannot forge a log line.
  c->alias = QStringLiteral("x\n[AAUI] y");
  // The alias holds a real line break. The expected text has a backslash and "u000a" in its place,
  // so the name stays on the one log line and its bracketed part cannot start a new one.
  choose(QStringLiteral("Share"));
  EXPECT_TRUE(logged("[ChannelMenuPopupW] Share channel: x\\u000a[AAUI] y (UI)"));
}

TEST_F(ChannelMenuTest, DefaultsWithoutPoolListOrPageOpenNothing) {
  // No pool, no list of all chat spaces: a warning each and no view.
  choose(QStringLiteral("Relay Pool"));
  EXPECT_EQ(shown<RelayPoolDetailsPopupContent>(), nullptr);
  // The items are built without a list of chat spaces and the action is run by hand, because
  // choose() always passes the store's list and would open the selector.
  for (const StyledMenuItem& item : ChannelMenuPopup::buildMenuItems(c, page)) {
    if (item.label == QLatin1String("Tags")) item.action();
  }
  advance(400ms);
  EXPECT_EQ(shown<ChannelTagsSelectorW>(), nullptr);
  EXPECT_TRUE(logged("[ChannelMenuPopupW] No channel list provided for tags dialog"));
  // Compares the whole alert list, so the order counts and a further alert would fail the test.
  EXPECT_EQ(alerts(), (QStringList{"[WARN] Relay pool unavailable", "[WARN] Unable to show tags"}));

  // The page was covered after the menu opened: the sheet does not open over another page.
  const QList<StyledMenuItem> items = ChannelMenuPopup::buildMenuItems(c, page, {}, QList{c});
  win->pushPage();
  advance(400ms);
  // Runs the actions as if the taps came after the other page had covered this one.
  for (const StyledMenuItem& item : items) item.action();
  advance(400ms);
  EXPECT_EQ(shown<ChannelEditW>(), nullptr);
  EXPECT_EQ(shown<ChannelShareW>(), nullptr);
  EXPECT_EQ(shown<MessagesSheetW>(), nullptr);
  EXPECT_EQ(shown<DeleteChannelDialog>(), nullptr);
}

TEST_F(ChannelMenuTest, TagsAreStoredOnlyWhenChanged) {
  c->tags = QStringLiteral("Work");
  // Closed without a change: nothing is asked.
  choose(QStringLiteral("Tags"));
  ASSERT_NE(shown<ChannelTagsSelectorW>(), nullptr);
  // Popping the route closes the selector without its Save button.
  win->navigator->pop();
  advance(400ms);
  // This zero also makes the count of one further down mean that the save alone sent a request.
  EXPECT_EQ(asked("updateChannel"), 0);

  // A tag added and saved: one update holding "tags" only.
  choose(QStringLiteral("Tags"));
  auto* tags = shown<ChannelTagsSelectorW>();
  ASSERT_NE(tags, nullptr);
  tags->_toggleTag(QStringLiteral("Family"));
  // The answer is set before Save is pressed, because pressing it sends the request.
  fake->answer("updateChannel", true);
  tags->_buttonPressedSave();
  advance(400ms);
  ASSERT_EQ(asked("updateChannel"), 1);
  const QVariantMap changes = fake->lastArgs("updateChannel")["changes"].toMap();
  // Checks the set of keys and not just the value, so an update that also carried other fields
  // would fail.
  EXPECT_EQ(changes.keys(), QStringList{"tags"});
  EXPECT_EQ(changes["tags"].toString(), QStringLiteral("Work,Family"));
  EXPECT_TRUE(logged("[ChannelMenuPopupW] Tags saved for channel: chat 1"));
}

TEST_F(ChannelMenuTest, StarTogglesTheExactTag) {
  struct Case {
    std::optional<QString> tags;
    const char* entry;
    const char* stored;
    const char* alert;
  };
  // The label goes by the tag in any case, while the toggle looks for the exact "Starred". So
  // "starred" shows "Unstar", yet the toggle finds no exact tag, adds one and reports the chat
  // space as starred. From "starred,Starred" it removes only the exact tag and leaves "starred".
  const Case cases[] = {
      // Shown as starred by the person's own tag; the toggle adds its own beside it.
      {QStringLiteral("starred"), "Unstar", "starred,Starred", "[INFO] Channel starred"},
      {QStringLiteral("starred,Starred"), "Unstar", "starred", "[INFO] Channel unstarred"},
      {QStringLiteral("Work"), "Star", "Work,Starred", "[INFO] Channel starred"},
  };
  for (const Case& k : cases) {
    c->tags = k.tags;
    // Cleared in each round so that the list compared below holds this case's alert alone.
    GlobalUIAlert::clearAlertList();
    fake->answer("updateChannel", true);
    choose(QString::fromLatin1(k.entry));
    EXPECT_EQ(fake->lastArgs("updateChannel")["changes"].toMap()["tags"].toString(),
              QString::fromLatin1(k.stored));
    EXPECT_EQ(alerts(), QStringList{QString::fromLatin1(k.alert)});
  }
  EXPECT_TRUE(
      logged("[ChannelMenuPopupW] Starred tag toggled for channel: chat 1, isStarred: true"));
}

TEST_F(ChannelMenuTest, DeleteSendsThePersonsFlagAndEndsByItsOutcome) {
  // Which check box each person gets, and the flags each request carries.
  struct Flags {
    bool admin;
    bool checked;
    bool everyone;
    bool notify;
  };
  // An admin's check box drives only deleteForEveryone and a member's only notifyLeave; the other
  // flag stays false even when the box is checked.
  const Flags flags[] = {{true, true, true, false},
                         {true, false, false, false},
                         {false, true, false, true},
                         {false, false, false, false}};
  for (const Flags& k : flags) {
    c->isAdmin = k.admin;
    DeleteChannelDialog::show(c, page);
    advance(400ms);
    // shown() takes the first visible dialog, so each round relies on the dialog of the round
    // before having closed.
    auto* dialog = shown<DeleteChannelDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->checkBox()->text(), k.admin
                                              ? QStringLiteral("Delete for everyone")
                                              : QStringLiteral("Notify members of your departure"));
    dialog->checkBox()->setChecked(k.checked);
    fake->answer("deleteChannel", false);
    testui::KitWindow::tap(dialog->deleteButton());
    advance(400ms);
    const QVariantMap args = fake->lastArgs("deleteChannel");
    EXPECT_EQ(args["channelDbid"].toLongLong(), 1);
    EXPECT_EQ(args["deleteForEveryone"].toBool(), k.everyone);
    EXPECT_EQ(args["notifyLeave"].toBool(), k.notify);
  }

  // Outcomes: the alert, and whether the dialog stays (only after an error, ready again).
  struct Outcome {
    bool everyone;
    std::optional<bool> result;  // none: the request fails
    const char* alert;
    bool stays;
  };
  // A false result reads differently by flag: with "everyone" set it is reported as a failure to
  // delete from the relay, otherwise as a general failure. Both close the dialog. Only a request
  // that fails outright keeps it open, with the error text in the alert.
  const Outcome outcomes[] = {
      {false, true, "[OK  ] Chat Space deleted successfully", false},
      {true, false, "[ERR ] Failed to delete from relay.", false},
      {false, false, "[ERR ] Failed to delete chat space", false},
      {true, std::nullopt, "[ERR ] Error deleting channel: [RemoveChannelCmd] gone", true},
  };
  c->isAdmin = true;
  for (const Outcome& k : outcomes) {
    GlobalUIAlert::clearAlertList();
    DeleteChannelDialog::show(c, page);
    advance(400ms);
    auto* dialog = shown<DeleteChannelDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->checkBox()->setChecked(k.everyone);
    // Holding the request leaves it unanswered after the tap, so the state in between can be
    // checked before release() or fail() ends it.
    testui::FakeWorkerBridge::Held held = fake->hold("deleteChannel");
    testui::KitWindow::tap(dialog->deleteButton());
    advance(16ms);
    // While the request is under way nothing can be changed.
    EXPECT_TRUE(dialog->isDeleting());
    EXPECT_FALSE(dialog->deleteButton()->isEnabled());
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    EXPECT_FALSE(dialog->checkBox()->isEnabled());
    if (k.result) {
      held.release(*k.result);
    } else {
      held.fail(QStringLiteral("[RemoveChannelCmd] gone"));
    }
    advance(400ms);
    EXPECT_EQ(alerts(), QStringList{QString::fromLatin1(k.alert)});
    EXPECT_EQ(shown<DeleteChannelDialog>() != nullptr, k.stays) << k.alert;
    // The dialog pointer is used again only if the dialog stayed; after a close the widget may
    // already be gone.
    if (k.stays) {
      EXPECT_FALSE(dialog->isDeleting());
      EXPECT_TRUE(dialog->deleteButton()->isEnabled());
      EXPECT_EQ(dialog->deleteButton()->text(), QStringLiteral("Delete"));
      win->navigator->pop();
      advance(400ms);
    }
  }
  EXPECT_TRUE(logged("[_DeleteChannelDialog] Error: [RemoveChannelCmd] gone"));
}

TEST_F(ChannelMenuTest, DeleteQuestionShowsTheNameAsPlainText) {
  // A QLabel left on its automatic format would take this name for rich text and show a bold word.
  // The test wants plain text on every label and the tags kept as typed.
  c->alias = QStringLiteral("<b>Team</b>");
  DeleteChannelDialog::show(c, page);
  advance(400ms);
  auto* dialog = shown<DeleteChannelDialog>();
  ASSERT_NE(dialog, nullptr);
  QStringList texts;
  for (auto* label : dialog->findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    texts << label->text();
  }
  EXPECT_TRUE(texts.contains(QStringLiteral("Are you sure you want to delete \"<b>Team</b>\"?")));
  EXPECT_TRUE(
      texts.contains(QStringLiteral("Delete for you, remaining members will still have access.")));
}

}  // namespace
}  // namespace tzm
