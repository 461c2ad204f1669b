// Pictures of the admin page in the light and the dark theme, for people (saved with
// TZM_GRABS=1): the top of the page and the bottom with the data directory and version. The page
// keeps its own look over its picture whatever the theme; the grabs show it stays readable.
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include "tessamir/devtoolz/test_page.h"
#include "tessamir/ui_utilz/route.h"
#include "tessamir/ui_utilz/tzm_theme_applier.h"
#include "testing/ui/grabs.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

class TestPageGrabsTest : public testui::UiStoreTest {};

TEST_F(TestPageGrabsTest, TheAdminPageInBothThemes) {
  const QPalette palette = QApplication::palette();
  const QFont font = QApplication::font();
  const QString styleSheet = qApp->styleSheet();
  PackageInfo info;
  info.version = QStringLiteral("2026.04.01");
  info.buildNumber = QStringLiteral("260401002");
  state().packageInfo = info;
  state().dataDir = QStringLiteral("/home/dev/Documents/tzm0");

  TzmThemeApplier applier;
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeChoice choice;
    choice.mode = mode;
    applier.apply(choice);
    state().appNotifier->themeMode = mode;
    advance(0ms);
    const QString theme =
        mode == ThemeMode::light ? QStringLiteral("light_") : QStringLiteral("dark_");

    TestPage* page = nullptr;
    win->navigator->push(std::make_unique<PageRoute>(
        QStringLiteral("/TestPage"), QVariant(), [&] { return page = new TestPage(); },
        PageTransition::none));
    advance(0ms);
    ASSERT_TRUE(page);
    testui::saveGrab(win->window, theme + "admin_top");
    auto* scroll = page->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    advance(16ms);
    testui::saveGrab(win->window, theme + "admin_bottom");
    // The picture is found: the page's top is not flat black.
    const QImage shot = page->grab().toImage();
    EXPECT_NE(shot.pixelColor(shot.width() / 2, shot.height() / 3), QColor(Qt::black));
    win->navigator->pop();
    advance(400ms);
  }
  qApp->setStyleSheet(styleSheet);
  QApplication::setPalette(palette);
  QApplication::setFont(font);
}

}  // namespace
}  // namespace tzm
