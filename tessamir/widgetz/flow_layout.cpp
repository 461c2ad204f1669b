/*
 * Wraps items into rows with one routine, place(), which either only measures or also moves the
 * items. heightForWidth() and setGeometry() both go through it, so the reported height and the
 * real rows agree. The layout owns its items until takeAt() hands them out, and its destructor
 * deletes those that remain.
 */
#include "tessamir/widgetz/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace tzm {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), _gap(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
  _items.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  // Null past the end is also what stops the destructor's loop.
  return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
  return place(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  // One row when nothing bounds the width.
  int width = 0;
  for (const QLayoutItem* item : _items) {
    if (!item->isEmpty()) width += item->sizeHint().width() + _gap;
  }
  // The loop adds a gap after each item, one too many; with no items the result would be negative,
  // hence the 0.
  width = std::max(0, width - _gap);
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), heightForWidth(width + m.left() + m.right())};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  place(rect, true);
}

int FlowLayout::place(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x();
  int y = area.y();
  int rowHeight = 0;
  for (QLayoutItem* item : _items) {
    if (item->isEmpty()) continue;
    const QSize size =
        item->sizeHint().boundedTo(QSize(std::max(1, area.width()), QWIDGETSIZE_MAX));
    // QRect::right() is x + width - 1, hence the + 1. In a width of 100 with gap 8, two items of
    // 46 fit exactly (54 + 46 = 100). The first item of a row never wraps, which would leave an
    // empty row.
    if (x > area.x() && x + size.width() > area.right() + 1) {
      x = area.x();
      y += rowHeight + _gap;
      rowHeight = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), size));
    x += size.width() + _gap;
    rowHeight = std::max(rowHeight, size.height());
  }
  return y + rowHeight - rect.y() + contentsMargins().bottom();
}

}  // namespace tzm
