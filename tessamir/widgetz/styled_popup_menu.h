// The menu that opens at a tap point over a dimming barrier; it completes when the menu closes
// (a row tapped, or the barrier).
#pragma once

#include <QPoint>
#include <QSize>

#include "tessamir/ui_utilz/route.h"
#include "tessamir/widgetz/styled_popup_menu_content.h"

namespace tzm {

class StyledPopupMenu {
 public:
  static constexpr int kMenuWidth = 200;
  static constexpr int kItemHeight = 48;
  static constexpr int kEdge = 8;

  static RouteResult show(QWidget* context, QList<StyledMenuItem> items, QPointF tapPosition);

  // The menu's top-left corner for a tap at `tap` on a screen of `screen` with `itemCount` rows:
  // centred on the tap, kept 8 from the edges, opening above the tap when it would not fit below.
  // On a screen under 216 wide the right-edge rule wins.
  static QPointF placement(QPointF tap, QSizeF screen, int itemCount);
};

}  // namespace tzm
