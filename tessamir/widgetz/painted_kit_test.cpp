// Kit widgets that paint what child widgets used to: the chip flow places, looks and taps as
// FlowLayout with ChipW does, the card shadow matches QGraphicsDropShadowEffect, and the cached
// rich label looks as a plain label does through every change; a widget of painted items takes
// the keyboard on a click only as a real button would, and shows its items to assistive tools
// only when it asks to.
#include <gmock/gmock.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTextDocument>
#include <array>
#include <cmath>
#include <functional>
#include <memory>

#include "tessamir/widgetz/cached_rich_label.h"
#include "tessamir/widgetz/card_shadow_effect.h"
#include "tessamir/widgetz/chip_flow_w.h"
#include "tessamir/widgetz/chip_w.h"
#include "tessamir/widgetz/flow_layout.h"
#include "tessamir/widgetz/multi_line_combo.h"
#include "tessamir/widgetz/painted_items_w.h"
#include "testing/ui/kit_test.h"
#include "testing/ui/qt_messages.h"

namespace tzm {
namespace {

// The largest difference of a colour channel between two pictures of one size.
int worstDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  int worst = 0;
  for (int row = 0; row < x.height(); ++row) {
    for (int col = 0; col < x.width(); ++col) {
      const QRgb p = x.pixel(col, row);
      const QRgb q = y.pixel(col, row);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q))});
    }
  }
  return worst;
}

class PaintedKitTest : public testui::KitTest {};

TEST_F(PaintedKitTest, ChipFlowPlacesPaintsAndTapsAsChipWidgets) {
  const QList<ChipFlowW::Chip> chips{{"Starred", true}, {"a", false},     {"Ultra Secure", false},
                                     {"Family", true},  {"W", false},     {"Important", false},
                                     {"Archive", true}, {"School", false}};
  QWidget host;
  host.resize(230, 200);
  auto* widgets = new QWidget(&host);
  auto* flow = new FlowLayout(widgets);
  for (const auto& chip : chips) flow->addWidget(new ChipW(chip.label, chip.selected, {}, widgets));
  QList<int> tapped;
  auto* painted = new ChipFlowW(
      chips, [&tapped](int index) { tapped << index; }, &host);
  for (QWidget* w : {widgets, static_cast<QWidget*>(painted)}) w->setGeometry(0, 0, 230, 200);
  EXPECT_EQ(painted->heightForWidth(230), flow->heightForWidth(230));
  EXPECT_EQ(painted->heightForWidth(90), flow->heightForWidth(90));
  EXPECT_EQ(painted->sizeHint().width(), flow->sizeHint().width());
  host.show();
  QApplication::processEvents();
  painted->hide();
  const QImage fromWidgets = host.grab().toImage();
  painted->show();
  widgets->hide();
  EXPECT_LE(worstDifference(fromWidgets, host.grab().toImage()), 0);

  // A tap is a press and a release on one chip; between chips nothing happens.
  const QRect third = widgets->findChildren<ChipW*>().at(2)->geometry();
  QTest::mouseClick(painted, Qt::LeftButton, {}, third.center());
  QTest::mousePress(painted, Qt::LeftButton, {}, third.center());
  QTest::mouseRelease(painted, Qt::LeftButton, {}, QPoint(2, third.center().y() + 200));
  QTest::mouseClick(painted, Qt::LeftButton, {}, QPoint(229, 199));
  EXPECT_EQ(tapped, QList<int>{2});
}

TEST_F(PaintedKitTest, CardShadowMatchesQtsDropShadow) {
  class Card final : public QWidget {
   public:
    using QWidget::QWidget;

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      QPainterPath card;
      card.addRoundedRect(QRectF(rect()), 20, 20);
      painter.setClipPath(card);
      painter.fillRect(rect(), QColor(240, 236, 244));
      painter.fillRect(QRect(0, 0, width(), 56), QColor(200, 180, 250));
    }
  };
  // A tall card (its shadow stretched between the corners) and a small one (drawn whole).
  for (const QSize size : {QSize(220, 350), QSize(120, 90)}) {
    SCOPED_TRACE(size.width());
    auto picture = [size](QGraphicsEffect* effect) {
      QWidget host;
      host.resize(300, 420);
      host.setAutoFillBackground(true);
      QPalette palette = host.palette();
      palette.setColor(QPalette::Window, QColor(250, 250, 250));
      host.setPalette(palette);
      auto* card = new Card(&host);
      card->setAttribute(Qt::WA_TranslucentBackground);
      card->setGeometry(QRect(QPoint(40, 30), size));
      card->setGraphicsEffect(effect);
      host.show();
      return host.grab().toImage();
    };
    auto* qts = new QGraphicsDropShadowEffect();
    qts->setBlurRadius(24);
    qts->setOffset(0, 4);
    qts->setColor(QColor(0, 0, 0, 70));
    const QImage expected = picture(qts);
    const QImage withOurs =
        picture(new CardShadowEffect(24, QPointF(0, 4), QColor(0, 0, 0, 70), 20));
    // Rounding in the edge pixels only.
    EXPECT_LE(worstDifference(expected, withOurs), 2);
    EXPECT_GT(worstDifference(expected, picture(nullptr)), 10);
  }
}

// A plain label and a cached one side by side in one window, given the same changes; both halves
// of one grab of the window are compared (the labels paint as part of their window).
struct LabelsSideBySide {
  explicit LabelsSideBySide(int width) : width(width) {
    window.resize(2 * width + 20, 120);
    for (QLabel* label : labels()) {
      label->setTextFormat(Qt::RichText);
      label->setWordWrap(true);
      label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    }
    plain->setGeometry(0, 0, width, 120);
    cached->setGeometry(width + 20, 0, width, 120);
    window.show();
  }
  std::array<QLabel*, 2> labels() const { return {plain, cached}; }
  void both(const std::function<void(QLabel*)>& change) const {
    for (QLabel* label : labels()) change(label);
  }
  void same(const char* step) {
    const QImage shot = window.grab().toImage();
    EXPECT_LE(worstDifference(shot.copy(0, 0, width, 120), shot.copy(width + 20, 0, width, 120)), 8)
        << step;
  }

  int width;
  QWidget window;
  QLabel* plain = new QLabel(&window);
  CachedRichLabel* cached = new CachedRichLabel(&window);
};

TEST_F(PaintedKitTest, CachedRichLabelLooksAsAPlainLabelThroughEveryChange) {
  testui::QtMessagesSeen recursive(QStringLiteral("Recursive repaint"));
  LabelsSideBySide pair(200);
  pair.both(
      [](QLabel* l) { l->setText(QStringLiteral("one <a href=\"0\">link</a> and more words")); });
  pair.same("first text");
  pair.both(
      [](QLabel* l) { l->setText(QStringLiteral("another text, longer, wrapping twice or so")); });
  pair.same("text changed");
  pair.both([](QLabel* l) { l->setSelection(0, 7); });
  pair.same("selection");
  pair.both([](QLabel* l) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    l->setPalette(pal);
  });
  pair.same("palette");
  pair.both([](QLabel* l) { l->resize(150, 120); });
  pair.same("resized");
  // Twice more with nothing changed: drawn from the picture made after the first of them.
  pair.same("resized, from the picture");
  testui::VirtualTime::deliverPostedEvents();
  pair.same("resized, from the picture");
  EXPECT_TRUE(recursive.seen().isEmpty()) << recursive.seen().first().toStdString();
}

// Handed the owner's document of the same text laid out at its width, the label draws that one
// and leaves its own unfilled (Qt lays its own out some four times, each loading every colour
// emoji again); it still looks as a plain label, and its own takes over for a selection, for a
// width the document is not laid out at, and once the document is gone.
TEST_F(PaintedKitTest, CachedRichLabelDrawsTheOwnersDocumentUntilItsOwnIsNeeded) {
  const QString html = QStringLiteral(
      "<span style=\"white-space: pre-wrap;\">tea at five \U0001F375 then a walk, "
      "<a href=\"0\" style=\"color: #3355cc;\">the park</a> \U0001F333 if dry</span>");
  LabelsSideBySide pair(160);
  pair.both([&](QLabel* l) { l->setText(html); });
  auto document = std::make_unique<QTextDocument>();
  document->setDefaultFont(pair.cached->font());
  document->setDocumentMargin(0);
  QTextOption option = document->defaultTextOption();
  option.setWrapMode(QTextOption::WordWrap);
  document->setDefaultTextOption(option);
  document->setHtml(html);
  document->setTextWidth(160);
  pair.cached->setDisplayDocument(document.get());
  auto ownText = [&] {
    const auto* own = pair.cached->findChild<QTextDocument*>();
    return own ? own->toPlainText() : QString();
  };
  pair.same("from the document");
  testui::VirtualTime::deliverPostedEvents();
  pair.same("from the picture");
  EXPECT_TRUE(ownText().isEmpty()) << "the label laid its own document out";

  pair.both([](QLabel* l) { l->setSelection(0, 7); });
  pair.same("selection, by the label's own");
  EXPECT_FALSE(ownText().isEmpty());
  pair.both([](QLabel* l) { l->setSelection(0, 0); });
  pair.same("selection gone");

  pair.both([](QLabel* l) { l->resize(120, 120); });
  pair.same("a width the document is not laid out at");
  document.reset();
  pair.both([](QLabel* l) { l->resize(160, 120); });
  pair.same("document gone");
}

// The two layouts a bubble hands over look as the label's own would: a short text unwrapped
// (laid out at its natural width, the label a pixel wider), and a right-to-left one wrapped.
TEST_F(PaintedKitTest, CachedRichLabelDrawsUnwrappedAndRightToLeftDocumentsAsItsOwn) {
  struct Case {
    const char* name;
    QString html;
    bool wrapped;
  };
  const Case cases[] = {
      {"short, unwrapped", QStringLiteral("hi there \U0001F600"), false},
      {"right to left, wrapped",
       QString::fromUtf8("שלום עולם, זה טקסט ארוך שנשבר לשורות אחדות ") +
           QStringLiteral("\U0001F333"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTextDocument document;
    document.setDefaultFont(QApplication::font());
    document.setDocumentMargin(0);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(option);
    document.setHtml(c.html);
    const int width = c.wrapped ? 160 : static_cast<int>(std::ceil(document.idealWidth())) + 1;
    if (c.wrapped) document.setTextWidth(width);
    LabelsSideBySide pair(width);
    pair.both([&](QLabel* l) {
      l->setFont(QApplication::font());
      l->setText(c.html);
    });
    pair.cached->setDisplayDocument(&document);
    pair.same("from the document");
    EXPECT_FALSE(pair.cached->findChild<QTextDocument*>() &&
                 !pair.cached->findChild<QTextDocument*>()->isEmpty())
        << "the label laid its own document out";
  }
}

// Two-line entries (a relay's name, then its host and port) show both lines whole: in the closed
// box and in each row of the list it opens; the box's width is the layout's, not the lines'.
TEST_F(PaintedKitTest, AComboOfTwoLineEntriesGivesEachItsFullHeight) {
  auto* combo = new MultiLineComboBox(win->pushPage());
  const QString entry = QStringLiteral("Home relay") + QChar(QChar::LineSeparator) +
                        QStringLiteral("relay.example.org:443");
  combo->addItem(entry);
  combo->addItem(QStringLiteral("Office") + QChar(QChar::LineSeparator) +
                 QStringLiteral("a-much-longer-host-name.example.org:8443"));
  combo->setGeometry(10, 10, 200, combo->sizeHint().height());
  combo->show();
  advance(std::chrono::milliseconds(0));
  const int twoLines = 2 * combo->fontMetrics().lineSpacing();
  EXPECT_GE(combo->sizeHint().height(), twoLines + 8);
  EXPECT_GE(combo->minimumSizeHint().height(), twoLines);
  EXPECT_LT(combo->minimumSizeHint().width(), combo->fontMetrics().horizontalAdvance(entry));
  QStyleOptionViewItem option;
  option.initFrom(combo->view());
  option.font = combo->view()->font();
  const QModelIndex first = combo->model()->index(0, 0);
  EXPECT_GE(combo->itemDelegate()->sizeHint(option, first).height(), twoLines);
}

// Four 20 px items in a row with 10 px gaps, each use noted.
class FourItemsW final : public PaintedItemsW {
 public:
  FourItemsW(Qt::FocusPolicy policy, bool exposed) {
    setFocusPolicy(policy);
    if (exposed) exposeItems(QAccessible::Grouping);
    resize(120, 20);
  }
  int itemCount() const override { return 4; }
  int itemAt(QPoint pos) const override {
    for (int i = 0; i < 4; ++i) {
      if (itemRect(i).contains(pos)) return i;
    }
    return -1;
  }
  QRect itemRect(int item) const override {
    return item >= 0 && item < 4 ? QRect(item * 30, 0, 20, 20) : QRect();
  }
  void activateItem(int item) override { used << item; }
  QString itemName(int item) const override { return QStringLiteral("item %1").arg(item); }

  QList<int> used;

 protected:
  void paintEvent(QPaintEvent*) override {}
};

TEST_F(PaintedKitTest, PaintedItemsTakeTheKeyboardOnAClickOnlyWhereAClickFocuses) {
  const struct {
    Qt::FocusPolicy policy;
    int focusedAfterClick;
  } rows[] = {{Qt::StrongFocus, 2}, {Qt::TabFocus, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.policy);
    auto* items = new FourItemsW(row.policy, false);
    items->setParent(win->pushPage());
    items->show();
    items->setFocus(Qt::TabFocusReason);
    QTest::keyClick(items, Qt::Key_Tab);
    ASSERT_EQ(items->focusedItem(), 1);
    // The right button uses nothing and moves nothing.
    QTest::mouseClick(items, Qt::RightButton, {}, items->itemRect(3).center());
    EXPECT_EQ(items->focusedItem(), 1);
    QTest::mouseClick(items, Qt::LeftButton, {}, items->itemRect(2).center());
    EXPECT_EQ(items->focusedItem(), row.focusedAfterClick);
    QTest::keyClick(items, Qt::Key_Enter);
    EXPECT_EQ(items->used, (QList<int>{2, row.focusedAfterClick}));
  }
}

TEST_F(PaintedKitTest, PaintedItemsReachAssistiveToolsOnlyWhenTheWidgetAsks) {
  QWidget* page = win->pushPage();
  auto* hidden = new FourItemsW(Qt::TabFocus, false);
  auto* shown = new FourItemsW(Qt::TabFocus, true);
  hidden->setParent(page);
  shown->setParent(page);
  QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(hidden);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->childCount(), 0);
  EXPECT_NE(plain->role(), QAccessible::Grouping);
  QAccessibleInterface* group = QAccessible::queryAccessibleInterface(shown);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->role(), QAccessible::Grouping);
  ASSERT_EQ(group->childCount(), 4);
  EXPECT_EQ(group->child(3)->text(QAccessible::Name), QStringLiteral("item 3"));
  EXPECT_FALSE(group->child(3)->state().selectable);
  EXPECT_EQ(group->child(4), nullptr);
}

}  // namespace
}  // namespace tzm
