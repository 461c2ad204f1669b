// The reaction popup in a real chat column over a scripted worker in virtual time: the strip's
// press, the quick emojis toggling the own reaction, copy, share, expanding into the picker.
#include <gmock/gmock.h>

#include <QClipboard>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "tessamir/attachmentz/attachment_bulk_export_sheet_w.h"
#include "tessamir/attachmentz/reaction_bar_w.h"
#include "tessamir/bloc/chat_widget_controller.h"
#include "tessamir/widget_chatz/chat_column_overlay_attachment_export.h"
#include "tessamir/widget_chatz/chat_column_overlay_layer.h"
#include "tessamir/widget_chatz/chat_column_overlay_reaction.h"
#include "tessamir/widget_chatz/chat_widget.h"
#include "tessamir/widget_chatz/emoji_picker_body.h"
#include "tessamir/widget_chatz/message_reaction_menu.h"
#include "tessamir/widget_chatz/reaction_menu_helper.h"
#include "tessamir/widget_chatz/reaction_popup_content.h"
#include "tessamir/widgetz/emoji_text.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "tessamir_core/data/attachment_records.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Expected to be the first of the quick emojis, which the first test checks.
const QString kThumb = QStringLiteral("\U0001F44D");

// Gives each test a 500 x 700 chat column holding one text message from another member. `press`
// opens the popup through a real reaction strip, so the tests also cover the hook that leads from
// the strip to the column.
class ReactionPopupTest : public testui::UiStoreTest {
 protected:
  ReactionPopupTest() {
    // The recent emojis are kept outside any widget, so they are cleared before the test and again
    // in the destructor; otherwise one test's choices would show up in the next.
    MessageReactionMenu::resetForTesting();
    page = win->pushPage();
    c = channel(1);
    col = column(0, c);
    chat = new ChatWidgetState({c, col->dynNotify, col->controller, {}}, page);
    // The geometry expected in the tests below follows from this size and the point pressed.
    chat->setGeometry(0, 0, 500, 700);
    chat->show();
    msg = message(QStringLiteral("secret text"), QStringLiteral("u1"), 5000);
    c->addMessage(msg);
    // Lets the events queued by showing the column and adding the message take effect before a
    // test starts.
    testui::VirtualTime::deliverPostedEvents();
  }
  ~ReactionPopupTest() override { MessageReactionMenu::resetForTesting(); }

  // A strip at (x, 200) of the column, pressed.
  ChatColumnOverlayReaction* press(int x, const std::shared_ptr<MsgDataUI>& m) {
    // The strip begins at y 180 and is pressed 20 down, which makes the point (x, 200) in the
    // column. Its side is taken from `m->me`, so a test that needs an own message must set the
    // flag before pressing.
    auto* bar = new ReactionBarW(m, c, m->me, Qt::red, 16, 8, chat);
    bar->setGeometry(x, 180, 16, 40);
    bar->show();
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(0, 20));
    bar->deleteLater();
    advance(250ms);
    // Null when the overlay shows something else or nothing at all.
    return qobject_cast<ChatColumnOverlayReaction*>(chat->overlays()->content());
  }
  ChatOverlayType open() const { return chat->overlays()->state().kind; }
  // Counts since the start of the test, so later checks expect running totals.
  int reactionRequests() const { return fake->requestsNamed("sendReactionCmd").size(); }

  QWidget* page;
  std::shared_ptr<ChannelStateUI> c;
  std::shared_ptr<ChatColumnState> col;
  ChatWidgetState* chat;
  std::shared_ptr<MsgDataUI> msg;
};

TEST_F(ReactionPopupTest, ThePressOpensThePopupAndAQuickEmojiTogglesTheOwnReaction) {
  ChatColumnOverlayReaction* popup = press(100, msg);
  ASSERT_EQ(open(), ChatOverlayType::reactionMenu);
  // Stops the test here, since everything below goes through `popup`.
  ASSERT_NE(popup, nullptr);
  // Another's message: to the right of the press, 60 above it.
  EXPECT_EQ(popup->geometry(), QRect(100, 140, 320, 120));
  EXPECT_TRUE(logged("[REACTION-OVERLAY] me=false  left=100.0  top=140.0  widgetSize=500x700"));
  const QList<QToolButton*> quick = popup->popup()->quickRow()->cells();
  ASSERT_EQ(quick.size() + popup->popup()->secondaryRow()->cells().size(), 18);
  EXPECT_EQ(quick.first()->text(), kThumb);
  EXPECT_EQ(quick.first()->font().families().first(), QString::fromLatin1(EmojiText::kEmojiFamily));
  for (QWidget* row : {static_cast<QWidget*>(popup->popup()->quickRow()),
                       static_cast<QWidget*>(popup->popup()->secondaryRow())}) {
    // The row has 304 to fill and its ten items need 300; a wrapped row would be 60 high.
    EXPECT_EQ(row->height(), _ReactionActionsRow::kCell) << "nine emojis and a button in one line";
  }

  testui::KitWindow::tap(quick.first());
  // Checked before the clock is moved on: the request goes out and the message shows the own
  // reaction at the tap itself.
  EXPECT_EQ(reactionRequests(), 1);
  EXPECT_EQ(msg->reactions.value(kThumb), QStringList{QString::fromLatin1(kMe)});
  EXPECT_EQ(MessageReactionMenu::recentEmojis(), QStringList{kThumb});
  EXPECT_TRUE(logged("[MRM] Reaction tapped: " + kThumb + " for message: 5000"));
  EXPECT_FALSE(logged("secret text")) << "the message's text stays out of the log";
  advance(250ms);
  EXPECT_EQ(open(), ChatOverlayType::none);

  // The same emoji again withdraws it.
  testui::KitWindow::tap(press(100, msg)->popup()->quickRow()->cells().first());
  EXPECT_EQ(reactionRequests(), 2);
  // Withdrawing empties the emoji's list but leaves it among the recent ones, still listed once.
  EXPECT_TRUE(msg->reactions.value(kThumb).isEmpty());
  EXPECT_EQ(MessageReactionMenu::recentEmojis(), QStringList{kThumb});
}

TEST_F(ReactionPopupTest, CopyPutsTheTextOnTheClipboardAndCloses) {
  // Must come before `press`, which passes the flag to the strip.
  msg->me = true;
  ChatColumnOverlayReaction* popup = press(400, msg);
  // The card's right edge meets the press: 400 less its width of 320 is 80.
  EXPECT_EQ(popup->geometry().topLeft(), QPoint(80, 140)) << "own: to the left of the press";
  QToolButton* copy = popup->popup()->quickRow()->button();
  EXPECT_EQ(copy->property("glyph").toInt(), static_cast<int>(MaterialGlyph::contentCopy));
  // Cleared first, so that the text found afterwards can only come from this tap.
  QApplication::clipboard()->clear();
  testui::KitWindow::tap(copy);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("secret text"));
  // The copy button shares its row with the emojis but must not send a reaction.
  EXPECT_EQ(reactionRequests(), 0);
  advance(250ms);
  EXPECT_EQ(open(), ChatOverlayType::none);
}

TEST_F(ReactionPopupTest, ShareOpensTheBulkSheetOrSaysThereIsNothing) {
  auto file = message(QString(), QStringLiteral("u1"), 6000, MsgType::attachment);
  c->addMessage(file);
  // A null answer plays the message without attachments, which has to end in a notice and not in
  // an empty sheet.
  fake->answer("loadAttachments", std::shared_ptr<MsgDataAttachments>());
  QToolButton* share = press(100, file)->popup()->quickRow()->button();
  EXPECT_EQ(share->property("glyph").toInt(), static_cast<int>(MaterialGlyph::share));
  testui::KitWindow::tap(share);
  advance(250ms);
  // The load is asked for by the message's own key, the 6000 given above.
  EXPECT_EQ(fake->lastArgs("loadAttachments").value("key").toLongLong(), 6000);
  EXPECT_EQ(alerts(), QStringList{"[INFO] No attachments"});
  EXPECT_EQ(open(), ChatOverlayType::none);

  auto meta = std::make_shared<AttachmentMeta>();
  meta->fileCuid = QStringLiteral("f1");
  meta->status = 2;
  fake->answer("loadAttachments", std::make_shared<MsgDataAttachments>(QList{meta}));
  // The same message is pressed again, so an earlier load that found nothing must not stop a new
  // one.
  testui::KitWindow::tap(press(100, file)->popup()->quickRow()->button());
  advance(250ms);
  // The reaction popup has given way to the export sheet in the same overlay layer.
  ASSERT_EQ(open(), ChatOverlayType::attachmentBulkExport);
  // The export view is wrapped in a sheet container, so it is reached through the container's
  // child.
  auto* sheet = qobject_cast<StyledSheetContainer*>(chat->overlays()->content());
  auto* bulk = qobject_cast<AttachmentBulkExportSheetW*>(sheet->child());
  ASSERT_NE(bulk, nullptr);
  EXPECT_EQ(bulk->items(), QList{meta});
  EXPECT_EQ(bulk->channelDbid(), 1);
  EXPECT_EQ(file->attachments->items, QList{meta}) << "the loaded list is kept on the message";
}

TEST_F(ReactionPopupTest, ExpandingShowsThePickerAndItsChoiceReacts) {
  ChatColumnOverlayReaction* popup = press(100, msg);
  ReactionPopupContent* content = popup->popup();
  testui::KitWindow::tap(content->secondaryRow()->button());
  // The flag is kept in two places, the card's state and the overlay's; both must follow the
  // button.
  EXPECT_TRUE(content->state().expanded);
  EXPECT_TRUE(chat->overlays()->state().reactionExpanded);
  EXPECT_EQ(content->secondaryRow()->button()->property("glyph").toInt(),
            static_cast<int>(MaterialGlyph::expandLess));
  // Half of the 180 ms, so the height must lie strictly between the two end values.
  advance(90ms);
  EXPECT_GT(popup->height(), 120);
  EXPECT_LT(popup->height(), 320) << "the card grows over 180 ms";
  // Brings the total to 190 ms, just past the end of the growth.
  advance(100ms);
  // Expanded height 320 (700 - 24, at most 320); the top stays where it fits.
  EXPECT_EQ(popup->geometry(), QRect(100, 140, 320, 320));
  _EmojiPickerBody* picker = content->picker();
  ASSERT_NE(picker, nullptr);
  // The picker must have its catalogue by now, or the tabs and cells checked below would not be
  // there.
  ASSERT_FALSE(picker->isLoading());
  EXPECT_EQ(picker->tabBar()->tabText(0), QStringLiteral("Recent"));
  EXPECT_EQ(picker->tabBar()->currentIndex(), 1) << "nothing recent: the first category";
  // Lets the grid receive its layout events, since its width decides the number of columns and
  // where the first cell lies.
  testui::VirtualTime::deliverPostedEvents();
  _EmojiGrid* grid = picker->page(1);
  EXPECT_EQ(_EmojiGrid::columnsFor(grid->cells()->width()), 6);
  testui::KitWindow::tap(grid->cells(), grid->cellRect(0).center());
  const QString first = grid->emojis().first();
  EXPECT_EQ(msg->reactions.value(first), QStringList{QString::fromLatin1(kMe)});
  // A choice in the picker is remembered just like a quick emoji.
  EXPECT_EQ(MessageReactionMenu::recentEmojis(), QStringList{first});
  advance(250ms);
  EXPECT_EQ(open(), ChatOverlayType::none);

  // Collapsing again brings the card back to 120.
  content = press(100, msg)->popup();
  // Each press is followed by 200 ms, more than the 180 ms the change of height takes, so both
  // directions run to their end.
  testui::KitWindow::tap(content->secondaryRow()->button());
  advance(200ms);
  testui::KitWindow::tap(content->secondaryRow()->button());
  advance(200ms);
  EXPECT_FALSE(chat->overlays()->state().reactionExpanded);
  EXPECT_EQ(content->height(), 120);
  // The pointer is cleared at the press that collapses the card, not when the picker is finally
  // deleted.
  EXPECT_EQ(content->picker(), nullptr);
}

// Calls the helper directly to reach its two early returns. The channel is looked at before the
// column, so each case has to supply the part it is not about.
TEST_F(ReactionPopupTest, NoChatOrNoColumnOpensNothing) {
  QWidget outside;
  // A bare widget has no chat column above it, while the channel is given.
  ReactionMenuHelper::show(c, &outside, {10, 10}, msg);
  EXPECT_TRUE(logged("[REACTION-BAR] No ChatWidgetState ancestor found"));
  // With no current channel to fall back on, a null channel has to end in the first log message.
  state().currentChannel.reset();
  ReactionMenuHelper::show(nullptr, chat, {10, 10}, msg);
  EXPECT_TRUE(logged("[REACTION-BAR] Current channel is null"));
  EXPECT_EQ(open(), ChatOverlayType::none);
  // No chat given: the current one.
  state().currentChannel = c;
  // The helper takes a point on the screen, so the column's point is mapped first.
  ReactionMenuHelper::show(nullptr, chat, chat->mapToGlobal(QPoint(100, 200)), msg);
  EXPECT_EQ(open(), ChatOverlayType::reactionMenu);
  // Shows that the fallback channel travels on into the overlay's state.
  EXPECT_EQ(chat->overlays()->state().reactionChannel, c);
}

}  // namespace
}  // namespace tzm
