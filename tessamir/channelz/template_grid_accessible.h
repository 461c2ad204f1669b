// What assistive tools see of the painted template grid: a list whose children are each tile and
// its two buttons, named as a real tile and real buttons would be, that a press action uses.
#pragma once

#include <QAccessibleWidget>
#include <QHash>

namespace tzm {

class TemplateGridW;

class TemplateGridAccessible final : public QAccessibleWidget {
 public:
  explicit TemplateGridAccessible(TemplateGridW* grid);
  ~TemplateGridAccessible() override;

  // Makes the grid's interface the one Qt hands out; once per process.
  static void install();
  // Tells assistive tools that the keyboard moved to child `item`.
  static void notifyFocus(TemplateGridW* grid, int item);

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;

 private:
  TemplateGridW* grid() const;

  // The children made so far, by index; Qt owns them once registered.
  mutable QHash<int, QAccessible::Id> _children;
};

}  // namespace tzm
