// What assistive tools see of a widget painting its own items: an object of the widget's chosen
// role whose children are its items, named by the widget, each with a press action that uses it.
#pragma once

#include <QAccessibleWidget>
#include <QHash>

namespace tzm {

class PaintedItemsW;

class PaintedItemsAccessible final : public QAccessibleWidget {
 public:
  explicit PaintedItemsAccessible(PaintedItemsW* widget);
  ~PaintedItemsAccessible() override;

  // Makes this the interface Qt hands out for such widgets that show their items; once per process.
  static void install();
  // Tells assistive tools that the keyboard moved to `item`.
  static void notifyFocus(PaintedItemsW* widget, int item);

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;

 private:
  PaintedItemsW* items() const;

  // The children made so far, by index; Qt owns them once registered.
  mutable QHash<int, QAccessible::Id> _children;
};

}  // namespace tzm
