// The fatal error page: the text it shows and copies, its frame, and "Close App" closing the
// worker once before the process ends with 0.
#include "tessamir/pagez/fatal_error_page.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include "tessamir/dialogs/change_log_dialog.h"
#include "tessamir/ui_utilz/navigator.h"
#include "tessamir/widgetz/kit_icons.h"
#include "testing/ui/channel_views_test_support.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

class FatalErrorPageTest : public testui::ChannelViewsTest {
 protected:
  // Pushes the page as a route and returns it once the clock has moved on. The text is captured by
  // value because the navigator calls the builder, not this function. The cast gives null if
  // another widget is current, so callers check the result first.
  FatalErrorPage* open(std::optional<QString> text) {
    win->navigator->push(std::make_unique<PageRoute>(
        QStringLiteral("/FatalErrorPage"), QVariant(), [text] { return new FatalErrorPage(text); },
        PageTransition::none));
    advance(16ms);
    return qobject_cast<FatalErrorPage*>(win->navigator->currentRoute()->widget());
  }
};

TEST_F(FatalErrorPageTest, ShowsAndCopiesExactlyItsText) {
  const struct {
    std::optional<QString> argument;
    QString shown;
  } cases[] = {
      {std::nullopt, QStringLiteral("An unknown startup error occurred.")},
      // Markup and line breaks stay as they are.
      {QStringLiteral("Data directory: /d\n\nError: <b>locked</b>\n\n"),
       QStringLiteral("Data directory: /d\n\nError: <b>locked</b>\n\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown.toStdString());
    FatalErrorPage* page = open(c.argument);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->errorText(), c.shown);
    EXPECT_EQ(page->textBox()->toPlainText(), c.shown);
    EXPECT_TRUE(page->textBox()->isReadOnly());
    EXPECT_TRUE(page->textBox()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(QFontInfo(page->textBox()->font()).fixedPitch());
    // The second case has several blocks; only the first is looked at here, since the page formats
    // them all in one merge.
    const QTextBlockFormat format = page->textBox()->document()->firstBlock().blockFormat();
    EXPECT_EQ(format.lineHeightType(), QTextBlockFormat::ProportionalHeight);
    EXPECT_EQ(format.lineHeight(), 150);

    // Emptied first, so that the check below can't pass on text left by something earlier.
    QApplication::clipboard()->clear();
    testui::KitWindow::tap(page->copyButton());
    advance(400ms);
    EXPECT_EQ(clipboard(), c.shown);
    EXPECT_EQ(banners(), QStringList{"Error details copied to clipboard"});
    // Held for 4 s, then it slides out.
    advance(3500ms);
    // 400 + 3500 = 3900 ms after the tap, just short of kCopiedBanner's 4000 ms.
    EXPECT_EQ(banners().size(), 1);
    // Now 4900 ms after the tap, which leaves 900 ms past the limit for the banner to slide out.
    advance(1000ms);
    EXPECT_TRUE(banners().isEmpty());
    // Each case starts from a newly built page, because the text is fixed in the constructor.
    win->navigator->pop();
    advance(400ms);
  }
  // Copied after the page has gone: the clipboard only.
  FatalErrorPage::_copyError(nullptr, QStringLiteral("late"));
  advance(400ms);
  EXPECT_EQ(clipboard(), QStringLiteral("late"));
  EXPECT_TRUE(banners().isEmpty());
}

TEST_F(FatalErrorPageTest, ContentKeepsToItsWidthInsideTheSafeArea) {
  win->window->resize(1200, 800);
  advance(16ms);
  FatalErrorPage* page = open(std::nullopt);
  ASSERT_NE(page, nullptr);
  // The content widget has no accessor, so it is reached as the parent of one of its buttons.
  QWidget* content = page->copyButton()->parentWidget();
  EXPECT_EQ(content->width(), FatalErrorPage::kMaxWidth);
  EXPECT_EQ(content->geometry().center().x(), page->rect().center().x());
  // 400 is below kMaxWidth, so the cap no longer applies and the content takes the full page
  // width. The equality also relies on there being no side padding.
  win->window->resize(400, 800);
  advance(16ms);
  EXPECT_EQ(content->width(), page->width());
}

TEST_F(FatalErrorPageTest, CloseAppClosesTheWorkerOnceThenExitsWithZero) {
  // Long enough that the close is still pending at the first checks, 100 ms after the taps.
  fake->script.closeDelayMs = 500;
  FatalErrorPage* page = open(QStringLiteral("boom"));
  ASSERT_NE(page, nullptr);
  testui::KitWindow::tap(page->closeButton());
  // This press must have no effect: the first one has already set _closing and disabled the
  // button.
  testui::KitWindow::tap(page->closeButton());
  advance(100ms);
  EXPECT_EQ(fake->closeCalls, 1);
  // The process ends only once the worker is closed.
  EXPECT_TRUE(quitCodes.isEmpty());
  // 1100 ms in total, well past the 500 ms delay, so the close has finished and the quit has
  // followed.
  advance(1s);
  EXPECT_EQ(fake->closesDone, 1);
  EXPECT_EQ(quitCodes, QList<int>{0});
}

// Pictures for people (TZM_GRABS=1): the fatal page and the changelog, light and dark.
TEST_F(FatalErrorPageTest, GrabsWithTheChangeLogInBothThemes) {
  KitIcons::loadMaterialFont(QStringLiteral(TZM_APP_ASSETS));
  TzmThemeApplier applier;
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeChoice choice;
    choice.mode = mode;
    // Applied before the page is opened, since its constructor writes the current theme's colours
    // into the style sheets.
    applier.apply(choice);
    advance(0ms);
    const QString theme =
        mode == ThemeMode::light ? QStringLiteral("light_") : QStringLiteral("dark_");
    ASSERT_TRUE(
        open(QStringLiteral("Data directory: /home/me/Documents/tzm0\n\nError: the "
                            "worker process exited with code 2\n\n")));
    testui::saveGrab(win->window, theme + QStringLiteral("fatal"));
    // The error page goes first, so the next picture shows the changelog without it.
    win->navigator->pop();
    advance(16ms);
    ChangeLogDialog::show(page);
    advance(400ms);
    testui::saveGrab(win->window, theme + QStringLiteral("changelog"));
    win->navigator->pop();
    advance(400ms);
  }
  // The loop ends on the dark theme, which is shared state, so it is put back for whatever runs
  // next.
  resetTheme();
}

}  // namespace
}  // namespace tzm
