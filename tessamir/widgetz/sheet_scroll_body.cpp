/*
 * Puts a body in a scroll area that scrolls vertically only, and works out how tall a column
 * holding that area would be if the body needed no scrolling. A caller can compare that height
 * with the room it has.
 */
#include "tessamir/widgetz/sheet_scroll_body.h"

#include <QVBoxLayout>

namespace tzm {

QScrollArea* SheetScrollBody::wrap(QWidget* body, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName(QStringLiteral("sheet-scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea#sheet-scroll { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  body->setAutoFillBackground(false);
  // Always the viewport's width: long rows wrap instead of pushing controls out of sight.
  body->setSizePolicy(QSizePolicy::Ignored, body->sizePolicy().verticalPolicy());
  // The scroll area takes ownership of the body here.
  scroll->setWidget(body);
  return scroll;
}

int SheetScrollBody::heightForWidth(const QVBoxLayout* column, const QScrollArea* scroll,
                                    int width) {
  const QMargins m = column->contentsMargins();
  const int inner = std::max(0, width - m.left() - m.right());
  int height = m.top() + m.bottom();
  int shown = 0;
  for (int i = 0; i < column->count(); ++i) {
    QLayoutItem* item = column->itemAt(i);
    // A hidden widget's item is empty and must not add a gap; spacers also report empty, yet they
    // take up room.
    if (item->isEmpty() && !item->spacerItem()) continue;
    ++shown;
    if (item->widget() == scroll) {
      const QWidget* body = scroll->widget();
      // The body is measured directly, since the scroll area's own size hint is capped.
      height += body->hasHeightForWidth() ? body->heightForWidth(inner) : body->sizeHint().height();
    } else if (item->hasHeightForWidth()) {
      height += item->heightForWidth(inner);
    } else {
      height += item->sizeHint().height();
    }
  }
  // Three items spaced by 8 add 16; the clamps cover an empty column and a negative spacing.
  return height + std::max(0, shown - 1) * std::max(0, column->spacing());
}

}  // namespace tzm
