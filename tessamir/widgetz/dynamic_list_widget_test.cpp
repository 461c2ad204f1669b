#include "tessamir/widgetz/dynamic_list_widget.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "tessamir/ui_utilz/dynamic_list_notify_abstract.h"
#include "tessamir/widgetz/list_scroll_controller.h"
#include "testing/ui/kit_test.h"

namespace tzm {
namespace {

using namespace std::chrono_literals;

struct TestRow {
  QString text;
};

// Rows of 40 px that show their text and the index they were last given.
class TestRowsNotify final : public DynamicListNotifyAbstract<TestRow> {
 public:
  int built = 0;
  int updated = 0;

  QWidget* genWidget(QWidget*, int index, const QVariantMap&, int) override {
    ++built;
    auto* label = new QLabel();
    label->setTextFormat(Qt::PlainText);
    label->setFixedHeight(40);
    show(label, index);
    return label;
  }
  void updateWidget(QWidget* widget, int index, const QVariantMap&, int) override {
    ++updated;
    show(static_cast<QLabel*>(widget), index);
  }

 private:
  void show(QLabel* label, int index) const {
    label->setText(QString::number(index) + QLatin1Char(' ') + rowAt(index)->text);
    label->setProperty("index", index);
  }
};

std::shared_ptr<TestRowsNotify::RowList> rows(int count, int from = 0) {
  auto list = std::make_shared<TestRowsNotify::RowList>();
  for (int i = from; i < from + count; ++i) {
    list->append(std::make_shared<TestRow>(TestRow{QStringLiteral("row %1").arg(i)}));
  }
  return list;
}

class DynamicListWidgetTest : public testui::KitTest {
 protected:
  DynamicListWidget* open(DynamicListWidget::Options options = {.reverse = true}) {
    QWidget* page = win->pushPage();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new DynamicListWidget(&notify, std::move(options), page);
    layout->addWidget(list);
    testui::VirtualTime::deliverPostedEvents();
    return list;
  }
  static void wheel(QWidget* target, int angle) {
    const QPointF at = QRectF(target->rect()).center();
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
  }
  // Distance of a row's bottom edge from the viewport's bottom.
  static int fromBottom(DynamicListWidget* list, int index) {
    return list->viewport()->height() - 1 - list->rowWidget(index)->geometry().bottom();
  }

  TestRowsNotify notify;
};

TEST_F(DynamicListWidgetTest, ALongListBuildsAboutAViewportPastTheVisibleArea) {
  notify.setList(rows(500));
  DynamicListWidget* list = open();
  ASSERT_EQ(list->viewport()->height(), 800);
  // 800 visible + 800 more, at 40 a row.
  EXPECT_GE(list->builtCount(), 40);
  EXPECT_LE(list->builtCount(), 42);
  EXPECT_EQ(fromBottom(list, 0), 0);  // row 0 at the bottom
  EXPECT_LT(list->rowWidget(1)->y(), list->rowWidget(0)->y());
  list->controller()->jumpTo(2000);
  // Built on as it scrolls to one viewport past the visible area (row 89); the rows further than
  // two viewports below it (0 to 8, ending at 360 of 400) are released.
  EXPECT_EQ(list->firstBuilt(), 9);
  EXPECT_EQ(list->firstBuilt() + list->builtCount(), 90);
  EXPECT_EQ(list->rowWidget(0), nullptr);
  testui::writeGrab(win->window, QStringLiteral("list"));
}

TEST_F(DynamicListWidgetTest, OlderRowsKeepTheNewestRowsPlace) {
  auto first = rows(500);
  notify.setList(first);
  DynamicListWidget* list = open();
  list->controller()->jumpTo(100);
  QPointer<QWidget> newest = list->rowWidget(0);
  const int place = fromBottom(list, 0);
  const int built = notify.built;

  auto grown = std::make_shared<TestRowsNotify::RowList>(*first);
  grown->append(*rows(20, 500));
  notify.setList(grown);
  EXPECT_EQ(list->rowWidget(0), newest.data());
  EXPECT_EQ(fromBottom(list, 0), place);
  EXPECT_EQ(list->controller()->offset(), 100);
  EXPECT_EQ(notify.built, built);  // nothing rebuilt
}

TEST_F(DynamicListWidgetTest, RowViewsFollowTheirRowsAcrossChanges) {
  auto list0 = rows(3);
  notify.setList(list0);
  DynamicListWidget* list = open();
  QPointer<QWidget> a = list->rowWidget(0);
  QPointer<QWidget> c = list->rowWidget(2);

  // An unrelated notify keeps every view.
  notify.notify();
  EXPECT_EQ(list->rowWidget(0), a.data());

  // A new message at the newest end; the first row is gone.
  auto next = std::make_shared<TestRowsNotify::RowList>();
  next->append(std::make_shared<TestRow>(TestRow{QStringLiteral("new")}));
  next->append(list0->at(2));
  next->append(list0->at(1));
  notify.setList(next);
  EXPECT_EQ(list->rowWidget(1), c.data());
  EXPECT_EQ(c->property("index").toInt(), 1);  // refreshed with its new index
  testui::VirtualTime::deliverPostedEvents();
  EXPECT_TRUE(a.isNull());  // deleted later
  EXPECT_EQ(DynamicListWidget::notifierOf(c), &notify);
}

TEST_F(DynamicListWidgetTest, RowsFarFromTheViewportAreReleasedAndComeBackInPlace) {
  notify.setList(rows(10000));
  DynamicListWidget* list = open();
  QPointer<QWidget> newest = list->rowWidget(0);
  const int built = notify.built;
  // 4,000 rows back: only the rows around the viewport are built, the newest are gone.
  list->controller()->jumpTo(160000);
  EXPECT_TRUE(newest.isNull());  // released at once
  EXPECT_LE(list->builtCount(), 101);
  EXPECT_GE(list->firstBuilt(), 3900);
  EXPECT_LE(notify.built - built, 101);  // nothing built on the way
  const int at4000 = 4000 - list->firstBuilt();
  ASSERT_GE(at4000, 0);
  EXPECT_EQ(list->rowWidget(4000)->property("index").toInt(), 4000);
  EXPECT_EQ(fromBottom(list, 4000), 0);  // 4,000 rows of 40 below the viewport's bottom
  // Stepping back row by row keeps the window small.
  for (int offset = 160000; offset >= 150000; offset -= 400) {
    list->controller()->jumpTo(offset);
    EXPECT_LE(list->builtCount(), 101);
  }
  list->controller()->jumpTo(0);
  ASSERT_NE(list->rowWidget(0), nullptr);
  EXPECT_EQ(fromBottom(list, 0), 0);
  EXPECT_EQ(list->controller()->offset(), 0);
}

TEST_F(DynamicListWidgetTest, AShortListOverscrollsReportsItAndSpringsBack) {
  notify.setList(rows(3));
  DynamicListWidget* list = open();
  QSignalSpy reported(list, &DynamicListWidget::overscrolled);
  EXPECT_EQ(list->controller()->maxScrollExtent(), 0);

  wheel(list, 120);  // up: past the older end
  ASSERT_GE(reported.count(), 1);
  EXPECT_GT(reported.last().at(0).toDouble(), 0);
  EXPECT_GT(list->controller()->offset(), 0);
  EXPECT_EQ(fromBottom(list, 0), -static_cast<int>(list->controller()->offset()));  // moved down
  EXPECT_TRUE(list->isSpringing());
  advance(1000ms);
  EXPECT_FALSE(list->isSpringing());
  EXPECT_EQ(list->controller()->offset(), 0);
  EXPECT_EQ(fromBottom(list, 0), 0);

  // A drag down past the newest end the other way, then let go.
  QWidget* vp = list->viewport();
  const QPointF start(100, 300);
  QMouseEvent press(QEvent::MouseButtonPress, start, vp->mapToGlobal(start), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list, &press);
  const QPointF to(100, 200);
  QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(list, &move);
  EXPECT_LT(reported.last().at(0).toDouble(), 0);
  EXPECT_DOUBLE_EQ(list->controller()->offset(), -50);  // 100 pulled, at half
  QMouseEvent release(QEvent::MouseButtonRelease, to, vp->mapToGlobal(to), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(list, &release);
  advance(1000ms);
  EXPECT_EQ(list->controller()->offset(), 0);
}

TEST_F(DynamicListWidgetTest, TheControllerJumpsAndAnimatesWithinTheExtents) {
  notify.setList(rows(100));
  DynamicListWidget* list = open({.reverse = false});
  ListScrollController* scroll = list->controller();
  EXPECT_EQ(list->rowWidget(0)->y(), 0);  // not reversed: row 0 at the top
  scroll->jumpTo(-30);
  EXPECT_EQ(scroll->offset(), 0);
  scroll->animateTo(400, 300ms);
  advance(150ms);
  EXPECT_GT(scroll->offset(), 0);
  EXPECT_LT(scroll->offset(), 400);
  advance(150ms);
  EXPECT_EQ(scroll->offset(), 400);
  EXPECT_EQ(list->rowWidget(10)->y(), 0);
  scroll->jumpTo(1e9);
  EXPECT_EQ(scroll->offset(), scroll->maxScrollExtent());
  EXPECT_EQ(scroll->maxScrollExtent(), 100 * 40 - 800);
}

}  // namespace
}  // namespace tzm
