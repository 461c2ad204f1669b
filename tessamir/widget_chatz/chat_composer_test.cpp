// The composer on its own: what Return, Shift+Return and the keypad's Enter do, growth to four
// lines, a read-only chat space, and the footer's switch between its two looks.
#include "tessamir/widget_chatz/chat_composer.h"

#include <gmock/gmock.h>

#include <QTest>

#include "tessamir/widget_chatz/chat_composer_footer.h"
#include "testing/ui/kit_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Counts the button's sends and the field's submits separately, so a test can tell which way an
// action came. The field gets the focus at the start, as the typing tests need it.
class ChatComposerTest : public testui::KitTest {
 protected:
  ChatComposerTest() {
    page = win->pushPage();
    composer = new ChatComposerExpanded(page);
    // No layout manages the composer, so its height stays that of one line while the field inside
    // sets its own.
    composer->setGeometry(20, 600, 360, composer->sizeHint().height());
    composer->show();
    field = composer->field();
    field->setFocus();
    composer->onSend = [this] { ++sends; };
    field->onSubmit = [this] { ++submits; };
  }

  QWidget* page;
  ChatComposerExpanded* composer;
  ChatComposerField* field;
  int sends = 0;
  int submits = 0;
};

TEST_F(ChatComposerTest, ReturnSubmitsShiftReturnAndKeypadEnterBreakTheLine) {
  QTest::keyClicks(field, QStringLiteral("ab"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(submits, 1);
  EXPECT_EQ(field->toPlainText(), QStringLiteral("ab"));  // consumed

  QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(submits, 1);
  EXPECT_EQ(field->toPlainText(), QStringLiteral("ab\n\n"));

  // A held key's repeats go to the text.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
  // The event is built by hand, since keyClick has no way to mark a press as a repeat.
  QCoreApplication::sendEvent(field, &repeat);
  EXPECT_EQ(submits, 1);
}

TEST_F(ChatComposerTest, GrowsToFourLinesThenScrolls) {
  const int one = field->height();
  EXPECT_EQ(field->visibleLines(), 1);
  QStringList heights;
  // Six rounds make seven lines, well above the limit of four.
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(field, QStringLiteral("x"));
  }
  EXPECT_EQ(field->visibleLines(), 4);
  EXPECT_EQ(field->height(), field->heightForLines(4));
  // Four line spacings and two margins are compared with three spacings and six margins, so this
  // holds only while the line spacing is more than four document margins.
  EXPECT_GT(field->height(), 3 * one);
  field->clear();
  EXPECT_EQ(field->visibleLines(), 1);
  EXPECT_EQ(field->height(), one);

  // Wrapping counts as lines too.
  field->setPlainText(QString(400, u'w'));
  EXPECT_EQ(field->visibleLines(), 4);
}

TEST_F(ChatComposerTest, AReadOnlyChatSpaceDisablesFieldAndSend) {
  composer->setChatReadOnly(true);
  EXPECT_FALSE(field->isEnabled());
  EXPECT_FALSE(composer->sendButton()->hasAction());
  QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
  EXPECT_EQ(sends, 0);
  // Sent straight to the field, as a disabled widget has no focus through which a key could reach
  // it.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(field, &enter);
  EXPECT_EQ(submits, 0);

  composer->setChatReadOnly(false);
  // The tap works again although onSend wasn't set anew: read-only must not drop the owner's
  // callback.
  QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
  EXPECT_EQ(sends, 1);
}

TEST_F(ChatComposerTest, FooterSwitchesIn240ms) {
  auto* footer = new ChatComposerFooter(page);
  footer->setGeometry(20, 500, 360, 80);
  footer->show();
  EXPECT_TRUE(footer->collapsed()->isVisible());
  EXPECT_FALSE(footer->expanded()->isVisible());
  EXPECT_EQ(footer->collapsed()->objectName(), QStringLiteral("composer-collapsed"));
  EXPECT_EQ(footer->expanded()->objectName(), QStringLiteral("composer-expanded"));

  footer->setExpanded(true);
  // Near 47 % of the run, the offset is about 2 pixels at a width of 360. From roughly 141 ms on
  // it is below 1 and cut to 0, so a later check would find no slide. The second advance brings
  // the total to 256 ms, past the end.
  advance(112ms);
  EXPECT_TRUE(footer->isSwitching());
  EXPECT_TRUE(footer->collapsed()->isVisible());
  EXPECT_GT(footer->expanded()->x(), 0);  // still sliding in from the right
  advance(144ms);
  EXPECT_FALSE(footer->isSwitching());
  EXPECT_FALSE(footer->collapsed()->isVisible());
  EXPECT_EQ(footer->expanded()->x(), 0);
  EXPECT_EQ(footer->expanded()->graphicsEffect(), nullptr);
}

}  // namespace
}  // namespace tzm
