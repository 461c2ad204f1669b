// The bubbles offscreen: colours and sides, plain text, colour emoji, the decrypt card, the
// alias-share notice's timing, and a grab of every kind in every theme.
#include <gmock/gmock.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

#include "tessamir/attachmentz/chat_attachment_w.h"
#include "tessamir/attachmentz/reaction_bar_w.h"
#include "tessamir/widget_chatz/alias_response_widget.h"
#include "tessamir/widget_chatz/chat_decrypt_error_w.h"
#include "tessamir/widget_chatz/chat_msg_details_widget.h"
#include "tessamir/widget_chatz/chat_notices.h"
#include "tessamir/widget_chatz/chat_rows_test_support.h"
#include "tessamir/widget_chatz/date_divider_widget.h"
#include "tessamir/widget_chatz/reaction_badges_widget.h"
#include "tessamir/widget_chatz/reaction_notification_widget.h"
#include "tessamir/widget_chatz/text_widget.h"
#include "tessamir/widgetz/bottom_banner_alert_w.h"
#include "tessamir/widgetz/kit_theme.h"
#include "testing/ui/kit_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;
using testui::message;

// Puts real chat widgets on a page of an offscreen window and checks their geometry, their texts
// and the pixels they draw. Tests build a message, hand the widget to place() and then tap it or
// call advance(), which moves virtual time, so fades can be examined at exact moments. Widgets
// keep a shared pointer to their message, and several tests use that to change it or to see what
// the widget wrote back.
class BubblesTest : public testui::KitTest {
 protected:
  // `w` on a page, `width` wide and as high as it asks.
  template <typename W>
  W* place(W* w, int width = 500) {
    // Made on the first call with the surface colour of the theme set at that moment, so a test
    // that changes the theme does so before placing anything. Later widgets share the page and lie
    // on top of each other at its corner.
    if (!page) page = win->pushPage(QString(), KitTheme::color(ColorRole::surface));
    w->setParent(page);
    // Wrapping widgets have a height only for a given width; the others are asked for their size
    // hint.
    const int height = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    // A notice that is already dismissed asks for height 0 and gets one pixel, so it still has a
    // valid geometry.
    w->setGeometry(0, 0, width, std::max(1, height));
    // Needed because setParent() hides a widget; the posted events then let layouts settle before
    // a test measures anything.
    w->show();
    testui::VirtualTime::deliverPostedEvents();
    return w;
  }
  static void setPen(QWidget* w, const QColor& pen) {
    for (QLabel* label : w->findChildren<QLabel*>()) {
      label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(pen.name()));
    }
    // findChildren() does not include the widget itself, and some callers pass the label directly.
    if (auto* label = qobject_cast<QLabel*>(w)) {
      label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(pen.name()));
    }
  }
  // Colour emoji ignore the pen: under two grey pens every coloured pixel stays the same.
  static void expectColourEmoji(QWidget* w, const char* what) {
    setPen(w, Qt::black);
    const QImage a = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    setPen(w, QColor(0x80, 0x80, 0x80));
    const QImage b = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Pixels are compared at equal coordinates, so the sizes have to match. A failure leaves this
    // helper, not the calling test.
    ASSERT_EQ(a.size(), b.size());
    int coloured = 0;
    int moved = 0;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        const QColor c = a.pixelColor(x, y);
        // Keeps opaque, clearly coloured pixels and skips blended edges. Pen-drawn glyphs drop out
        // by themselves: black has value 0, and grey has saturation 0.
        if (c.alpha() < 200 || c.hsvSaturation() < 120 || c.value() < 80) continue;
        ++coloured;
        if (a.pixel(x, y) != b.pixel(x, y)) ++moved;
      }
    }
    // Without this minimum an emoji drawn as a plain outline would pass, as no coloured pixel
    // could then have moved.
    EXPECT_GT(coloured, 40) << what;
    EXPECT_EQ(moved, 0) << what;
  }
  // Grabs the whole widget for each sample. The point is in image pixels, which match widget
  // coordinates at a device pixel ratio of 1.
  static QColor at(QWidget* w, QPoint p) { return w->grab().toImage().pixelColor(p); }
  static QString shownText(const QLabel* label) {
    if (label->textFormat() == Qt::PlainText) return label->text();
    // Reading the label as HTML gives what a person sees: "&lt;b&gt;" comes back as "<b>", while a
    // live tag would vanish from the result.
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
  }

  QWidget* page = nullptr;
};

TEST_F(BubblesTest, TextBubblesTakeTheirSidesColourAndAtMostNinetyPercent) {
  auto chat = testui::channel();
  const QString longText = QString(QStringLiteral("words ")).repeated(60);
  for (const bool me : {true, false}) {
    SCOPED_TRACE(me ? "own" : "other's");
    auto* w = place(new TextWidget(message(MsgType::text, longText, me), chat));
    const QRect bubble = w->bubbleRect();
    // 90 % of the 500 pixels given by place() is 450.
    EXPECT_LE(bubble.width(), 450);
    EXPECT_GT(bubble.width(), 400);  // a long text fills the limit
    const QColor expected =
        KitTheme::color(me ? ColorRole::primaryContainer : ColorRole::surfaceContainerHighest);
    // Sampled at mid-width just under the top edge, clear of the text and of the strip at the
    // outer side.
    EXPECT_EQ(at(w, {bubble.center().x(), bubble.top() + 4}), expected);
    const QRect bar = w->reactionBar()->geometry();
    EXPECT_EQ(bar.width(), 16);
    EXPECT_EQ(bar.height(), bubble.height());
    if (me) {
      // QRect::right() is the last pixel inside, hence the extra 1: a margin of 20 in a width of
      // 500 puts it at 479.
      EXPECT_EQ(bubble.right(), 500 - 20 - 1);
      EXPECT_EQ(bar.right(), bubble.right());
    } else {
      EXPECT_EQ(bubble.left(), 20);
      EXPECT_EQ(bar.left(), bubble.left());
    }
    const QColor strip = at(w, {bar.center().x(), bar.center().y()});
    EXPECT_NE(strip, expected);  // the strip is drawn over the bubble
    delete w;
  }
  // A short text keeps a short bubble.
  auto* shortOne = place(new TextWidget(message(MsgType::text, QStringLiteral("hi")), chat));
  EXPECT_LT(shortOne->bubbleRect().width(), 120);
}

TEST_F(BubblesTest, ATextBubbleFollowsANewTextAndANewWidth) {
  auto m = message(MsgType::text, QStringLiteral("hi"));
  auto* w = place(new TextWidget(m, testui::channel()));
  const int shortHeight = w->heightForWidth(500);
  EXPECT_LT(w->bubbleRect().width(), 120);

  // The widget shares this message but is told nothing about the change; refresh() is what makes
  // it read the text again.
  m->msgData.content = QString(QStringLiteral("words ")).repeated(60);
  w->refresh();
  // Read with no events delivered in between, so refresh() has to bring the bubble's geometry up
  // to date itself.
  EXPECT_GT(w->bubbleRect().width(), 400);
  EXPECT_GT(w->heightForWidth(500), shortHeight);

  // The limit follows the new width: 90 % of 300 is 270.
  w->resize(300, w->heightForWidth(300));
  testui::VirtualTime::deliverPostedEvents();
  EXPECT_LE(w->bubbleRect().width(), 270);
  // Both heights are asked for while the widget is 300 wide, so heightForWidth() has to work from
  // its argument and not from the current size.
  EXPECT_GT(w->heightForWidth(300), w->heightForWidth(500));
  // The text and the insets on its two sides fill the bubble exactly, leaving no gap and no
  // overlap.
  EXPECT_EQ(w->textView()->geometry().width() + TextWidget::kInnerMiddle + TextWidget::kInnerStrip,
            w->bubbleRect().width());
}

TEST_F(BubblesTest, MarkupFromPeersShowsLiterally) {
  const QString markup = QStringLiteral("<b>x</b><img src=file:///x.png>");
  auto* text = place(new TextWidget(message(MsgType::text, markup), testui::channel()));
  EXPECT_EQ(shownText(text->textView()), markup);
  // The raw label text has to hold the tag in escaped form; showing it literally through a
  // plain-text label would not satisfy this.
  EXPECT_FALSE(text->textView()->text().contains(QStringLiteral("<img")));

  auto leaving = message(MsgType::leave, QString());
  // A peer also chooses its name, so the notices that quote names get the same markup.
  leaving->sender = std::make_shared<SomebodyStateUI>(testui::kAnaUuid, markup);
  auto* notice = place(new ChatLeaveChannelW(leaving));
  EXPECT_EQ(shownText(notice->label()), markup + QStringLiteral(" left the chat space"));

  auto alias = message(MsgType::alias, markup, false, QDateTime(), QStringLiteral("old"));
  auto* changed = place(new AliasChangedWidget(alias));
  EXPECT_EQ(shownText(changed->label()), QStringLiteral("old  ->  ") + markup);
  auto joined = message(MsgType::alias, QStringLiteral("Ana"));
  // With no earlier name in the fifth argument, the same message type reads as a join instead of a
  // change.
  EXPECT_EQ(AliasChangedWidget::textFor(*joined), QStringLiteral("Ana joined the chat space"));
}

TEST_F(BubblesTest, EmojiStayInColourUnderTheThemeFont) {
  const ThemeChoice courier{.useThemeFont = true};
  // Set before the widgets are built, so they take the theme font from the start.
  CurrentTheme::instance().set(courier, TzmThemeApplier::themeFor(courier));
  auto chat = testui::channel();
  // A digit with a combining keycap, and a heart with the emoji variation selector: both begin
  // with characters an ordinary text font can also draw, so a wrong font choice shows up here.
  const QString keycapHeart = QStringLiteral("1\u20E3\u2764\uFE0F");
  expectColourEmoji(place(new TextWidget(message(MsgType::text, keycapHeart), chat))->textView(),
                    "text bubble");
  expectColourEmoji(
      place(new EmojiLargeWidget(message(MsgType::emoji_large, QStringLiteral("\U0001F389")))),
      "large emoji");
  auto leaving = message(MsgType::leave, QString());
  leaving->sender = std::make_shared<SomebodyStateUI>(testui::kAnaUuid, keycapHeart);
  expectColourEmoji(place(new ChatLeaveChannelW(leaving))->label(), "notice");
  UserReactions reactions;
  reactions.insert(QStringLiteral("\U0001F44D"), {testui::kOwnUuid});
  auto* chips = place(new ReactionBadgesWidget(MsgDataReactions(reactions), chat, {}));
  ASSERT_EQ(chips->chips().size(), 1);
  expectColourEmoji(chips->chips().first(), "chip");
}

TEST_F(BubblesTest, DecryptCardInBothFormsTogglesAndCopies) {
  auto* info = place(new ChatDecryptErrorW(
      message(MsgType::decrypt_error, QStringLiteral("Encryption ratchet resynced"))));
  EXPECT_TRUE(info->_isInfo());
  EXPECT_EQ(info->copyButton(), nullptr);
  // The information form has nothing to unfold, so a tap on its header must leave it closed.
  testui::KitWindow::tap(info->header());
  EXPECT_FALSE(info->isExpanded());

  const QString diagnostics = QStringLiteral("counter 7\nexpected 9");
  auto* card = place(new ChatDecryptErrorW(message(MsgType::decrypt_error,
                                                   QStringLiteral("Message could not be decrypted"),
                                                   false, QDateTime(), diagnostics)));
  EXPECT_FALSE(card->_isInfo());
  const int collapsed = card->sizeHint().height();
  testui::KitWindow::tap(card->header());
  EXPECT_TRUE(card->isExpanded());
  // The state flips with the tap, but the size follows by animation, so the button and the height
  // are checked after it has run.
  advance(250ms);
  EXPECT_TRUE(card->copyButton()->isVisibleTo(card));
  EXPECT_GT(card->sizeHint().height(), collapsed);
  EXPECT_LE(card->diagnosticsArea()->maximumHeight(), 200);
  testui::saveGrab(card, QStringLiteral("expanded"));

  // Emptied first, so that the text found afterwards can only come from the copy button.
  QApplication::clipboard()->clear();
  testui::KitWindow::tap(card->copyButton());
  EXPECT_EQ(QApplication::clipboard()->text(), diagnostics);
  auto banners = [&] {
    QStringList texts;
    // The search starts at the window because the banner is not looked for inside the card. Hidden
    // banners are skipped, as one that has slid out may still exist.
    for (auto* b : win->window->findChildren<BottomBannerAlertW*>()) {
      if (b->isVisible()) texts.append(b->text());
    }
    return texts;
  };
  advance(400ms);
  EXPECT_EQ(banners(), QStringList{QStringLiteral("Diagnostics copied")});
  advance(2000ms);  // held 2 s, then slid out
  EXPECT_TRUE(banners().isEmpty());

  testui::KitWindow::tap(card->header());
  EXPECT_FALSE(card->isExpanded());
  advance(250ms);
  EXPECT_FALSE(card->copyButton()->isVisibleTo(card));
}

TEST_F(BubblesTest, AliasShareNoticeFadesInTheEighthSecondAndDismissesOnce) {
  auto m = message(MsgType::alias_response, QStringLiteral("Ana"));
  int dismissed = 0;
  auto* notice = place(new AliasResponseWidget(m, [&] { ++dismissed; }));
  // The checks fall at 6.9 s, 7.5 s and 8 s: still opaque, about halfway through the fade, and
  // gone.
  advance(6900ms);
  EXPECT_TRUE(notice->isShown());
  EXPECT_EQ(notice->opacity(), 1.0);
  advance(600ms);
  EXPECT_GT(notice->opacity(), 0.2);
  EXPECT_LT(notice->opacity(), 0.8);
  advance(500ms);
  EXPECT_FALSE(notice->isShown());
  // The flag is kept in the message, so it outlives this widget; the zero height closes the gap in
  // the column.
  EXPECT_TRUE(m->hidden);
  EXPECT_EQ(notice->heightForWidth(500), 0);
  advance(5s);
  EXPECT_EQ(dismissed, 1);
}

// A long alias wraps in a narrow column rather than running past the card's edge.
TEST_F(BubblesTest, AnAliasShareNoticeWrapsWhatDoesNotFitItsWidth) {
  auto* short_ = place(new AliasResponseWidget(
      message(MsgType::alias_response, QStringLiteral("Ana")), {}));
  EXPECT_EQ(short_->heightForWidth(360), short_->heightForWidth(2000));
  auto* long_ = place(new AliasResponseWidget(
      message(MsgType::alias_response, QStringLiteral("vjxx9hctl22bys12svqr9vtzqwertyuiop")), {}));
  // At 2000 pixels everything fits on one line, which the match with the short alias confirms. The
  // long alias has no spaces, so at 360 it has to break inside the word.
  const int oneLine = long_->heightForWidth(2000);
  EXPECT_EQ(oneLine, short_->heightForWidth(2000));
  EXPECT_GT(long_->heightForWidth(360), oneLine);
}

TEST_F(BubblesTest, AnAliasShareNoticeDisposedEarlyNeverComesBack) {
  auto m = message(MsgType::alias_response, QStringLiteral("Ana"));
  int dismissed = 0;
  auto* notice = place(new AliasResponseWidget(m, [&] { ++dismissed; }));
  EXPECT_GT(notice->heightForWidth(500), 0);
  advance(5s);
  // Deleted at 5 s, before the fade begins. Destruction marks the message hidden, so a second
  // widget built from it starts out dismissed, and neither of them calls the callback.
  delete notice;
  EXPECT_TRUE(m->hidden);
  auto* again = place(new AliasResponseWidget(m, [&] { ++dismissed; }));
  EXPECT_FALSE(again->isShown());
  EXPECT_EQ(again->heightForWidth(500), 0);
  advance(10s);
  EXPECT_EQ(dismissed, 0);
}

TEST_F(BubblesTest, ReactionNoticeGrowsFadesAndCompletesOnceAfterItsDuration) {
  int completed = 0;
  auto* notice = place(new ReactionNotificationWidget(
      QStringLiteral("\U0001F389"), QStringLiteral("Ana"), 3s, [&] { ++completed; }));
  EXPECT_EQ(shownText(notice->textView()), QStringLiteral("Ana sent reaction "));
  // Of the 3 s, the emoji is still opaque at 1.4 s and half faded at 2.25 s, which fits a fade
  // over the second half. Completion is bracketed between 2.95 s and 3.05 s.
  advance(1400ms);
  EXPECT_EQ(notice->emojiOpacity(), 1.0);
  EXPECT_GT(notice->emojiScale(), 1.5);
  EXPECT_GT(notice->emojiShift(), 0);
  advance(850ms);
  EXPECT_NEAR(notice->emojiOpacity(), 0.5, 0.05);
  advance(700ms);
  EXPECT_EQ(completed, 0);
  advance(100ms);
  EXPECT_EQ(completed, 1);
  EXPECT_NEAR(notice->emojiScale(), 3.0, 1e-9);
  advance(3s);
  EXPECT_EQ(completed, 1);

  int early = 0;
  auto* gone = place(new ReactionNotificationWidget(QStringLiteral("\U0001F389"),
                                                    QStringLiteral("Bo"), 3s, [&] { ++early; }));
  advance(1s);
  // Deleting the notice has to cancel its pending completion: the callback holds a reference to a
  // local counter.
  delete gone;
  advance(3s);
  EXPECT_EQ(early, 0);
}

TEST_F(BubblesTest, TheReactionStripCallsItsHookOnThePress) {
  auto chat = testui::channel();
  std::shared_ptr<MsgDataUI> seen;
  // The hook is shared by all strips, so the installed one is saved and put back at the end; the
  // replacement refers to locals of this test and must not outlive it.
  const ReactionBarW::ShowHook installed = ReactionBarW::showHook();
  ASSERT_TRUE(installed) << "the column installs the strip's popup";
  ReactionBarW::showHook() = [&](const std::shared_ptr<ChannelStateUI>& c, QWidget*, QPoint,
                                 const std::shared_ptr<MsgDataUI>& message) {
    EXPECT_EQ(c, chat);
    seen = message;
  };
  // The text bubble's and the attachment bubble's, at the outer edge of each.
  for (const bool me : {true, false}) {
    auto text = message(MsgType::text, QStringLiteral("hi"), me);
    auto file = message(MsgType::attachment, QString(), me);
    auto* t = place(new TextWidget(text, chat));
    auto* a = place(new ChatAttachmentW(file, chat, {}, {}));
    for (const auto& [bar, m] :
         {std::pair{t->reactionBar(), text}, std::pair{a->reactionBar(), file}}) {
      // Cleared before each press, so a message left from the previous strip cannot satisfy the
      // check.
      seen.reset();
      const QPoint at = bar->rect().center();
      QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(bar, &press);  // no release needed
      EXPECT_EQ(seen, m) << me;
    }
    // Each comparison tests both ways: for an own message the right edges must meet and the left
    // edges must not, and for another's the reverse.
    EXPECT_EQ(a->reactionBar()->geometry().left() == a->bubbleRect().left(), !me);
    EXPECT_EQ(a->reactionBar()->geometry().right() == a->bubbleRect().right(), me);
  }
  ReactionBarW::showHook() = installed;
}

// Every kind on one page per theme and mode: built in every run, where a crash or a sanitizer
// report fails it; saved as pictures for people with TZM_GRABS=1.
TEST_F(BubblesTest, GrabsOfEveryKindInEveryTheme) {
  for (ThemeOptions option : kAllThemeOptions) {
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      const ThemeChoice choice{.option = option, .mode = mode};
      // The theme is switched before the column is built, since the palette below and the widgets
      // take their colours from it.
      CurrentTheme::instance().set(choice, TzmThemeApplier::themeFor(choice));
      auto chat = testui::channel();
      auto* column = new QWidget();
      column->setAutoFillBackground(true);
      QPalette pal = column->palette();
      pal.setColor(QPalette::Window, KitTheme::color(ColorRole::surface));
      column->setPalette(pal);
      auto* layout = new QVBoxLayout(column);
      layout->setSpacing(0);
      layout->addWidget(new DateDividerWidget(QStringLiteral("TODAY")));
      auto own =
          message(MsgType::text, QStringLiteral("Own text, see example.com/a 1\u20E3"), true);
      own->msgData.ingestOrderLocal = 42;
      layout->addWidget(new TextWidget(own, chat));
      layout->addWidget(new ChatMsgDetailsWidget(own));
      layout->addWidget(new TextWidget(
          message(MsgType::text, QStringLiteral("Another's text \u2764\uFE0F")), chat));
      UserReactions reactions;
      reactions.insert(QStringLiteral("\U0001F44D"), {testui::kOwnUuid, testui::kAnaUuid});
      reactions.insert(QStringLiteral("\U0001F525"), {testui::kBoUuid});
      layout->addWidget(new ReactionBadgesWidget(MsgDataReactions(reactions), chat, {}));
      layout->addWidget(
          new EmojiLargeWidget(message(MsgType::emoji_large, QStringLiteral("\U0001F389"))));
      layout->addWidget(new AliasChangedWidget(
          message(MsgType::alias, QStringLiteral("Ana"), false, QDateTime(), QStringLiteral("A"))));
      layout->addWidget(new ChatLeaveChannelW(message(MsgType::leave, QString())));
      layout->addWidget(new ChatDeletedChannelW());
      layout->addWidget(
          new AliasResponseWidget(message(MsgType::alias_response, QStringLiteral("Bo")), {}));
      layout->addWidget(new ChatDecryptErrorW(
          message(MsgType::decrypt_error, QStringLiteral("Encryption ratchet resynced"))));
      auto* error = new ChatDecryptErrorW(message(MsgType::decrypt_error,
                                                  QStringLiteral("Message could not be decrypted"),
                                                  false, QDateTime(), QStringLiteral("diag")));
      layout->addWidget(error);
      layout->addWidget(new ReactionNotificationWidget(QStringLiteral("\U0001F389"),
                                                       QStringLiteral("Ana"), 3s, {}));
      column->resize(500, column->sizeHint().height());
      column->show();
      error->toggle();
      // Long enough for the card to unfold, yet well short of the 3 s and 8 s after which the
      // reaction and alias notices are gone, so both are still in the picture.
      advance(300ms);
      // The opened card needs more height than the first resize gave the column.
      column->resize(500, column->sizeHint().height());
      testui::writeGrab(column, toString(option) + QLatin1Char('_') + toString(mode));
      // Takes all the rows with it, so no notice's timer runs on into the next theme.
      delete column;
    }
  }
}

}  // namespace
}  // namespace tzm
