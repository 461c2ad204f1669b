/*
 * Drives the kit's sheets, pop-up menu, yes/no dialog, sheet buttons, app bar and avatar in a test
 * window and reads back geometry, pixels and route results. A typical modal case pushes a page,
 * opens the modal on it, finds its widget through the overlay entries, taps, then checks the
 * RouteResult or the optional filled by answer(). Tests step through animations with advance(),
 * and deliver posted events where a layout has to settle before positions are read.
 */
#include <gmock/gmock.h>

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "tessamir/ui_utilz/modal_push.h"
#include "tessamir/widgetz/avatar_svg.h"
#include "tessamir/widgetz/circle_badge.h"
#include "tessamir/widgetz/desktop_aware_app_bar.h"
#include "tessamir/widgetz/kit_icons.h"
#include "tessamir/widgetz/kit_theme.h"
#include "tessamir/widgetz/no_yes_dialog_w.h"
#include "tessamir/widgetz/std_widgetz.h"
#include "tessamir/widgetz/styled_popup_menu.h"
#include "tessamir/widgetz/styled_sheet_container.h"
#include "testing/ui/kit_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

// Would turn bold and ask for an image if a label took it for rich text, so it shows whether
// titles, messages and rows treat their text literally.
const QString kMarkup = QStringLiteral("<b>x</b><img src=file:///etc/passwd>");

// Asks for 2000 pixels of height, more than the 900 pixel window can give, so the sheet's height
// comes from its upper bound and not from its content.
class TallChild final : public QWidget {
 public:
  QSize sizeHint() const override { return QSize(300, 2000); }
};

class SheetsPopupsTest : public testui::KitTest {
 protected:
  // Returns the first T in the order of the overlay entries, trying each entry's content before
  // its descendants, or null when there is none. With two modals of one type open it yields the
  // earlier entry, so a test must close one before looking for the next.
  template <typename T>
  T* find() const {
    for (OverlayEntry* e : win->overlays->entries()) {
      if (auto* w = qobject_cast<T*>(e->content())) return w;
      if (auto* w = e->content()->findChild<T*>()) return w;
    }
    return nullptr;
  }
  static bool near(QRgb p, int r, int g, int b) {
    return std::abs(qRed(p) - r) <= 2 && std::abs(qGreen(p) - g) <= 2 &&
           std::abs(qBlue(p) - b) <= 2;
  }
};

// Stores the dialog's answer in `out`, which stays empty until the dialog ends, so a test can tell
// "no answer yet" from false. Callers drop the task and go on, so `out` must outlive the dialog.
QCoro::Task<> answer(QWidget* page, std::optional<bool>& out) {
  out = co_await StdWidgetz::showNoYesDialog(page, kMarkup, QStringLiteral("No"), kMarkup,
                                             QStringLiteral("Yes"));
}

TEST_F(SheetsPopupsTest, ASheetKeepsBelowTheInsetAndWithin400) {
  win->window->resize(1000, 900);
  win->host->setSafeAreaInsets(QMargins(0, 30, 0, 0));
  QWidget* page = win->pushPage();
  EXPECT_EQ(StdWidgetz::sheetMaxHeight(page), 850);
  RouteResult result = StyledSheetContainer::show(page, new TallChild());
  advance(300ms);
  StyledSheetContainer* sheet = find<StyledSheetContainer>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->height(), 774);  // 900 - (30 + 76) - 20
  EXPECT_EQ(sheet->width(), 400);
  EXPECT_EQ(sheet->mapTo(win->root, QPoint(0, sheet->height())).y(), 900);  // at the bottom
  testui::writeGrab(win->window, QStringLiteral("sheet"));
}

TEST_F(SheetsPopupsTest, TheBarrierDimsTapsCloseWithNoneAndACloseGivesItsValue) {
  QWidget* page = win->pushPage();
  auto* child = new QLabel(QStringLiteral("form"));
  RouteResult dismissed = StyledSheetContainer::show(page, child);
  advance(300ms);
  // White under black at 0.54 (0x8A / 255): 255 * (1 - 138/255) = 117.
  EXPECT_TRUE(near(win->grab().pixel(5, 5), 117, 117, 117));
  // Counted while the sheet is open; the total must fall below this once the sheet and its picture
  // are gone.
  const qsizetype before = win->root->findChildren<QWidget*>().size();
  win->tapAt(QPoint(5, 5));
  ASSERT_TRUE(dismissed.isSet());
  EXPECT_FALSE(dismissed.value()->isValid());
  // The sheet leaves as a picture sliding down for 300 ms.
  const QList<QWidget*> leaving = win->root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  ASSERT_FALSE(leaving.isEmpty());
  // A guarded pointer lets the test see the deletion: the picture must be alive and lower at 150
  // ms, and null at 300 ms.
  QPointer<QWidget> picture = leaving.last();
  const int startY = picture->y();
  advance(150ms);
  ASSERT_TRUE(picture);
  EXPECT_GT(picture->y(), startY);
  advance(150ms);
  EXPECT_TRUE(picture.isNull());
  EXPECT_LT(win->root->findChildren<QWidget*>().size(), before);

  auto* form = new QLabel(QStringLiteral("form"));
  RouteResult closed = StyledSheetContainer::show(page, form);
  advance(300ms);
  closeModalOf(form, 42);
  ASSERT_TRUE(closed.isSet());
  EXPECT_EQ(closed.value()->toInt(), 42);
}

TEST_F(SheetsPopupsTest, ModalsCloseWithNoResultWhenTheirPageGoes) {
  QPointer<QWidget> page = win->pushPage(QStringLiteral("/a"));
  RouteResult sheet = StyledSheetContainer::show(page, new QLabel(QStringLiteral("s")));
  std::optional<bool> yes;
  answer(page, yes);
  delete page.data();
  testui::VirtualTime::deliverPostedEvents();
  ASSERT_TRUE(sheet.isSet());
  EXPECT_FALSE(sheet.value()->isValid());
  // Comparing the optional with false also fails while it is empty, so this shows that the waiting
  // coroutine resumed and did not just stay suspended.
  EXPECT_EQ(yes, false);
  EXPECT_TRUE(win->navigator->routes().isEmpty());
}

TEST_F(SheetsPopupsTest, PopupPlacement) {
  struct Case {
    const char* name;
    QPointF tap;
    QSizeF screen;
    int items;
    QPointF topLeft;
  };
  // A menu is items * 48 + 16 high. Five rows give 256, so a tap at 100 on a 200 high screen would
  // end past 192; opening above would start at 100 - 256 - 8 = -164, which is raised to 8. On the
  // 210 wide screen the left edge first becomes 8, but 8 + 200 passes 202, so it ends at 210 - 200
  // - 8 = 2.
  const Case cases[] = {
      {"middle", {500, 300}, {1000, 800}, 3, {400, 300}},
      {"near the bottom opens above", {500, 750}, {1000, 800}, 3, {400, 750 - 160 - 8}},
      {"near the left edge", {20, 300}, {1000, 800}, 2, {8, 300}},
      {"near the right edge", {980, 300}, {1000, 800}, 2, {792, 300}},
      {"above would leave the top", {500, 100}, {1000, 200}, 5, {400, 8}},
      {"narrow screen: the right rule wins", {100, 50}, {210, 800}, 1, {2, 50}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StyledPopupMenu::placement(c.tap, c.screen, c.items), c.topLeft) << c.name;
  }
}

TEST_F(SheetsPopupsTest, AMenuTapClosesTheMenuBeforeItsAction) {
  QWidget* page = win->pushPage();
  // Starts at -1, which no route count can be, so an action that never ran cannot pass for one
  // that did.
  qsizetype routesDuringAction = -1;
  RouteResult menu =
      StyledPopupMenu::show(page,
                            {{KitIcons::check(), QStringLiteral("Copy"),
                              [&] { routesDuringAction = win->navigator->routes().size(); }},
                             {KitIcons::close(), kMarkup, [] {}, /*destructive=*/true}},
                            QPointF(200, 200));
  auto* card = find<StyledPopupMenuContent>();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->geometry().topLeft(), QPoint(100, 200));
  EXPECT_GE(card->width(), 200);
  // The markup row is as wide as its characters: drawn as text.
  StyledMenuItemW* markupRow = card->rows()[1];
  EXPECT_GE(markupRow->sizeHint().width(),
            QFontMetrics(KitTheme::current().font(KitTheme::current().textTheme.bodyLarge))
                .horizontalAdvance(kMarkup));
  testui::writeGrab(win->window, QStringLiteral("menu"));
  testui::KitWindow::tap(card->rows()[0]);
  EXPECT_EQ(routesDuringAction, 1);  // only the page was left
  EXPECT_TRUE(menu.isSet());
}

TEST_F(SheetsPopupsTest, TheYesNoDialogAnswersFalseUnlessYesIsPressed) {
  QWidget* page = win->pushPage();
  std::optional<bool> dismissed;
  answer(page, dismissed);
  auto* dialog = find<NoYesDialogW>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->titleView()->textFormat(), Qt::PlainText);
  EXPECT_EQ(dialog->messageView()->textFormat(), Qt::PlainText);
  EXPECT_EQ(dialog->messageView()->text(), kMarkup);
  testui::writeGrab(win->window, QStringLiteral("dialog"));
  win->tapAt(QPoint(3, 3));
  EXPECT_EQ(dismissed, false);

  std::optional<bool> no;
  answer(page, no);
  find<NoYesDialogW>()->noButton()->click();
  EXPECT_EQ(no, false);
  std::optional<bool> yes;
  answer(page, yes);
  find<NoYesDialogW>()->yesButton()->click();
  EXPECT_EQ(yes, true);
}

TEST_F(SheetsPopupsTest, ABusyActionRowIsInvisibleAndIgnoresTaps) {
  QWidget* page = win->pushPage();
  auto* layout = new QVBoxLayout(page);
  int cancels = 0;
  int mains = 0;
  QWidget* busy = StdWidgetz::sheetActionButtons(
      page, true, [&] { ++cancels; }, [&] { ++mains; }, KitIcons::check(), QStringLiteral("Save"));
  QWidget* idle = StdWidgetz::sheetActionButtons(
      page, false, [&] { ++cancels; }, [&] { ++mains; }, KitIcons::check(), QStringLiteral("Save"));
  layout->addWidget(busy);
  layout->addWidget(idle);
  layout->addStretch(1);
  testui::VirtualTime::deliverPostedEvents();
  const QList<SheetButtonW*> busyButtons = busy->findChildren<SheetButtonW*>();
  ASSERT_EQ(busyButtons.size(), 2);
  for (SheetButtonW* b : busyButtons) {
    EXPECT_FALSE(b->isVisible());
    // The hidden button keeps its place in the layout, so the tap lands where the button would be
    // drawn when idle.
    win->tapAt(b->mapTo(win->window, b->rect().center()));
  }
  EXPECT_EQ(cancels + mains, 0);
  const QList<SheetButtonW*> idleButtons = idle->findChildren<SheetButtonW*>();
  ASSERT_EQ(idleButtons.size(), 2);
  EXPECT_EQ(idleButtons[0]->width(), idleButtons[1]->width());
  // right() is x + width - 1, hence the extra 1: a button ending at pixel 99 with the next
  // starting at 116 leaves 116 - 99 - 1 = 16.
  EXPECT_EQ(idleButtons[1]->x() - idleButtons[0]->geometry().right() - 1, 16);
  for (SheetButtonW* b : idleButtons) win->tapAt(b->mapTo(win->window, b->rect().center()));
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(mains, 1);
  testui::writeGrab(win->window, QStringLiteral("buttons"));
}

TEST_F(SheetsPopupsTest, AProcessingButtonShowsItsViewAndIgnoresTaps) {
  QWidget* page = win->pushPage();
  auto* layout = new QVBoxLayout(page);
  // Both buttons count into this one variable, so it must stay 0 after the processing one is
  // tapped and reach 1 after the plain one.
  int taps = 0;
  auto* spinner = new QLabel(QStringLiteral("..."));
  SheetButtonW* processing = StdWidgetz::sheetSecondaryButton(
      page, KitIcons::check(), QStringLiteral("Test"), [&] { ++taps; },
      {.processing = true, .processingView = spinner, .shrinkWrap = true});
  SheetButtonW* plain = StdWidgetz::sheetSecondaryButton(
      page, KitIcons::check(), QStringLiteral("Test"), [&] { ++taps; }, {.shrinkWrap = true});
  layout->addWidget(processing);
  layout->addWidget(plain);
  layout->addStretch(1);
  testui::VirtualTime::deliverPostedEvents();
  EXPECT_TRUE(spinner->isVisible());
  EXPECT_EQ(spinner->parentWidget(), processing);
  // Shrink-wrapped: 16 on each side, and 16 more around a processing view.
  EXPECT_EQ(processing->sizeHint().width(), spinner->sizeHint().width() + 64);
  EXPECT_EQ(plain->height(), 48);
  testui::KitWindow::tap(processing);
  EXPECT_EQ(taps, 0);
  testui::KitWindow::tap(plain);
  EXPECT_EQ(taps, 1);
}

TEST_F(SheetsPopupsTest, TheBackButtonShowsOnlyWhenTheRouteCanPop) {
  QWidget* first = win->pushPage(QStringLiteral("/first"));
  auto* firstBar = new DesktopAwareAppBar(new QLabel(QStringLiteral("Chat Spaces")), {}, first);
  firstBar->setGeometry(0, 0, 500, 56);
  // show() is not called on this bar, so its leading part is brought up to date by hand before it
  // is read.
  firstBar->refreshLeading();
  EXPECT_EQ(firstBar->backButton(), nullptr);
  EXPECT_EQ(firstBar->leadingWidth(), 56);

  QWidget* second = win->pushPage(QStringLiteral("/second"));
  auto* bar = new DesktopAwareAppBar(new QLabel(QStringLiteral("Relays")), {}, second);
  bar->setGeometry(0, 0, 500, 56);
  bar->show();
  ASSERT_NE(bar->backButton(), nullptr);
  EXPECT_EQ(bar->backButton()->x(), 80);
  EXPECT_EQ(bar->leadingWidth(), 136);
  testui::writeGrab(second, QStringLiteral("app_bar"));
  testui::KitWindow::tap(bar->backButton());
  EXPECT_EQ(win->navigator->routes().size(), 1);
}

TEST_F(SheetsPopupsTest, TheAvatarIsTintedInsideItsCircleAndClearOutside) {
  const QColor tint(0x20, 0xA0, 0x60);
  AvatarSVG avatar(QStringLiteral("assets/icon/tesleaf_outline.svg"), tint, Qt::transparent, 45);
  const QImage image = avatar.image().convertToFormat(QImage::Format_ARGB32);
  int tinted = 0;
  for (int y = 0; y < 45; ++y) {
    for (int x = 0; x < 45; ++x) {
      const QRgb p = image.pixel(x, y);
      // Distances run from pixel centres to the middle of the 45 pixel image. The circle's radius
      // is 22.5, and the limit of 23.5 leaves one pixel for its smoothed edge. Corner pixel (0, 0)
      // gives 22 * 22 * 2 = 968, above 552.25, so it must be clear.
      const double dx = x + 0.5 - 22.5;
      const double dy = y + 0.5 - 22.5;
      if (dx * dx + dy * dy > 23.5 * 23.5) {
        EXPECT_EQ(qAlpha(p), 0) << x << "," << y;
      } else if (qAlpha(p) == 255) {
        EXPECT_EQ(QColor(p).rgb(), tint.rgb()) << x << "," << y;
        ++tinted;
      }
    }
  }
  // A wholly transparent picture would pass the loop above, so some opaque tinted pixels are
  // required.
  EXPECT_GT(tinted, 20);

  QWidget* page = win->pushPage();
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(
      new AvatarSVG(QStringLiteral("assets/icon/tesleaf_outline.svg"), tint, Qt::white, 45));
  layout->addWidget(new CircleBadge(QStringLiteral("7"), Qt::red, Qt::white, 24, 12));
  layout->addWidget(StdWidgetz::iconText(KitIcons::check(), kMarkup));
  layout->addStretch(1);
  testui::writeGrab(page, QStringLiteral("avatar_badge"));
  // The icon and text row was added last and creates its text label after its icon label, so the
  // last label found is the text.
  EXPECT_EQ(page->findChildren<QLabel*>().last()->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace tzm
