// The two log pages: each line's colour by the page's first matching rule, Clear emptying the
// shared list itself, Refresh taking the list as it is now, the empty text without a scroll, and
// the glide to the newest line after the first frame.
#include "tessamir/settingz/log_viewer_pages.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "tessamir/ui_utilz/route.h"
#include "testing/ui/ui_store_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Fixture for both pages. The helpers take the `LogLinesPage` base where they can, so one check
// serves the device log and the alert log alike.
class LogViewerPagesTest : public testui::UiStoreTest {
 protected:
  template <class P>
  P* open() {
    // The route's builder writes the new page into this local by reference, so it has to run
    // before open() returns. With no transition, the page is not still moving in when a test first
    // looks at it.
    P* made = nullptr;
    win->navigator->push(std::make_unique<PageRoute>(
        QStringLiteral("/logs"), QVariant(), [&] { return made = new P(); }, PageTransition::none));
    advance(0ms);
    return made;
  }
  static std::optional<QColor> colorOf(const LogLinesPage* page, const QString& line) {
    return page->model()->colorOf(line);
  }
  static QStringList shown(const LogLinesPage* page) { return page->model()->lines(); }
};

TEST_F(LogViewerPagesTest, EachPageColoursALineByItsFirstMatchingRule) {
  Zlog::clearLogList();
  // Both warning lines are taken from the loggers themselves, so the table below checks the prefix
  // they really write. Clearing first and reading last() makes sure it is the line just logged.
  Zlog::log()->warning(QStringLiteral("relay slow"));
  const QString warningLine = Zlog::logList().last();
  GlobalUIAlert::clearAlertList();
  GlobalUIAlert::showWarning(QStringLiteral("relay slow"));
  const QString warningAlert = GlobalUIAlert::alertList().last();

  const QColor red(0xF4, 0x43, 0x36), orange(0xFF, 0x98, 0x00), blue(0x21, 0x96, 0xF3),
      green(0x4C, 0xAF, 0x50);
  // `device` picks the page and an empty `color` means that no rule matches. The same text "relay
  // slow" is expected blue as a device warning and orange as an alert, because each page brings
  // its own rules.
  const struct {
    bool device;
    QString line;
    std::optional<QColor> color;
  } rows[] = {
      {true, "[INFO] 12:00:00: sync ERROR count 0", red},  // the whole line counts
      {true, "[FATAL] 12:00:00: gone", red},
      {true, "[TRACE] 12:00:00: step WARN", orange},  // first rule wins
      {true, warningLine, blue},
      {true, "[DEBUG] 12:00:00: x", blue},
      {true, "[INFO] 12:00:00: all fine", std::nullopt},
      {false, warningAlert, orange},
      {false, "[ERR ] App reset failed", red},
      {false, "[OK  ] Saved", green},
      {false, "[INFO] Copied", blue},
      {false, "MISC note", blue},
      {false, "no level", std::nullopt},
  };
  auto* device = open<LogViewerPage>();
  auto* alerts = open<EventsViewerPage>();
  EXPECT_EQ(device->title(), QStringLiteral("Device Log Viewer"));
  EXPECT_EQ(alerts->title(), QStringLiteral("Alert Log Viewer"));
  for (const auto& row : rows) {
    // The cast gives both branches of the conditional the base pointer type; two sibling page
    // pointers have no common type by themselves.
    EXPECT_EQ(colorOf(row.device ? device : static_cast<LogLinesPage*>(alerts), row.line),
              row.color)
        << row.line.toStdString();
  }
  // No rule: the model gives no colour, so the view draws the theme's text colour.
  alerts->_refresh();
  // The alert list was cleared at the start and got one warning since, so row 0 is that warning
  // and its colour must be orange.
  const QModelIndex first = alerts->model()->index(0);
  EXPECT_EQ(alerts->model()->data(first, Qt::ForegroundRole).value<QColor>(), orange);
  const QFont font = alerts->model()->data(first, Qt::FontRole).value<QFont>();
  EXPECT_EQ(font.family(), QStringLiteral("monospace"));
  EXPECT_EQ(font.pointSize(), 12);
}

TEST_F(LogViewerPagesTest, ClearEmptiesTheSharedListAndRefreshShowsExactlyTheNewAlert) {
  GlobalUIAlert::showError(QStringLiteral("one"));
  GlobalUIAlert::showInfo(QStringLiteral("two"));
  auto* page = open<EventsViewerPage>();
  // Counting exactly two rows relies on the alert list being empty when the test begins.
  EXPECT_EQ(shown(page).size(), 2);
  QTest::mouseClick(page->clearButton(), Qt::LeftButton);
  EXPECT_TRUE(GlobalUIAlert::alertList().isEmpty()) << "the list itself, for every reader";
  EXPECT_FALSE(page->showsList());
  EXPECT_EQ(page->emptyLabel()->text(), QStringLiteral("No logs available"));

  GlobalUIAlert::showSuccess(QStringLiteral("<b>peer</b> text"));
  EXPECT_FALSE(page->showsList()) << "the page does not watch its list";
  QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
  // One row exactly: the two cleared alerts must not come back, and the tags must arrive as the
  // characters they are, not as markup.
  EXPECT_EQ(shown(page), QStringList{"[OK  ] <b>peer</b> text"});
  EXPECT_TRUE(page->showsList());
  EXPECT_EQ(page->model()->data(page->model()->index(0), Qt::DisplayRole).toString(),
            QStringLiteral("[OK  ] <b>peer</b> text"));

  // The device log: Clear empties Zlog's list too.
  auto* device = open<LogViewerPage>();
  Zlog::log()->info(QStringLiteral("kept?"));
  // The line was logged after the page opened, so the page needs a refresh to take it in. The
  // assertion that follows keeps the last check from passing on a list that was empty anyway.
  device->_refresh();
  ASSERT_FALSE(Zlog::logList().isEmpty());
  QTest::mouseClick(device->clearButton(), Qt::LeftButton);
  EXPECT_TRUE(Zlog::logList().isEmpty());
}

TEST_F(LogViewerPagesTest, TheListGlidesToItsEndAfterTheFirstFrameAndAnEmptyOneStays) {
  GlobalUIAlert::clearAlertList();
  auto* empty = open<EventsViewerPage>();
  // 400 ms is longer than the 300 ms glide, so a scroll wrongly started on the empty page would
  // have shown by now.
  advance(400ms);
  EXPECT_FALSE(empty->showsList());
  EXPECT_FALSE(empty->scrolledToEnd());

  // 500 rows are far more than the view holds, which gives the scroll bar a range to move in.
  for (int i = 0; i < 500; ++i) GlobalUIAlert::showInfo(QStringLiteral("line %1").arg(i));
  auto* page = open<EventsViewerPage>();
  QScrollBar* bar = page->listView()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), 0);
  // Halfway through the 300 ms glide the bar must be strictly between its ends, which tells a
  // glide from a jump. The next 200 ms bring the total to 350 ms, past the end of it.
  advance(150ms);
  EXPECT_GT(bar->value(), 0);
  EXPECT_LT(bar->value(), bar->maximum());
  advance(200ms);
  EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
}  // namespace tzm
