// Pictures of the progress test page in both themes: idle, the full upload flow's sheet mid-send,
// stopped, and the sheet of each static state. Saved with TZM_GRABS=1 (or when a check fails)
// under <build>/grabs/.
#include <gmock/gmock.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "tessamir/devtoolz/test_attachment_progress_page.h"
#include "tessamir/ui_utilz/tzm_theme_applier.h"
#include "tessamir/widgetz/kit_icons.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

class TestAttachmentProgressGrabsTest : public testui::UiStoreTest {
 protected:
  // Runs 400 ms first so that a sheet still opening or closing can settle. The theme prefix keeps
  // the two rounds' pictures apart, as in "light_idle" and "dark_idle".
  void grab(const QString& tag) {
    advance(400ms);
    testui::saveGrab(win->window, theme + tag);
  }
  QString theme;
};

TEST_F(TestAttachmentProgressGrabsTest, ThePageAndEachStaticStateInBothThemes) {
  KitIcons::loadMaterialFont(QStringLiteral(TZM_APP_ASSETS));
  // The applier changes the palette, font and style sheet of the whole application. They are kept
  // here and put back at the end, or later tests in the same process would run in the dark theme.
  const QPalette palette = QApplication::palette();
  const QFont font = QApplication::font();
  const QString styleSheet = qApp->styleSheet();
  TzmThemeApplier applier;
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeChoice choice;
    choice.mode = mode;
    applier.apply(choice);
    advance(0ms);
    theme = mode == ThemeMode::light ? QStringLiteral("light_") : QStringLiteral("dark_");

    // The navigator's factory makes the page and fills this pointer, so it is checked after the
    // push. As a QPointer it turns null once the page is deleted.
    QPointer<TestAttachmentProgressPage> page;
    win->navigator->push(std::make_unique<PageRoute>(
        QString::fromLatin1(TestAttachmentProgressPage::kRouteName), QVariant(),
        [&page] {
          page = new TestAttachmentProgressPage();
          return page.data();
        },
        PageTransition::none));
    advance(0ms);
    ASSERT_TRUE(page);
    grab(QStringLiteral("idle"));

    // The full upload flow's card: its sheet over the page, mid-send.
    for (QWidget* card : page->findChildren<QWidget*>(QStringLiteral("test-card"))) {
      // The cards share one object name, so the accessible name picks the flow. If no card
      // matches, nothing is tapped and the check for the sheet below fails.
      if (card->accessibleName() == QLatin1String("Full upload flow (3 images, 30MB)")) {
        testui::KitWindow::tap(card);
      }
    }
    // 4.5 s lands in the middle of the simulated send, which the "Sending..." label confirms
    // before the picture is taken.
    advance(4500ms);
    EXPECT_FALSE(page->stopButton()->isHidden());
    ASSERT_TRUE(page->sheet());
    EXPECT_EQ(page->sheet()->statusLabel()->text(), QStringLiteral("Sending..."));
    grab(QStringLiteral("upload_flow_sheet"));
    page->sheet()->cancelButton()->click();
    advance(400ms);
    grab(QStringLiteral("stopped"));

    // Each row pairs the page's method that shows a state with the picture's tag and the title its
    // sheet must carry.
    const struct {
      void (TestAttachmentProgressPage::*show)();
      const char* tag;
      const char* title;
    } states[] = {
        {&TestAttachmentProgressPage::_showStaticComplete, "static_complete", "Send Complete"},
        {&TestAttachmentProgressPage::_showStaticPending, "static_pending", "Send Progress"},
        {&TestAttachmentProgressPage::_showStaticFailed, "static_failed", "Send Failed"},
    };
    for (const auto& s : states) {
      (page->*s.show)();
      ASSERT_TRUE(page->sheet());
      EXPECT_EQ(page->sheet()->titleLabel()->text(), QString::fromLatin1(s.title));
      grab(QString::fromLatin1(s.tag));
      page->sheet()->mainButton()->click();
      advance(400ms);
    }
    // The page is popped so that the next theme starts from a new, idle one.
    win->navigator->pop();
    advance(400ms);
  }
  qApp->setStyleSheet(styleSheet);
  QApplication::setPalette(palette);
  QApplication::setFont(font);
}

}  // namespace
}  // namespace tzm
