/*
 * Builds the entries once, counts them, and works out the menu's box from that count and the tap,
 * so the box doesn't depend on the card having been laid out. placementIn() gives the box in
 * column coordinates, and the card fills whatever size this widget is then given.
 */
#include "tessamir/widget_chatz/chat_column_overlay_menu.h"

#include "tessamir/widgetz/styled_popup_menu.h"

namespace tzm {

ChatColumnOverlayMenu::ChatColumnOverlayMenu(std::optional<QPoint> menuPosition,
                                             const std::shared_ptr<ChannelStateUI>& channel,
                                             QWidget* column, std::function<void()> close,
                                             ChannelMenuCallbacks callbacks, QWidget* parent)
    : QWidget(parent), _menuPosition(menuPosition) {
  setObjectName(QStringLiteral("chat-column-menu"));
  QList<StyledMenuItem> items =
      ChannelMenuPopup::buildMenuItems(channel, column, std::move(callbacks));
  // Counted before the list is moved into the card below.
  _itemCount = static_cast<int>(items.size());
  _menu = new StyledPopupMenuContent(std::move(items), std::move(close), this);
}

QPoint ChatColumnOverlayMenu::placement(QPoint tap, QSize column, int itemCount) {
  // The same rule as the window's popup menu, inside the column.
  return StyledPopupMenu::placement(QPointF(tap), QSizeF(column), itemCount).toPoint();
}

QRect ChatColumnOverlayMenu::placementIn(const QWidget* column) const {
  // An empty rectangle means the menu has no place.
  if (!_menuPosition || !column || column->size().isEmpty()) return {};
  const QPoint tap = column->mapFromGlobal(*_menuPosition);
  // Nine entries give 9 * 48 + 16 = 448 high.
  return {placement(tap, column->size(), _itemCount), QSize(kWidth, _itemCount * kItemHeight + 16)};
}

void ChatColumnOverlayMenu::resizeEvent(QResizeEvent*) {
  _menu->setGeometry(rect());
}

}  // namespace tzm
