// The reaction chips, who reacted (the column's callback or the plain dialog) and the details card.
#include <gmock/gmock.h>

#include <QLabel>
#include <QTextDocument>
#include <QToolButton>

#include "tessamir/widget_chatz/chat_column_overlay_reaction_details.h"
#include "tessamir/widget_chatz/chat_rows_test_support.h"
#include "tessamir/widget_chatz/reaction_badges_widget.h"
#include "testing/ui/kit_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// The label's text as a reader sees it. Rich text goes through a document, which drops the tags
// and turns line breaks into "\n", so tests can compare plain strings whichever format the label
// uses.
QString shown(const QLabel* label) {
  QTextDocument doc;
  doc.setHtml(label->text());
  return label->textFormat() == Qt::PlainText ? label->text() : doc.toPlainText();
}

// Starts with two reactions, a thumbs-up from the user and Ana and a fire from Bo, in a channel
// the tests may change before building another widget.
class ReactionsTest : public testui::KitTest {
 protected:
  ReactionsTest() {
    reactions.insert(QStringLiteral("\U0001F44D"), {testui::kOwnUuid, testui::kAnaUuid});
    reactions.insert(QStringLiteral("\U0001F525"), {testui::kBoUuid});
  }
  ReactionBadgesWidget* chips(ReactionBadgesWidget::ShowDetails callback) {
    QWidget* page = win->pushPage();
    auto* w =
        new ReactionBadgesWidget(MsgDataReactions(reactions), chat, std::move(callback), page);
    w->adjustSize();
    w->show();
    return w;
  }
  static QStringList chipTexts(ReactionBadgesWidget* w) {
    QStringList out;
    for (QWidget* chip : w->chips()) {
      QStringList parts;
      // The parts are joined in the order the labels are found, so "👍 2" needs the emoji's label
      // to come before the count's.
      for (QLabel* l : chip->findChildren<QLabel*>()) parts.append(l->text());
      out.append(parts.join(QLatin1Char(' ')));
    }
    return out;
  }

  UserReactions reactions;
  std::shared_ptr<ChannelStateUI> chat = testui::channel();
};

TEST_F(ReactionsTest, ChipsInOrderWithCountsAndNames) {
  QStringList seenNames;
  QString seenEmoji;
  auto* w = chips([&](const QString& emoji, const QStringList& names) {
    seenEmoji = emoji;
    seenNames = names;
  });
  EXPECT_EQ(chipTexts(w),
            (QStringList{QStringLiteral("\U0001F44D 2"), QStringLiteral("\U0001F525 1")}));
  // The first chip is the thumbs-up, so the callback should get its two people: the user as "Me"
  // and Ana by her second alias.
  testui::KitWindow::tap(w->chips().first());
  EXPECT_EQ(seenEmoji, QStringLiteral("\U0001F44D"));
  EXPECT_EQ(seenNames, (QStringList{QStringLiteral("Me"), QStringLiteral("Ana2")}));
  // Second alias, else alias, else uuid; a stranger as the uuid; an absent emoji as nobody.
  chat->othersMap.value(testui::kAnaUuid)->alias2.reset();
  // Takes the place of Bo's single entry. Ana has just lost her second alias and should now appear
  // as "Ana"; "stranger" is not in the channel.
  reactions.insert(QStringLiteral("\U0001F525"),
                   {testui::kBoUuid, testui::kAnaUuid, QStringLiteral("stranger")});
  chat->othersMap.insert(QStringLiteral("bare"),
                         std::make_shared<SomebodyStateUI>(QStringLiteral("bare")));
  reactions.insert(QStringLiteral("\U0001F389"), {QStringLiteral("bare")});
  // Built anew after the changes, and without a page, as only its name lookup is called.
  ReactionBadgesWidget again(MsgDataReactions(reactions), chat, {});
  EXPECT_EQ(again._getUsersForEmoji(QStringLiteral("\U0001F525")),
            (QStringList{QStringLiteral("Bo"), QStringLiteral("Ana"), QStringLiteral("stranger")}));
  EXPECT_EQ(again._getUsersForEmoji(QStringLiteral("\U0001F389")),
            QStringList{QStringLiteral("bare")});
  EXPECT_TRUE(again._getUsersForEmoji(QStringLiteral("x")).isEmpty());
  // Nobody reacted: no room taken.
  ReactionBadgesWidget none(MsgDataReactions(), chat, {});
  EXPECT_TRUE(none.chips().isEmpty());
  EXPECT_EQ(none.maximumHeight(), 0);
}

TEST_F(ReactionsTest, WithoutTheColumnsCallbackAPlainDialogListsTheNames) {
  // An empty callback makes the chip open its own dialog.
  auto* w = chips({});
  testui::KitWindow::tap(w->chips().first());
  // Gives the dialog time to open before it is looked up under the window.
  advance(500ms);
  auto* dialog = win->window->findChild<ReactionNamesDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(shown(dialog->titleView()), QStringLiteral("\U0001F44D Reactions"));
  // One name to a line, in the order of the reactions.
  EXPECT_EQ(shown(dialog->namesView()), QStringLiteral("Me\nAna2"));
}

TEST_F(ReactionsTest, TheDetailsCardFitsTheWindowAndCloses) {
  // A window 300 wide limits the card to 90% of it, 270; at 1000 wide the limit is 400, not 900.
  for (const auto& [windowWidth, limit] : {std::pair{300, 270}, std::pair{1000, 400}}) {
    testui::KitWindow window({windowWidth, 800});
    QWidget* page = window.pushPage();
    int closed = 0;
    QStringList many;
    // Long names press against the width limit, and 200 of them against the height limit.
    for (int i = 0; i < 200; ++i) many.append(QStringLiteral("member %1 with a long name").arg(i));
    auto* card = new ChatColumnOverlayReactionDetails(
        QStringLiteral("\U0001F44D"), many, [&] { ++closed; }, page);
    card->adjustSize();
    card->show();
    // Sized again, as showing a widget applies its style and can change the size it asks for.
    card->adjustSize();
    // The widget includes room for the shadow on both sides, while the limit is for the card
    // itself.
    const int cardWidth = card->width() - 2 * ChatColumnOverlayReactionDetails::kShadowRoom;
    EXPECT_LE(cardWidth, limit) << windowWidth;
    // The bound is 680 + 200 = 880, under 5 pixels for each of the 200 names, so the card cannot
    // simply grow with the list.
    EXPECT_LE(card->height(), 800 * 0.85 + 200) << windowWidth;
    EXPECT_EQ(card->nameViews().size(), 200);
    testui::KitWindow::tap(card->closeButton());
    // The counter belongs to this pass of the loop, so one tap must call back exactly once.
    EXPECT_EQ(closed, 1);
  }
  // With no names the card shows a label in place of the list; the title stays the same.
  auto* empty =
      new ChatColumnOverlayReactionDetails(QStringLiteral("\U0001F44D"), {}, {}, win->pushPage());
  ASSERT_NE(empty->emptyView(), nullptr);
  EXPECT_EQ(empty->emptyView()->text(), QStringLiteral("No reactions yet"));
  EXPECT_EQ(shown(empty->titleView()), QStringLiteral("\U0001F44D Reactions"));
}

}  // namespace
}  // namespace tzm
