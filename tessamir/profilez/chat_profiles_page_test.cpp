// The chat profiles page over a scripted worker: the lists and the empty text, new, edit and copy
// with their id, time and name rules, the backdrop dropping an edit, the delete dialog, and the
// close icon of the embedded page.
#include "tessamir/profilez/chat_profiles_page.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "tessamir/ui_utilz/route.h"
#include "tessamir/ui_utilz/ui_clock.h"
#include "tessamir/ui_utilz/ui_runtime.h"
#include "tessamir/widgetz/no_yes_dialog_w.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Drives the page only through its widgets and the fake worker: a test scripts the worker's
// replies, clicks, steps virtual time with advance(), then checks the labels and the recorded
// requests. The fake stores nothing, so a reload shows just what the test scripted for it.
class ChatProfilesPageTest : public testui::UiStoreTest {
 protected:
  // The route's builder stores the page in `made`, so it must have run by the return; the advance
  // also lets zero-delay work such as the first load finish. Stored profiles have to be scripted
  // before this call.
  ChatProfilesPage* open(bool showClose = false, std::function<void()> onClose = {}) {
    ChatProfilesPage* made = nullptr;
    win->navigator->push(std::make_unique<PageRoute>(
        QStringLiteral("/profiles"), QVariant(),
        [&] { return made = new ChatProfilesPage(showClose, onClose); }, PageTransition::none));
    advance(0ms);
    return made;
  }
  // Creation and update time start equal, so an edit shows as a change in `updatedAt` alone.
  static ChatProfileData userProfile(const QString& id, const QString& name, qint64 createdAt) {
    ChatProfileData p = ChatProfileData::blank();
    p.id = id;
    p.name = name;
    p.createdAt = createdAt;
    p.updatedAt = createdAt;
    return p;
  }
  static QStringList names(const QList<ProfileCard*>& cards) {
    QStringList out;
    for (ProfileCard* c : cards) out << c->nameLabel()->text();
    return out;
  }
  // Reads the latest save request, so each further save replaces what this returns.
  QVariantMap saved() const { return fake->lastArgs("saveChatProfile")["profile"].toMap(); }
  // The page's clock moves only with advance() here, which lets the tests compare stored times
  // exactly.
  static qint64 now() { return UiRuntime::clock().nowMs(); }
  // Both replies are scripted before the click, because the click sends the save and its reply
  // leads to the reload. `storedAfter` is the whole list the reload returns, so the caller adds
  // the new or changed profile itself.
  void save(ChatProfilesPage* page, QList<ChatProfileData> storedAfter) {
    fake->answer("saveChatProfile", true);
    fake->answer("getUserChatProfiles", std::move(storedAfter));
    QTest::mouseClick(page->editorOverlay()->saveButton(), Qt::LeftButton);
    advance(0ms);
  }
};

TEST_F(ChatProfilesPageTest, CopyNamesAppendTwoAgainWhileTaken) {
  // The suffix is appended, not counted up: with "Just Chat" and "Just Chat 2" taken, the result
  // is "Just Chat 2 2" and not "Just Chat 3". The last row shows that one suffix is added even
  // when the name itself is not in the list.
  const struct {
    QString name;
    QStringList taken;
    QString copy;
  } rows[] = {
      {"Just Chat", {"Just Chat"}, "Just Chat 2"},
      {"Just Chat", {"Just Chat", "Just Chat 2"}, "Just Chat 2 2"},
      {"Just Chat", {"Just Chat 2", "Just Chat 2 2"}, "Just Chat 2 2 2"},
      {"Just Chat", {"Just Chat 3"}, "Just Chat 2"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ChatProfilesPage::_nextCopyName(row.name, row.taken), row.copy);
  }
}

TEST_F(ChatProfilesPageTest, NoUserProfilesShowTheTwoLineTextAboveTheSixBuiltIns) {
  ChatProfilesPage* page = open();
  // isVisibleTo() asks about visibility relative to the page, so the check does not depend on the
  // window being shown.
  EXPECT_TRUE(page->emptyText()->isVisibleTo(page));
  EXPECT_EQ(page->emptyText()->text(),
            QStringLiteral("No custom profiles yet.\nTap + to create one."));
  EXPECT_EQ(names(page->builtInCards()),
            (QStringList{"Just Chat", "Ultra Secure", "Friends & Family", "Couples", "Bro Chat",
                         "Hobbies Group"}));
  for (ProfileCard* card : page->builtInCards()) {
    EXPECT_EQ(card->editButton()->toolTip(), QStringLiteral("View / copy"));
    EXPECT_EQ(card->deleteButton(), nullptr) << "built-in profiles cannot be deleted";
  }
  // open() leaves `showClose` false, and then the button is not created at all, so callers must
  // expect null.
  EXPECT_EQ(page->closeButton(), nullptr);
  EXPECT_EQ(page->newButton()->toolTip(), QStringLiteral("New Profile"));
}

TEST_F(ChatProfilesPageTest, ANewProfileWithoutANameIsStoredWithAnEmptyNameAndAUserId) {
  ChatProfilesPage* page = open();
  advance(1234ms);
  QTest::mouseClick(page->newButton(), Qt::LeftButton);
  ASSERT_TRUE(page->editorOverlay());
  EXPECT_EQ(page->editorOverlay()->titleLabel()->text(), QStringLiteral("New Profile"));
  testui::saveGrab(win->window, QStringLiteral("editor"));
  // The id is "user_" plus the clock's milliseconds. No time passes between here and the click, so
  // the id's number and both times equal `at`.
  const qint64 at = now();
  // Holding the reply keeps the save pending, which makes the moment between click and answer
  // visible to the test.
  testui::FakeWorkerBridge::Held held = fake->hold("saveChatProfile");
  QTest::mouseClick(page->editorOverlay()->saveButton(), Qt::LeftButton);
  EXPECT_TRUE(page->editorOverlay()) << "open until the reply and the reload";
  EXPECT_EQ(saved()["name"], QString());
  EXPECT_EQ(saved()["id"], QStringLiteral("user_") + QString::number(at));
  EXPECT_EQ(saved()["createdAt"], at);
  EXPECT_EQ(saved()["updatedAt"], at);
  EXPECT_EQ(saved()["isBuiltIn"], false);
  // Scripted before the release, since the released reply sets off the reload that uses it.
  fake->answer("getUserChatProfiles", QList<ChatProfileData>{userProfile("user_1", "", at)});
  held.release(true);
  advance(0ms);
  EXPECT_FALSE(page->editorOverlay());
  EXPECT_EQ(page->userCards().size(), 1);
  EXPECT_FALSE(page->emptyText()->isVisibleTo(page));
}

TEST_F(ChatProfilesPageTest, EditKeepsIdAndCreationAndCopiesOfABuiltInStackTheirNames) {
  fake->answer("getUserChatProfiles", QList<ChatProfileData>{userProfile("user_5", "Mine", 5)});
  ChatProfilesPage* page = open();
  ASSERT_EQ(page->userCards().size(), 1);
  EXPECT_EQ(page->userCards()[0]->editButton()->toolTip(), QStringLiteral("Edit profile"));
  // Moves the clock away from the load time, so `updatedAt` must come from the moment of saving.
  advance(60s);
  QTest::mouseClick(page->userCards()[0]->editButton(), Qt::LeftButton);
  EXPECT_EQ(page->editorOverlay()->titleLabel()->text(), QStringLiteral("Edit Profile"));
  page->editorOverlay()->form()->nameField()->setText(QStringLiteral("Mine too"));
  save(page, {userProfile("user_5", "Mine too", 5)});
  EXPECT_EQ(saved()["id"], QStringLiteral("user_5"));
  EXPECT_EQ(saved()["createdAt"], 5);
  EXPECT_EQ(saved()["updatedAt"], now());
  EXPECT_EQ(saved()["name"], QStringLiteral("Mine too"));

  // Copies of "Hobbies Group", saved unchanged twice.
  QList<ChatProfileData> stored{userProfile("user_5", "Mine too", 5)};
  // In the second pass the first copy is already stored, so "Hobbies Group 2" is taken and the
  // name becomes "Hobbies Group 2 2".
  for (const QString& expected :
       {QStringLiteral("Hobbies Group 2"), QStringLiteral("Hobbies Group 2 2")}) {
    // Ids come from the clock's milliseconds, so without this step both copies would get the same
    // id.
    advance(1s);
    QTest::mouseClick(page->builtInCards().last()->editButton(), Qt::LeftButton);
    ASSERT_TRUE(page->editorOverlay());
    EXPECT_EQ(page->editorOverlay()->titleLabel()->text(), QStringLiteral("New Profile"));
    stored << userProfile(QStringLiteral("user_") + QString::number(now()), expected, now());
    save(page, stored);
    EXPECT_EQ(saved()["name"], expected);
    EXPECT_TRUE(saved()["id"].toString().startsWith(QStringLiteral("user_")));
    EXPECT_EQ(saved()["isBuiltIn"], false);
  }
  EXPECT_EQ(names(page->userCards()),
            (QStringList{"Mine too", "Hobbies Group 2", "Hobbies Group 2 2"}));
  EXPECT_EQ(names(page->builtInCards()).last(), QStringLiteral("Hobbies Group"));
}

TEST_F(ChatProfilesPageTest, TheBackdropDropsTheEditAndThePanelKeepsItsTaps) {
  ChatProfilesPage* page = open();
  QTest::mouseClick(page->newButton(), Qt::LeftButton);
  ChatProfileEditorOverlay* overlay = page->editorOverlay();
  ASSERT_TRUE(overlay);
  // The click goes straight to the overlay, not to a child of the panel, so the overlay itself has
  // to tell panel from backdrop by position.
  const QPoint inPanel = overlay->panel()->geometry().topLeft() + QPoint(30, 30);
  QTest::mouseClick(overlay, Qt::LeftButton, {}, inPanel);
  EXPECT_TRUE(page->editorOverlay()) << "a tap inside the panel";
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
  advance(0ms);
  EXPECT_FALSE(page->editorOverlay());
  EXPECT_TRUE(fake->requestsNamed("saveChatProfile").isEmpty());

  QTest::mouseClick(page->newButton(), Qt::LeftButton);
  QTest::mouseClick(page->editorOverlay()->cancelButton(), Qt::LeftButton);
  advance(0ms);
  EXPECT_FALSE(page->editorOverlay());
  EXPECT_TRUE(fake->requestsNamed("saveChatProfile").isEmpty());
}

TEST_F(ChatProfilesPageTest, DeleteAsksAndADismissedDialogDeletesNothing) {
  // The list is loaded at opening and again after the delete, so one single reply would not be
  // enough.
  fake->answerAlways("getUserChatProfiles",
                     QList<ChatProfileData>{userProfile("user_9", "Weekend <b>", 9)});
  ChatProfilesPage* page = open();
  ASSERT_EQ(page->userCards().size(), 1);
  QTest::mouseClick(page->userCards()[0]->deleteButton(), Qt::LeftButton);
  advance(400ms);
  auto* dialog = win->window->findChild<NoYesDialogW*>();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->titleView()->text(), QStringLiteral("Delete profile?"));
  EXPECT_EQ(dialog->messageView()->text(),
            QStringLiteral("Delete \"Weekend <b>\"? This cannot be undone."));
  // Plain text keeps the "<b>" in the profile's name as typed instead of turning it into
  // formatting.
  EXPECT_EQ(dialog->messageView()->textFormat(), Qt::PlainText);
  win->tapAt({5, 5});
  advance(400ms);
  EXPECT_TRUE(fake->requestsNamed("deleteChatProfile").isEmpty());

  QTest::mouseClick(page->userCards()[0]->deleteButton(), Qt::LeftButton);
  advance(400ms);
  // The first dialog was dismissed, so its pointer must not be used again.
  dialog = win->window->findChild<NoYesDialogW*>();
  ASSERT_TRUE(dialog);
  // Counted before the click, so exactly one more request shows that the delete reloaded the list.
  const int loads = fake->requestsNamed("getUserChatProfiles").size();
  QTest::mouseClick(dialog->yesButton(), Qt::LeftButton);
  advance(400ms);
  EXPECT_EQ(fake->lastArgs("deleteChatProfile")["profileId"], QStringLiteral("user_9"));
  EXPECT_EQ(fake->requestsNamed("getUserChatProfiles").size(), loads + 1);
}

TEST_F(ChatProfilesPageTest, EmbeddedTheCloseIconRunsTheHostsClose) {
  int closes = 0;
  ChatProfilesPage* page = open(true, [&] { ++closes; });
  ASSERT_TRUE(page->closeButton());
  EXPECT_EQ(page->closeButton()->toolTip(), QStringLiteral("Close"));
  QTest::mouseClick(page->closeButton(), Qt::LeftButton);
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace tzm
