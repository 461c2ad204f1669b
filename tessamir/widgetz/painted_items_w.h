// A widget that paints a list of items it hit-tests itself (buttons, tiles, a card's button) and
// still behaves as a row of real buttons: a hover, pressed and focused look, a click only when
// the press is released on the item it began on, Tab and Shift+Tab walking the items before the
// focus leaves, Space or Enter using the focused one, a scroll area following the keyboard, and,
// when asked, assistive tools seeing each item as a named child with a press action. A subclass
// keeps its layout, its painting and what its items do.
#pragma once

#include <QAccessible>
#include <QWidget>
#include <optional>

class QPainter;

namespace tzm {

class PaintedItemsW : public QWidget {
  Q_OBJECT

 public:
  explicit PaintedItemsW(QWidget* parent = nullptr);
  ~PaintedItemsW() override;

  virtual int itemCount() const = 0;
  // The item under `pos`; -1 when none.
  virtual int itemAt(QPoint pos) const = 0;
  virtual QRect itemRect(int item) const = 0;
  // Uses `item` as a click would.
  virtual void activateItem(int item) = 0;
  // What assistive tools call an item, and what more they say of it.
  virtual QString itemName(int item) const = 0;
  virtual QString itemDescription(int) const { return {}; }
  virtual QAccessible::Role itemRole(int) const { return QAccessible::Button; }
  // Whether an item is chosen; nullopt for items that cannot be.
  virtual std::optional<bool> itemSelected(int) const { return std::nullopt; }
  // The tool tip over an item; none by default.
  virtual QString itemToolTip(int) const { return {}; }

  // The item the keyboard is on; nullopt when the widget has no focus.
  std::optional<int> focusedItem() const;
  int hoveredItem() const { return _hovered; }
  int pressedItem() const { return _pressed; }
  // The role assistive tools see the widget in; nullopt when its items are not shown to them.
  std::optional<QAccessible::Role> itemsGroupRole() const { return _groupRole; }

 protected:
  // Shows the items to assistive tools as the children of a `role` object.
  void exposeItems(QAccessible::Role role);
  // What repaints when an item's look changes; the item itself by default.
  virtual QRect itemDirtyRect(int item) const { return itemRect(item); }
  // What an enclosing scroll area brings into view when the keyboard reaches an item.
  virtual QRect itemScrollRect(int item) const { return itemRect(item); }
  // Whether an item looks different under the pointer (the cursor changes anyway).
  virtual bool itemShowsHover(int) const { return true; }
  void updateItem(int item);

  // The state layer of an icon button, the ink made faint, while `item` is hovered, pressed or
  // focused.
  void paintIconButtonLayer(QPainter& painter, const QRect& button, int item,
                            const QColor& ink) const;
  static void paintFocusRing(QPainter& painter, const QRectF& ring, qreal radius,
                             const QColor& colour);

  bool event(QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void setHovered(int item);
  void showFocused();
  void notifyFocus();

  std::optional<QAccessible::Role> _groupRole;
  int _hovered = -1;
  int _pressed = -1;
  int _focused = 0;
};

}  // namespace tzm
