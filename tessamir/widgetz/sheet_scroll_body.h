// The scrolling middle of a sheet (between its title and its buttons) and the height such a
// sheet asks for: every row of its column at the given width, the scrolling body at the height
// of all it holds. The sheet container then bounds that height and the body scrolls.
#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace tzm {

class SheetScrollBody {
 public:
  // A frameless, transparent, vertically scrolling area that resizes `body` to its width.
  static QScrollArea* wrap(QWidget* body, QWidget* parent);
  static int heightForWidth(const QVBoxLayout* column, const QScrollArea* scroll, int width);
};

}  // namespace tzm
