// What assistive tools see of the admin page's painted buttons: a group whose children are
// buttons named by their labels, each with a press action that uses it.
#pragma once

#include <QAccessibleWidget>
#include <QHash>

namespace tzm {

class AdminButtonGridW;

class AdminButtonGridAccessible final : public QAccessibleWidget {
 public:
  explicit AdminButtonGridAccessible(AdminButtonGridW* grid);
  ~AdminButtonGridAccessible() override;

  // Makes the grid's interface the one Qt hands out; once per process.
  static void install();
  // Tells assistive tools that the keyboard moved to button `index`.
  static void notifyFocus(AdminButtonGridW* grid, int index);

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;

 private:
  AdminButtonGridW* grid() const;

  // The children made so far, by index; Qt owns them once registered.
  mutable QHash<int, QAccessible::Id> _children;
};

}  // namespace tzm
