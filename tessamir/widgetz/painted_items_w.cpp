/*
 * Handles hover, press, keyboard focus and tooltips for items that a subclass draws and locates,
 * so they behave like separate buttons inside one widget. Mouse and keyboard both end in
 * activateItem(), and state changes repaint only the items concerned. _hovered and _pressed are -1
 * when there is no such item, while _focused keeps its index after the widget loses the focus. A
 * widget that calls exposeItems() also reports its focus moves to assistive tools.
 */
#include "tessamir/widgetz/painted_items_w.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolTip>
#include <algorithm>

#include "tessamir/widgetz/painted_items_accessible.h"

namespace tzm {

PaintedItemsW::PaintedItemsW(QWidget* parent) : QWidget(parent) {
  // Without tracking, move events arrive only while a button is held, and hovering would go
  // unnoticed.
  setMouseTracking(true);
}

PaintedItemsW::~PaintedItemsW() = default;

void PaintedItemsW::exposeItems(QAccessible::Role role) {
  _groupRole = role;
  PaintedItemsAccessible::install();
}

std::optional<int> PaintedItemsW::focusedItem() const {
  // _focused alone proves nothing, as it keeps its last value without the keyboard focus or with
  // no items left.
  if (!hasFocus() || itemCount() == 0) return std::nullopt;
  return _focused;
}

void PaintedItemsW::updateItem(int item) {
  // Takes -1 as well, so callers can pass an index that may stand for no item.
  if (item >= 0) update(itemDirtyRect(item));
}

void PaintedItemsW::paintIconButtonLayer(QPainter& painter, const QRect& button, int item,
                                         const QColor& ink) const {
  if (_pressed != item && _hovered != item && focusedItem() != item) return;
  QColor layer = ink;
  // A pressed item is usually hovered too; the press wins and gives the stronger 0.12.
  layer.setAlphaF(_pressed == item ? 0.12f : 0.08f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(layer);
  painter.drawEllipse(button);
}

void PaintedItemsW::paintFocusRing(QPainter& painter, const QRectF& ring, qreal radius,
                                   const QColor& colour) {
  painter.setPen(QPen(colour, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(ring, radius, radius);
}

void PaintedItemsW::setHovered(int item) {
  if (_hovered == item) return;
  const int was = std::exchange(_hovered, item);
  // Items that look the same when hovered are not repainted, but the cursor changes for them too.
  if (was >= 0 && itemShowsHover(was)) updateItem(was);
  if (item >= 0 && itemShowsHover(item)) updateItem(item);
  if (item >= 0) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
}

bool PaintedItemsW::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const int at = itemAt(help->pos());
    const QString tip = at >= 0 ? itemToolTip(at) : QString();
    if (!tip.isEmpty()) {
      QToolTip::showText(help->globalPos(), tip, this, itemRect(at));
    } else {
      QToolTip::hideText();
      // Ignoring the event tells Qt that no tip was shown here, while returning true keeps the
      // base class from handling it again.
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

void PaintedItemsW::mouseMoveEvent(QMouseEvent* event) {
  setHovered(itemAt(event->position().toPoint()));
  QWidget::mouseMoveEvent(event);
}

void PaintedItemsW::leaveEvent(QEvent* event) {
  setHovered(-1);
  QWidget::leaveEvent(event);
}

void PaintedItemsW::mousePressEvent(QMouseEvent* event) {
  const int at = event->button() == Qt::LeftButton ? itemAt(event->position().toPoint()) : -1;
  // Other buttons and presses beside the items go to QWidget, which ignores them so that the
  // parent can have them.
  if (at < 0) return QWidget::mousePressEvent(event);
  _pressed = at;
  // A clicked item takes the keyboard where a click focuses the widget, as a real button does.
  if (focusPolicy() & Qt::ClickFocus) updateItem(std::exchange(_focused, at));
  updateItem(at);
  event->accept();
}

void PaintedItemsW::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || _pressed < 0) return QWidget::mouseReleaseEvent(event);
  // Cleared before the activation, so that whatever activateItem() sets off no longer finds a
  // press under way.
  const int pressed = std::exchange(_pressed, -1);
  updateItem(pressed);
  // A press that slides off its item before the release does nothing.
  if (itemAt(event->position().toPoint()) == pressed) activateItem(pressed);
}

void PaintedItemsW::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
    activateItem(_focused);
    return;
  }
  QWidget::keyPressEvent(event);
}

bool PaintedItemsW::focusNextPrevChild(bool next) {
  // Tab walks each item before it leaves the widget, as through real buttons.
  const int target = _focused + (next ? 1 : -1);
  // With three items and the focus on item 1, Tab moves to 2; the next Tab aims at 3, which is out
  // of range, and leaves the widget. Shift+Tab leaves from item 0 in the same way.
  if (!hasFocus() || target < 0 || target >= itemCount()) {
    return QWidget::focusNextPrevChild(next);
  }
  updateItem(std::exchange(_focused, target));
  updateItem(target);
  showFocused();
  notifyFocus();
  return true;
}

void PaintedItemsW::showFocused() {
  // The enclosing scroll area brings the focused item into view, as for a child widget.
  for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(ancestor);
    // Only an area whose content holds this widget can scroll to it; the search goes on outwards
    // past others and ends at the first match.
    if (!area || !area->widget() || !area->widget()->isAncestorOf(this)) continue;
    const QRect shown = itemScrollRect(_focused);
    const QPoint center = mapTo(area->widget(), shown.center());
    // Half the size as margins around the centre covers the whole rectangle: 200 by 40 gives
    // margins of 100 and 20.
    area->ensureVisible(center.x(), center.y(), shown.width() / 2, shown.height() / 2);
    return;
  }
}

void PaintedItemsW::notifyFocus() {
  if (_groupRole) PaintedItemsAccessible::notifyFocus(this, _focused);
}

void PaintedItemsW::focusInEvent(QFocusEvent* event) {
  const int last = itemCount() - 1;
  // Tab enters at the first item and Shift+Tab at the last; other ways in keep the item focused
  // before.
  if (event->reason() == Qt::TabFocusReason) _focused = 0;
  if (event->reason() == Qt::BacktabFocusReason) _focused = last;
  // The item count may have changed since. With no items `last` is -1, and the inner max keeps the
  // clamp's upper bound from falling below its lower one, giving 0.
  _focused = std::clamp(_focused, 0, std::max(0, last));
  updateItem(_focused);
  // A click gives the focus before its press arrives: scrolling to the item focused before
  // would move another item under the pointer. The pressed one takes the focus itself.
  if (event->reason() != Qt::MouseFocusReason) showFocused();
  QWidget::focusInEvent(event);
  notifyFocus();
}

void PaintedItemsW::focusOutEvent(QFocusEvent* event) {
  // Repaints the item without its focus look; the index stays for when the focus returns.
  updateItem(_focused);
  QWidget::focusOutEvent(event);
}

}  // namespace tzm
